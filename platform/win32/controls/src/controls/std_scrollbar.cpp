// "ScrollBar" controls. A bar never moves by itself: it tells its owner (WM_HSCROLL / WM_VSCROLL) and the
// owner sets the position.
#include <algorithm>
#include <cstdint>

#include "user/control_window.h"
#include "user/scroll_bars.h"
#include "../dialog_internal.h"
#include "user/controls.h"
#include "user/dialog.h"
#include "gdi/user_draw.h"

namespace {

using tavrin::controls::detail::DefControlProc;
using tavrin::controls::detail::StateOf;
using tavrin::controls::detail::StyleOf;
using namespace tavrin::win::detail;

// ---- the control ----

constexpr char kBarProp[] = "TavrinScrollBarState";

struct BarState {
  ScrollValues values;
  ScrollPart held = ScrollPart::kNone;
  int grabOffset = 0;  // where in the thumb it was grabbed
};

bool Vertical(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & SBS_VERT) != 0; }

ScrollLayout LayoutOf(HWND hwnd, const ScrollValues& v, int pos) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const bool vertical = Vertical(hwnd);
  return LayOutScrollBar(vertical ? rc.bottom : rc.right, vertical ? rc.right : rc.bottom, v, pos);
}

void Tell(HWND hwnd, WORD code, int pos = 0) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessage(parent, Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos & 0xFFFF),
              reinterpret_cast<LPARAM>(hwnd));
}

void Paint(HWND hwnd, BarState& s) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  const int pos = s.held == ScrollPart::kThumb ? s.values.trackPos : s.values.pos;
  HBRUSH track = nullptr;
  if (HWND parent = GetParent(hwnd))
    track = reinterpret_cast<HBRUSH>(
        SendMessage(parent, WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
  RECT client;
  GetClientRect(hwnd, &client);
  DrawScrollBar(hdc, client, Vertical(hwnd), LayoutOf(hwnd, s.values, pos), s.held, IsWindowEnabled(hwnd), track);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  BarState* s = StateOf<BarState>(hwnd, kBarProp);
  if (message == WM_NCCREATE) {
    if (!s) SetProp(hwnd, kBarProp, new BarState);
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  if (!s) return DefWindowProc(hwnd, message, wParam, lParam);
  switch (message) {
    case SBM_SETSCROLLINFO: {
      if (!lParam) return s->values.pos;
      ApplyScrollInfo(s->values, *reinterpret_cast<const SCROLLINFO*>(lParam));
      if (wParam) InvalidateRect(hwnd, nullptr, TRUE);
      return s->values.pos;
    }
    case SBM_GETSCROLLINFO:
      if (!lParam) return FALSE;
      FillScrollInfo(s->values, *reinterpret_cast<SCROLLINFO*>(lParam));
      return TRUE;
    case SBM_SETPOS: {
      int old = s->values.pos;
      SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, static_cast<int>(wParam), 0};
      ApplyScrollInfo(s->values, info);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case SBM_GETPOS:
      return s->values.pos;
    case SBM_SETRANGE: {
      SCROLLINFO info{sizeof info, SIF_RANGE, static_cast<int>(wParam), static_cast<int>(lParam), 0, 0, 0};
      ApplyScrollInfo(s->values, info);
      InvalidateRect(hwnd, nullptr, TRUE);
      return s->values.pos;
    }
    case SBM_GETRANGE:
      if (wParam) *reinterpret_cast<int*>(wParam) = s->values.min;
      if (lParam) *reinterpret_cast<int*>(lParam) = s->values.max;
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int at = Vertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
      const ScrollLayout l = LayoutOf(hwnd, s->values, s->values.pos);
      s->held = ScrollPartAt(l, at);
      if (s->held == ScrollPart::kNone) return 0;
      SetCapture(hwnd);
      if (s->held == ScrollPart::kThumb) {
        s->grabOffset = at - l.thumbStart;
        s->values.trackPos = s->values.pos;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      if (s->held != ScrollPart::kThumb) Tell(hwnd, ScrollRequestOf(s->held));
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->held == ScrollPart::kThumb && GetCapture() == hwnd) {
        int at = Vertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
        const int track = ScrollPosForThumb(LayoutOf(hwnd, s->values, s->values.pos), s->values, at, s->grabOffset);
        if (track != s->values.trackPos) {
          s->values.trackPos = track;
          InvalidateRect(hwnd, nullptr, TRUE);
          Tell(hwnd, SB_THUMBTRACK, track);
        }
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      if (s->held == ScrollPart::kNone) return 0;
      bool thumb = s->held == ScrollPart::kThumb;
      s->held = ScrollPart::kNone;
      if (message == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, TRUE);
      if (thumb) Tell(hwnd, SB_THUMBPOSITION, s->values.trackPos);
      Tell(hwnd, SB_ENDSCROLL);
      return 0;
    }
    case WM_KEYDOWN:
      switch (static_cast<int>(wParam)) {
        case VK_UP: case VK_LEFT: Tell(hwnd, SB_LINEUP); break;
        case VK_DOWN: case VK_RIGHT: Tell(hwnd, SB_LINEDOWN); break;
        case VK_PRIOR: Tell(hwnd, SB_PAGEUP); break;
        case VK_NEXT: Tell(hwnd, SB_PAGEDOWN); break;
        case VK_HOME: Tell(hwnd, SB_TOP); break;
        case VK_END: Tell(hwnd, SB_BOTTOM); break;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
      }
      Tell(hwnd, SB_ENDSCROLL);
      return 0;
    case WM_ENABLE:
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      break;
  }
  return DefControlProc(hwnd, message, wParam, lParam, kBarProp, s, Paint);
}

}  // namespace

namespace tavrin::controls::detail {
WNDPROC ScrollBarProcedure() { return ScrollBarProc; }
}  // namespace tavrin::controls::detail
