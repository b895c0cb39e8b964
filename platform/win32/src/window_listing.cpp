// The listing of this process's windows for automation (tavrin-ctl windows): a line per window, and what
// the controls hold (a check box's state, a list's rows, a status bar's panes, a tab control's tabs), each
// control's read in one step on its own thread.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "gui/automation.h"
#include "win32/comctl.h"
#include "win32/controls.h"
#include "window_internal.h"

using namespace tavrin::win::detail;

namespace tavrin::win {

namespace {

constexpr int kListedRows = 200;  // a list's rows listed at most

// A line under a window's own, indented one level deeper.
std::string Indented(int depth, const std::string& text) {
  return std::string(static_cast<size_t>(depth) * 2 + 2, ' ') + text;
}

// " rect=l,t,r,b" of a control's item rectangle, in screen coordinates.
std::string ScreenRect(HWND control, RECT bounds) {
  MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&bounds), 2);
  char at[64];
  snprintf(at, sizeof at, " rect=%d,%d,%d,%d", static_cast<int>(bounds.left), static_cast<int>(bounds.top),
           static_cast<int>(bounds.right), static_cast<int>(bounds.bottom));
  return at;
}

// The rows of a list view, each line "row=\"cell|cell|...\"", asked of the list itself (its own
// thread keeps its items).
void AppendListRows(HWND list, int depth, std::vector<std::string>& lines) {
  const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  const int columns = std::max(1, header ? static_cast<int>(SendMessage(header, HDM_GETITEMCOUNT, 0, 0)) : 1);
  for (int row = 0; row < rows && row < kListedRows; ++row) {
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
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    lines.push_back(Indented(depth, "row=\"" + cells + "\"" + ScreenRect(list, bounds)));
  }
  if (rows > kListedRows)
    lines.push_back(Indented(depth, "rows=" + std::to_string(rows)));
}

// A tab control's tabs, one row each with its text and where it shows.
void AppendTabs(HWND tabs, int depth, std::vector<std::string>& lines) {
  const int count = static_cast<int>(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int tab = 0; tab < count && tab < kListedRows; ++tab) {
    char text[260] = {};
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(tabs, TCM_GETITEM, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
    RECT bounds{};
    SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&bounds));
    lines.push_back(Indented(depth, "row=\"" + std::string(text) + "\"" + ScreenRect(tabs, bounds)));
  }
}

// A list box's entries, one row each, where they show (an entry scrolled away has an empty rectangle).
void AppendListBoxRows(HWND list, int depth, std::vector<std::string>& lines) {
  const int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  for (int row = 0; row < count && row < kListedRows; ++row) {
    const std::string text = ItemText(list, LB_GETTEXTLEN, LB_GETTEXT, static_cast<WPARAM>(row));
    RECT bounds{};
    SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    lines.push_back(Indented(depth, "row=\"" + text + "\"" + ScreenRect(list, bounds)));
  }
}

// The panes of a status bar as one row.
void AppendStatusPanes(HWND bar, int depth, std::vector<std::string>& lines) {
  const int parts = static_cast<int>(SendMessage(bar, SB_GETPARTS, 0, 0));
  std::string cells;
  for (int part = 0; part < parts && part < 64; ++part) {
    if (part) cells += '|';
    cells += ItemText(bar, SB_GETTEXTLENGTHA, SB_GETTEXTA, static_cast<WPARAM>(part));
  }
  lines.push_back(Indented(depth, "row=\"" + cells + "\""));
}

// The controls whose listing says more than their window line: a check box's state, a list's rows...
enum class Holding { kNothing, kCheck, kListRows, kPanes, kTabs, kListBoxRows };

Holding HoldingOf(const std::string& className, DWORD style) {
  const DWORD type = style & BS_TYPEMASK;
  if (strcasecmp(className.c_str(), "Button") == 0)
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX || type == BS_OWNERDRAW
               ? Holding::kNothing
               : Holding::kCheck;
  if (strcasecmp(className.c_str(), "SysListView32") == 0) return Holding::kListRows;
  if (strcasecmp(className.c_str(), "msctls_statusbar32") == 0) return Holding::kPanes;
  if (strcasecmp(className.c_str(), "SysTabControl32") == 0) return Holding::kTabs;
  if (strcasecmp(className.c_str(), "ListBox") == 0) return Holding::kListBoxRows;
  return Holding::kNothing;
}

// On the control's own thread.
void DescribeControl(HWND hwnd, Holding holding, int depth, std::string& line, std::vector<std::string>& rows) {
  switch (holding) {
    case Holding::kCheck: line += " checked=" + std::to_string(SendMessage(hwnd, BM_GETCHECK, 0, 0)); break;
    case Holding::kListRows: AppendListRows(hwnd, depth, rows); break;
    case Holding::kPanes: AppendStatusPanes(hwnd, depth, rows); break;
    case Holding::kTabs: AppendTabs(hwnd, depth, rows); break;
    case Holding::kListBoxRows: AppendListBoxRows(hwnd, depth, rows); break;
    case Holding::kNothing: break;
  }
}

}  // namespace

std::string ItemText(HWND control, UINT lengthMessage, UINT textMessage, WPARAM index) {
  std::string text;
  RunOnWindowThread(control, [&] {
    LRESULT length = SendMessage(control, lengthMessage, index, 0);
    if (lengthMessage == SB_GETTEXTLENGTHA) {
      if (HIWORD(length) & SBT_OWNERDRAW) return;
      length = LOWORD(length);
    }
    if (length < 0) return;  // no such item
    text.assign(static_cast<size_t>(length) + 1, '\0');
    SendMessage(control, textMessage, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(strnlen(text.c_str(), text.size()));
  });
  return text;
}

std::vector<std::string> ListWindows() {
  struct Listed {
    HWND hwnd;
    DWORD style;
    gui::automation::ListedWindow shown;
  };
  std::vector<Listed> listed;
  {
    std::lock_guard guard(Table().lock);
    auto describe = [&](auto& self, HWND hwnd, int depth) -> void {
      auto window = Find(hwnd);
      if (!window) return;
      POINT origin = ScreenOrigin(*window);
      gui::automation::ListedWindow shown;
      shown.depth = depth;
      shown.handle = reinterpret_cast<uintptr_t>(hwnd);
      shown.className = window->className;
      shown.id = window->id;
      shown.text = window->title;
      shown.rect = draw::Rect{static_cast<int>(origin.x), static_cast<int>(origin.y),
                              static_cast<int>(origin.x + window->Width()), static_cast<int>(origin.y + window->Height())};
      shown.visible = ReallyVisible(*window);
      shown.enabled = !(window->style & WS_DISABLED);
      shown.focused = hwnd == Table().focus;
      shown.role = RoleOf(*window);
      listed.push_back({hwnd, window->style, std::move(shown)});
      for (HWND child : window->children) self(self, child, depth + 1);
    };
    for (HWND top : Table().topLevels) describe(describe, top, 0);
  }
  // What controls hold is asked of them outside the table's lock, each control's in one step on its own
  // thread: a listing on another thread never reads a control between two changes of its thread.
  std::vector<std::string> described;
  for (Listed& window : listed) {
    if (const auto drawn = gdi::DrawnTextOf(window.hwnd); drawn && window.shown.visible) {
      window.shown.textChecked = true;
      window.shown.textCut = drawn->cut;
      window.shown.missingGlyphs = drawn->missing;
    }
    std::string line = gui::automation::ListLine(window.shown);
    std::vector<std::string> rows;
    const Holding holding = HoldingOf(window.shown.className, window.style);
    if (holding != Holding::kNothing)
      RunOnWindowThread(window.hwnd, [&] { DescribeControl(window.hwnd, holding, window.shown.depth, line, rows); });
    described.push_back(std::move(line));
    described.insert(described.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return described;
}

}  // namespace tavrin::win
