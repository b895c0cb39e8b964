// The scroll bars of windows with WS_HSCROLL / WS_VSCROLL: their room beside the client area, their
// painting in the non-client area, their hit tests, and the modal loop of a click on one (arrows and
// track repeat while held, the thumb is dragged), which tells the window itself by WM_HSCROLL / WM_VSCROLL.
#include <algorithm>

#include "scroll_internal.h"
#include "window_internal.h"

namespace tavrin::win::detail {

namespace {

constexpr char kHeldProp[] = "tavrin.scroll.held";  // (bar << 8) | part of the bar being clicked
constexpr DWORD kFirstRepeatMs = 400, kRepeatMs = 50;

int Thickness() { return GetSystemMetrics(SM_CXVSCROLL); }

struct Bars {
  RECT vertical{}, horizontal{}, corner{};  // window coordinates; empty where the window has none
  DWORD style = 0;
};

Bars BarsOf(HWND hwnd) {
  Bars bars;
  RECT client{};
  {
    std::lock_guard guard(Table().lock);
    auto window = Find(hwnd);
    if (!window) return bars;
    bars.style = window->style;
    client = window->client;
  }
  const int t = Thickness();
  if (bars.style & WS_VSCROLL) bars.vertical = RECT{client.right, client.top, client.right + t, client.bottom};
  if (bars.style & WS_HSCROLL) bars.horizontal = RECT{client.left, client.bottom, client.right, client.bottom + t};
  if ((bars.style & WS_VSCROLL) && (bars.style & WS_HSCROLL))
    bars.corner = RECT{client.right, client.bottom, client.right + t, client.bottom + t};
  return bars;
}

const RECT& AreaOf(const Bars& bars, int bar) { return bar == SB_VERT ? bars.vertical : bars.horizontal; }

ScrollLayout LayoutIn(const RECT& area, bool vertical, const ScrollValues& v, int pos) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  return LayOutScrollBar(vertical ? h : w, vertical ? w : h, v, pos);
}

void Held(HWND hwnd, int& bar, ScrollPart& part) {
  const auto held = reinterpret_cast<uintptr_t>(GetProp(hwnd, kHeldProp));
  bar = static_cast<int>(held >> 8);
  part = static_cast<ScrollPart>(held & 0xFF);
}

void SetHeld(HWND hwnd, int bar, ScrollPart part) {
  if (part == ScrollPart::kNone) RemoveProp(hwnd, kHeldProp);
  else SetProp(hwnd, kHeldProp, reinterpret_cast<HANDLE>((static_cast<uintptr_t>(bar) << 8) | static_cast<uintptr_t>(part)));
}

// The bars alone painted again: at the next paint, or now.
void RedrawBars(HWND hwnd, bool now = true) {
  const RECT none{0, 0, 0, 0};
  Invalidate(hwnd, &none, false, true, false);
  if (now) UpdateWindow(hwnd);
}

void Tell(HWND hwnd, int bar, WORD request, int pos = 0) {
  SendMessage(hwnd, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(request, pos & 0xFFFF), 0);
}

}  // namespace

void TakeScrollBarRoom(DWORD style, RECT& client) {
  const int t = Thickness();
  if ((style & WS_VSCROLL) && client.right - client.left >= t) client.right -= t;
  if ((style & WS_HSCROLL) && client.bottom - client.top >= t) client.bottom -= t;
}

RECT ScrollBarsFrame(HWND hwnd) {
  const Bars bars = BarsOf(hwnd);
  RECT area{};
  {
    std::lock_guard guard(Table().lock);
    if (auto window = Find(hwnd)) area = window->client;
  }
  if (!RectEmpty(bars.vertical)) area.right = bars.vertical.right;
  if (!RectEmpty(bars.horizontal)) area.bottom = bars.horizontal.bottom;
  return area;
}

LRESULT ScrollBarHitTest(HWND hwnd, POINT windowPoint) {
  const Bars bars = BarsOf(hwnd);
  if (PtInRect(&bars.vertical, windowPoint)) return HTVSCROLL;
  if (PtInRect(&bars.horizontal, windowPoint)) return HTHSCROLL;
  return HTNOWHERE;
}

void PaintScrollBars(HWND hwnd, HDC dc) {
  const Bars bars = BarsOf(hwnd);
  if (RectEmpty(bars.vertical) && RectEmpty(bars.horizontal)) return;
  int heldBar;
  ScrollPart heldPart;
  Held(hwnd, heldBar, heldPart);
  const bool windowEnabled = !(bars.style & WS_DISABLED);
  for (int bar : {SB_VERT, SB_HORZ}) {
    const RECT& area = AreaOf(bars, bar);
    if (RectEmpty(area)) continue;
    const ScrollValues v = WindowScrollValues(hwnd, bar);
    const ScrollPart held = heldBar == bar ? heldPart : ScrollPart::kNone;
    const int pos = held == ScrollPart::kThumb ? v.trackPos : v.pos;
    DrawScrollBar(dc, area, bar == SB_VERT, LayoutIn(area, bar == SB_VERT, v, pos), held,
                  windowEnabled && ScrollNeeded(v), nullptr);
  }
  if (!RectEmpty(bars.corner)) FillRect(dc, &bars.corner, GetSysColorBrush(COLOR_BTNFACE));
}

void WindowScrollValuesChanged(HWND hwnd, int bar, const ScrollValues& v, UINT mask, bool redraw) {
  if (mask & (SIF_RANGE | SIF_PAGE)) {
    const DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    const bool shown = GetWindowLongPtr(hwnd, GWL_STYLE) & bit;
    const bool wanted = ScrollNeeded(v) || (mask & SIF_DISABLENOSCROLL);
    if (shown != wanted) {
      ShowScrollBar(hwnd, bar, wanted);  // the frame is computed and painted again
      return;
    }
  }
  if (redraw && IsWindowVisible(hwnd)) RedrawBars(hwnd, false);
}

void TrackScrollBar(HWND hwnd, int bar, POINT screen) {
  const Bars bars = BarsOf(hwnd);
  const RECT area = AreaOf(bars, bar);
  if (RectEmpty(area) || (bars.style & WS_DISABLED)) return;
  const bool vertical = bar == SB_VERT;
  RECT window{};
  GetWindowRect(hwnd, &window);
  // Where a screen point lies along the bar.
  const auto along = [&](POINT p) { return vertical ? p.y - window.top - area.top : p.x - window.left - area.left; };
  const auto across = [&](POINT p) {
    const int at = vertical ? p.x - window.left - area.left : p.y - window.top - area.top;
    return at >= -Thickness() * 2 && at < Thickness() * 3;  // the thumb follows while the pointer is near the bar
  };
  ScrollValues v = WindowScrollValues(hwnd, bar);
  if (!ScrollNeeded(v)) return;
  const ScrollLayout layout = LayoutIn(area, vertical, v, v.pos);  // the thumb's length stays while it is dragged
  const ScrollPart part = ScrollPartAt(layout, along(screen));
  if (part == ScrollPart::kNone) return;
  const int grab = along(screen) - layout.thumbStart;
  SetFrameCapture(hwnd);
  SetHeld(hwnd, bar, part);
  if (part == ScrollPart::kThumb) {
    v.trackPos = v.pos;
    SetWindowScrollValues(hwnd, bar, v);
  }
  RedrawBars(hwnd);
  POINT pointer = screen;
  bool pressing = true;  // the pointer is on the part held (arrows and track repeat only then)
  // A click on an arrow or the track acts at once, again after a pause while held, then quickly.
  auto step = [&] {
    if (part == ScrollPart::kThumb || !pressing) return;
    if (part == ScrollPart::kPageUp || part == ScrollPart::kPageDown) {
      // Paging stops once the thumb has come under the pointer.
      const ScrollValues now = WindowScrollValues(hwnd, bar);
      if (ScrollPartAt(LayoutIn(area, vertical, now, now.pos), along(pointer)) != part) return;
    }
    Tell(hwnd, bar, ScrollRequestOf(part));
  };
  step();
  DWORD nextRepeat = GetTickCount() + kFirstRepeatMs;
  MSG msg;
  for (;;) {
    if (GetCapture() != hwnd) break;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const DWORD now = GetTickCount();
      const DWORD wait = part == ScrollPart::kThumb ? INFINITE
                         : static_cast<LONG>(nextRepeat - now) > 0 ? nextRepeat - now
                                                                   : 0;
      if (wait == 0 || MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT) == WAIT_TIMEOUT) {
        step();
        nextRepeat = GetTickCount() + kRepeatMs;
      }
      continue;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    const UINT m = msg.message;
    if (m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE) {
      pointer = msg.pt;
      const ScrollValues now = WindowScrollValues(hwnd, bar);
      if (part == ScrollPart::kThumb) {
        ScrollValues track = now;
        track.trackPos = across(pointer) ? ScrollPosForThumb(layout, now, along(pointer), grab) : now.pos;
        if (track.trackPos != now.trackPos) {
          SetWindowScrollValues(hwnd, bar, track);
          Tell(hwnd, bar, SB_THUMBTRACK, track.trackPos);
          RedrawBars(hwnd);
        }
      } else {
        const bool on = ScrollPartAt(LayoutIn(area, vertical, now, now.pos), along(pointer)) == part ||
                        ((part == ScrollPart::kPageUp || part == ScrollPart::kPageDown) &&
                         PtInRect(&area, POINT{pointer.x - window.left, pointer.y - window.top}));
        if (on != pressing) {
          pressing = on;
          SetHeld(hwnd, bar, pressing ? part : ScrollPart::kNone);
          RedrawBars(hwnd);
        }
      }
    } else if (m == WM_LBUTTONUP || m == WM_NCLBUTTONUP) {
      break;
    } else if ((m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) ||
               (m >= WM_NCLBUTTONDOWN && m <= WM_NCMBUTTONUP)) {
      // Input other than the held button's is not for anyone while the bar is held.
    } else {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  if (!IsWindow(hwnd)) return;
  SetHeld(hwnd, bar, ScrollPart::kNone);
  if (part == ScrollPart::kThumb) Tell(hwnd, bar, SB_THUMBPOSITION, WindowScrollValues(hwnd, bar).trackPos);
  Tell(hwnd, bar, SB_ENDSCROLL);
  RedrawBars(hwnd);
}

}  // namespace tavrin::win::detail
