// What the common controls (comctl) add to the window manager, asked for on first use, so that the order of
// static initialisation does not matter: comctl defines tavrin_comctl_control_hooks, and every program that
// links it takes it in. Without them dialog templates find only the standard controls' classes, and the
// window listing shows no common control's items.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "user/user.h"

namespace tavrin::controls {

// A control's items the window listing shows at most.
constexpr int kListedItems = 200;

// A line the window listing shows under a control's own (`row="..."`, `rows=N`) and, for an item that shows
// somewhere, its rectangle in the control's client coordinates.
struct ListedItem {
  std::string text;
  bool placed = false;
  RECT bounds{};
};

struct ControlHooks {
  // Registers the classes dialog templates may name beyond the standard controls (idempotent).
  void (*registerClasses)() = nullptr;
  // Whether a control of the class holds items the listing shows, and those items, read on the control's
  // own thread.
  bool (*holdsItems)(const std::string& className) = nullptr;
  void (*listItems)(HWND control, const std::string& className, std::vector<ListedItem>& items) = nullptr;
  // The width a control's columns leave unused at the right of its client area (a header's, a list's in
  // report view), read on the control's own thread; none for a control without columns.
  std::optional<int> (*spareColumnWidth)(HWND control, const std::string& className) = nullptr;
};

const ControlHooks& InstalledControlHooks();

}  // namespace tavrin::controls
