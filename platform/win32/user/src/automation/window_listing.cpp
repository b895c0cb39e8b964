// The listing of this process's windows for automation (tavrin-ctl windows): a line per window, and what
// the controls hold (a check box's state, a list box's rows; the common controls' items through their
// hooks: a list's rows, a status bar's panes, a tab control's tabs), each control's read in one step on its
// own thread.
#include <strings.h>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "gui/automation.h"
#include "user/control_hooks.h"
#include "user/control_messages.h"
#include "../window_internal.h"

using namespace tavrin::win::detail;

namespace tavrin::win {

namespace {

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

// A list box's entries, one row each, where they show (an entry scrolled away has an empty rectangle).
void AppendListBoxRows(HWND list, int depth, std::vector<std::string>& lines) {
  const int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  for (int row = 0; row < count && row < controls::kListedItems; ++row) {
    const std::string text = ItemText(list, LB_GETTEXTLEN, LB_GETTEXT, static_cast<WPARAM>(row));
    RECT bounds{};
    SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    lines.push_back(Indented(depth, "row=\"" + text + "\"" + ScreenRect(list, bounds)));
  }
}

// A common control's items, as its hooks read them.
void AppendCommonControlItems(HWND control, const std::string& className, int depth, std::vector<std::string>& lines) {
  std::vector<controls::ListedItem> items;
  controls::InstalledControlHooks().listItems(control, className, items);
  for (const controls::ListedItem& item : items)
    lines.push_back(Indented(depth, item.text + (item.placed ? ScreenRect(control, item.bounds) : "")));
}

// The controls whose listing says more than their window line: a check box's state, a list's rows...
enum class Holding { kNothing, kCheck, kListBoxRows, kCommonControlItems };

Holding HoldingOf(const std::string& className, DWORD style) {
  const DWORD type = style & BS_TYPEMASK;
  if (strcasecmp(className.c_str(), "Button") == 0)
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX || type == BS_OWNERDRAW
               ? Holding::kNothing
               : Holding::kCheck;
  if (strcasecmp(className.c_str(), "ListBox") == 0) return Holding::kListBoxRows;
  const controls::ControlHooks& hooks = controls::InstalledControlHooks();
  if (hooks.holdsItems && hooks.listItems && hooks.holdsItems(className)) return Holding::kCommonControlItems;
  return Holding::kNothing;
}

// A text of a list or a header that ended in "..." is cut when the columns leave room enough at the right
// for what it lacked: a wider column would show it whole. (A caption, a label that asks for an ellipsis,
// a column in a list that has no more room end in one by design.)
bool EllipsisWhereColumnsLeaveRoom(HWND control, const std::string& className, int shortBy) {
  const controls::ControlHooks& hooks = controls::InstalledControlHooks();
  if (!hooks.spareColumnWidth) return false;
  std::optional<int> spare;
  RunOnWindowThread(control, [&] { spare = hooks.spareColumnWidth(control, className); });
  return spare && shortBy <= *spare;
}

// On the control's own thread.
void DescribeControl(HWND hwnd, const std::string& className, Holding holding, int depth, std::string& line,
                     std::vector<std::string>& rows) {
  switch (holding) {
    case Holding::kCheck: line += " checked=" + std::to_string(SendMessage(hwnd, BM_GETCHECK, 0, 0)); break;
    case Holding::kListBoxRows: AppendListBoxRows(hwnd, depth, rows); break;
    case Holding::kCommonControlItems: AppendCommonControlItems(hwnd, className, depth, rows); break;
    case Holding::kNothing: break;
  }
}

}  // namespace

std::string ItemText(HWND control, UINT lengthMessage, UINT textMessage, WPARAM index) {
  std::string text;
  RunOnWindowThread(control, [&] {
    const LRESULT length = SendMessage(control, lengthMessage, index, 0);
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
      window.shown.textCut = drawn->cut || (drawn->shortBy && EllipsisWhereColumnsLeaveRoom(window.hwnd, window.shown.className, *drawn->shortBy));
      window.shown.missingGlyphs = drawn->missing;
    }
    std::string line = gui::automation::ListLine(window.shown);
    std::vector<std::string> rows;
    const Holding holding = HoldingOf(window.shown.className, window.style);
    if (holding != Holding::kNothing)
      RunOnWindowThread(window.hwnd, [&] {
        DescribeControl(window.hwnd, window.shown.className, holding, window.shown.depth, line, rows);
      });
    described.push_back(std::move(line));
    described.insert(described.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return described;
}

bool PingWindowThreads(HWND hwnd) {
  std::vector<HWND> each;  // a window of each thread
  {
    std::lock_guard guard(Table().lock);
    std::vector<DWORD> threads;
    for (HWND top : hwnd ? std::vector<HWND>{hwnd} : Table().topLevels) {
      auto window = Find(top);
      if (!window || std::find(threads.begin(), threads.end(), window->threadId) != threads.end()) continue;
      threads.push_back(window->threadId);
      each.push_back(top);
    }
  }
  if (each.empty()) return false;
  for (HWND window : each)
    if (!RunOnWindowThread(window, [] {}) && IsWindow(window)) return false;
  return true;
}

}  // namespace tavrin::win
