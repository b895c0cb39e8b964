// Top-level windows as the window core's surfaces.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "window_internal.h"

namespace tavrin::win::detail {

std::string RoleOf(const Window& window) {
  if (!window.TopLevel()) return {};
  return window.className == "#32770" ? "dialog" : window.className == "#32768" ? "menu" : "window";
}

namespace {

// With the lock held.
gui::SurfaceState StateOf(const Window& window) {
  gui::SurfaceState state;
  state.rect = ToDraw(window.rect);  // a top-level window's rectangle is in screen coordinates
  state.visible = window.OnScreen();
  state.popup = (window.style & WS_POPUP) || (window.exStyle & WS_EX_TOOLWINDOW);
  state.title = window.title;
  state.role = RoleOf(window);
  state.handle = reinterpret_cast<uintptr_t>(window.hwnd);
  state.trayIcon = window.trayIcon;
  return state;
}

void Pointer(gui::SurfaceId, const gui::PointerEvent& event) {
  using Kind = gui::PointerEvent::Kind;
  switch (event.kind) {
    case Kind::kMove:
      InjectMouseMove(event.screen.x, event.screen.y);
      break;
    case Kind::kPress:
    case Kind::kRelease: {
      MouseButton button = event.button == gui::PointerButton::kLeft    ? MouseButton::kLeft
                           : event.button == gui::PointerButton::kRight ? MouseButton::kRight
                                                                        : MouseButton::kMiddle;
      std::optional<DWORD> time;
      if (event.when != std::chrono::steady_clock::time_point{}) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - event.when);
        time = GetTickCount() - static_cast<DWORD>(std::max<int64_t>(age.count(), 0));
      }
      InjectMouseButton(button, event.kind == Kind::kPress, event.screen.x, event.screen.y, time);
      break;
    }
    case Kind::kLeave:
      // Off every window: tracked windows hear they were left. A window holding the mouse (a drag under way,
      // its X window moving under the pointer) keeps it.
      if (!GetCapture()) InjectMouseMove(-1, -1);
      break;
    case Kind::kWheel:
      InjectMouseWheel(event.screen.x, event.screen.y, event.wheel * WHEEL_DELTA);
      break;
  }
}

void Key(gui::SurfaceId, const gui::KeyEvent& event) { InjectKeyEvent(event); }

// What the display says of where it shows a surface is noted with its window (under the table's lock), and
// the window's own thread moves it (PlaceMessage). The latest word is kept and taken when the thread gets to
// it, so that a place the display has given up since never moves the window (away from under a click meant
// for it).
void NoteForWindow(gui::SurfaceId id, const std::function<void(Window&)>& note) {
  HWND hwnd = nullptr;
  {
    std::lock_guard guard(Table().lock);
    for (HWND top : Table().topLevels) {
      auto window = Find(top);
      if (!window || window->surfaceId != id) continue;
      hwnd = top;
      note(*window);
    }
  }
  if (hwnd) PostMessage(hwnd, PlaceMessage(), 0, 0);
}

// The display shows a window elsewhere (a tray icon the tray placed), or no longer does.
void Placed(gui::SurfaceId id, std::optional<draw::Point> topLeft) {
  NoteForWindow(id, [&](Window& window) {
    window.displayPlace.reset();
    if (topLeft) window.displayPlace = POINT{topLeft->x, topLeft->y};
  });
}

// The display moved or sized a window itself (a window manager's frame dragged).
void MovedByDisplay(gui::SurfaceId id, const draw::Rect& rect) {
  NoteForWindow(id, [&](Window& window) { window.displayRect = FromDraw(rect); });
}

void MirrorStackLocked() {
  std::vector<gui::SurfaceId> order;
  for (HWND top : Table().topLevels)
    if (auto window = Find(top); window && window->surfaceId) order.push_back(window->surfaceId);
  gui::TheDesktop().SetStack(order);
}

}  // namespace

void EnsureInputRouting() {
  static std::once_flag once;
  // Input goes through the Win32 routing (capture, hit tests) whichever surface it was seen on.
  std::call_once(once, [] {
    gui::TheDesktop().SetDefaultInput(Pointer, Key);
    gui::TheDesktop().SetPlaceHandler(Placed);
    gui::TheDesktop().SetMoveHandler(MovedByDisplay);
  });
}

void CreateSurfaceLocked(Window& window) {
  EnsureInputRouting();
  auto& desktop = gui::TheDesktop();
  window.surfaceId = desktop.Create(StateOf(window));
  window.surface = desktop.Pixels(window.surfaceId);
  MirrorStackLocked();
}

gui::SurfaceId MirrorSurface(HWND topLevel, bool announce) {
  gui::SurfaceId id = 0;
  gui::SurfaceState state;
  {
    std::lock_guard guard(Table().lock);
    auto window = Find(topLevel);
    if (!window || !window->surfaceId) return 0;
    id = window->surfaceId;
    state = StateOf(*window);
    MirrorStackLocked();
  }
  gui::TheDesktop().Update(id, state, announce);  // presenters run outside the window table's lock
  return id;
}

}  // namespace tavrin::win::detail

namespace tavrin::win {

void MarkTrayIcon(HWND topLevel) {
  using namespace detail;
  {
    std::lock_guard guard(Table().lock);
    auto window = Find(topLevel);
    if (!window || !window->TopLevel()) return;
    window->trayIcon = true;
  }
  MirrorSurface(topLevel, true);
}

}  // namespace tavrin::win

namespace tavrin::win::detail {

UINT PlaceMessage() {
  static const UINT message = RegisterWindowMessage("TavrinPlaceWindow");
  return message;
}

void MoveToPlace(HWND topLevel) {
  POINT to{};
  RECT moved{};
  bool byDisplay = false;
  {
    std::lock_guard guard(Table().lock);
    auto window = Find(topLevel);
    if (!window || !window->TopLevel()) return;
    if (window->displayRect) {
      moved = *window->displayRect;
      window->displayRect.reset();
      if (EqualRect(&moved, &window->rect)) return;
      byDisplay = true;
    } else if (window->displayPlace) {
      if (!window->ownPlace) window->ownPlace = POINT{window->rect.left, window->rect.top};
      to = *window->displayPlace;
    } else {
      if (!window->ownPlace) return;
      to = *window->ownPlace;
      window->ownPlace.reset();
    }
    if (!byDisplay && to.x == window->rect.left && to.y == window->rect.top) return;
  }
  if (byDisplay)
    SetWindowPos(topLevel, nullptr, moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  else
    SetWindowPos(topLevel, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MirrorInputLocked() {
  auto surfaceOf = [](HWND hwnd) -> gui::SurfaceId {
    auto top = hwnd ? Find(RootLocked(hwnd)) : nullptr;
    return top ? top->surfaceId : 0;
  };
  auto& desktop = gui::TheDesktop();
  desktop.SetCapture(surfaceOf(Table().capture));
  desktop.SetFocus(surfaceOf(Table().focus));
}

void MirrorAllSurfaces() {
  std::lock_guard guard(Table().lock);
  for (HWND top : Table().topLevels)
    if (auto window = Find(top); window && window->surfaceId)
      gui::TheDesktop().Update(window->surfaceId, StateOf(*window), false);
  MirrorStackLocked();
}

}  // namespace tavrin::win::detail
