// The common controls' part in the window manager (user/control_hooks.h): dialog templates may name their
// classes, and the window listing shows a list's rows, a status bar's panes and a tab control's tabs. The
// library's link options make every program that links it take this file in.
#include <strings.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "comctl/comctl.h"
#include "user/control_hooks.h"

namespace {

using tavrin::controls::kListedItems;
using tavrin::controls::ListedItem;

void RegisterClasses() {
  tavrin::controls::RegisterCommonControls();
  tavrin::controls::RegisterListControls();
  tavrin::controls::RegisterTabControl();
}

// The rows of a list view, each "row=\"cell|cell|...\"" with where it shows, asked of the list itself (its
// own thread keeps its items).
void ListRows(HWND list, std::vector<ListedItem>& items) {
  const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  const int columns = std::max(1, header ? static_cast<int>(SendMessage(header, HDM_GETITEMCOUNT, 0, 0)) : 1);
  for (int row = 0; row < rows && row < kListedItems; ++row) {
    std::string cells;
    for (int column = 0; column < columns; ++column) {
      char text[260] = {};
      LVITEM item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessage(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      if (column) cells += '|';
      cells += text;
    }
    // Where the row shows on the screen (as the window lines give it), for a click on it.
    ListedItem listed{"row=\"" + cells + "\"", true, RECT{LVIR_BOUNDS, 0, 0, 0}};
    SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&listed.bounds));
    items.push_back(std::move(listed));
  }
  if (rows > kListedItems) items.push_back({"rows=" + std::to_string(rows)});
}

// A tab control's tabs, one row each with its text and where it shows.
void ListTabs(HWND tabs, std::vector<ListedItem>& items) {
  const int count = static_cast<int>(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int tab = 0; tab < count && tab < kListedItems; ++tab) {
    char text[260] = {};
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(tabs, TCM_GETITEM, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
    ListedItem listed{"row=\"" + std::string(text) + "\"", true, RECT{}};
    SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&listed.bounds));
    items.push_back(std::move(listed));
  }
}

// The panes of a status bar as one row.
void ListStatusPanes(HWND bar, std::vector<ListedItem>& items) {
  const int parts = static_cast<int>(SendMessage(bar, SB_GETPARTS, 0, 0));
  std::string cells;
  for (int part = 0; part < parts && part < 64; ++part) {
    if (part) cells += '|';
    cells += tavrin::controls::StatusPaneText(bar, part);
  }
  items.push_back({"row=\"" + cells + "\""});
}

enum class Listed { kNothing, kListRows, kPanes, kTabs };

Listed ListedOf(const std::string& className) {
  if (strcasecmp(className.c_str(), WC_LISTVIEW) == 0) return Listed::kListRows;
  if (strcasecmp(className.c_str(), STATUSCLASSNAME) == 0) return Listed::kPanes;
  if (strcasecmp(className.c_str(), WC_TABCONTROL) == 0) return Listed::kTabs;
  return Listed::kNothing;
}

bool HoldsItems(const std::string& className) { return ListedOf(className) != Listed::kNothing; }

void ListItems(HWND control, const std::string& className, std::vector<ListedItem>& items) {
  switch (ListedOf(className)) {
    case Listed::kListRows: ListRows(control, items); break;
    case Listed::kPanes: ListStatusPanes(control, items); break;
    case Listed::kTabs: ListTabs(control, items); break;
    case Listed::kNothing: break;
  }
}

// What a header's columns leave of its width; a list's in report view is its header's.
std::optional<int> SpareColumnWidth(HWND control, const std::string& className) {
  HWND header = control;
  if (strcasecmp(className.c_str(), WC_LISTVIEW) == 0) {
    if ((GetWindowLongPtr(control, GWL_STYLE) & LVS_TYPEMASK) != LVS_REPORT) return std::nullopt;
    header = reinterpret_cast<HWND>(SendMessage(control, LVM_GETHEADER, 0, 0));
  } else if (strcasecmp(className.c_str(), WC_HEADER) != 0) {
    return std::nullopt;
  }
  if (!header) return std::nullopt;
  RECT client{};
  GetClientRect(header, &client);
  int spare = client.right - client.left;
  const int columns = static_cast<int>(SendMessage(header, HDM_GETITEMCOUNT, 0, 0));
  for (int column = 0; column < columns; ++column) {
    HDITEM item{};
    item.mask = HDI_WIDTH;
    SendMessage(header, HDM_GETITEM, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    spare -= item.cxy;
  }
  return std::max(spare, 0);
}

}  // namespace

extern "C" void tavrin_comctl_control_hooks(tavrin::controls::ControlHooks* hooks) {
  hooks->registerClasses = &RegisterClasses;
  hooks->holdsItems = &HoldsItems;
  hooks->listItems = &ListItems;
  hooks->spareColumnWidth = &SpareColumnWidth;
}
