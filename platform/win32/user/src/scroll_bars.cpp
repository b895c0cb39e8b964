// The scroll bars' values, their layout and look, which the "ScrollBar" control shares with the bars of
// windows with WS_HSCROLL / WS_VSCROLL, and the scroll bars' calls. A bar never moves by itself: it tells
// its owner (WM_HSCROLL / WM_VSCROLL) and the owner sets the position.
#include <algorithm>
#include <cstdint>

#include "user/control_window.h"
#include "scroll_internal.h"
#include "gdi/user_draw.h"

namespace tavrin::win::detail {

int MaxScrollPos(const ScrollValues& v) {
  int64_t top = static_cast<int64_t>(v.max) - std::max<int64_t>(static_cast<int64_t>(v.page) - 1, 0);
  return static_cast<int>(std::clamp<int64_t>(top, v.min, INT32_MAX));
}

void ApplyScrollInfo(ScrollValues& v, const SCROLLINFO& info) {
  if (info.fMask & SIF_RANGE) {
    v.min = info.nMin;
    v.max = std::max(info.nMin, info.nMax);
  }
  if (info.fMask & SIF_PAGE) {
    int64_t span = static_cast<int64_t>(v.max) - v.min + 1;
    v.page = static_cast<UINT>(std::min<int64_t>(info.nPage, span));
  }
  if (info.fMask & SIF_POS) v.pos = info.nPos;
  v.pos = std::clamp(v.pos, v.min, MaxScrollPos(v));
  v.trackPos = std::clamp(v.trackPos, v.min, MaxScrollPos(v));
}

void FillScrollInfo(const ScrollValues& v, SCROLLINFO& info) {
  if (info.fMask & SIF_RANGE) info.nMin = v.min, info.nMax = v.max;
  if (info.fMask & SIF_PAGE) info.nPage = v.page;
  if (info.fMask & SIF_POS) info.nPos = v.pos;
  if (info.fMask & SIF_TRACKPOS) info.nTrackPos = v.trackPos;
}

bool ScrollNeeded(const ScrollValues& v) { return MaxScrollPos(v) > v.min; }

ScrollLayout LayOutScrollBar(int length, int thickness, const ScrollValues& v, int pos) {
  ScrollLayout l{};
  l.length = length;
  l.arrow = std::min(thickness, length / 2);
  l.trackStart = l.arrow;
  l.trackLength = std::max(0, length - 2 * l.arrow);
  int64_t span = static_cast<int64_t>(v.max) - v.min + 1;
  if (span <= 0 || l.trackLength < 8) return l;  // no thumb
  l.thumbLength = v.page ? static_cast<int>(l.trackLength * static_cast<int64_t>(v.page) / span) : thickness;
  l.thumbLength = std::clamp(l.thumbLength, std::min(8, l.trackLength), l.trackLength);
  int64_t range = MaxScrollPos(v) - v.min;
  int room = l.trackLength - l.thumbLength;
  l.thumbStart = l.trackStart + (range > 0 ? static_cast<int>(room * (static_cast<int64_t>(pos) - v.min) / range) : 0);
  return l;
}

int ScrollPosForThumb(const ScrollLayout& l, const ScrollValues& v, int at, int grab) {
  int room = l.trackLength - l.thumbLength;
  int offset = std::clamp(at - grab - l.trackStart, 0, std::max(room, 0));
  int64_t range = MaxScrollPos(v) - v.min;
  return v.min + (room > 0 ? static_cast<int>(range * offset / room) : 0);
}

ScrollPart ScrollPartAt(const ScrollLayout& l, int at) {
  if (at < 0 || at >= l.length) return ScrollPart::kNone;
  if (at < l.arrow) return ScrollPart::kUp;
  if (at >= l.length - l.arrow) return ScrollPart::kDown;
  if (l.thumbLength <= 0) return ScrollPart::kNone;
  if (at < l.thumbStart) return ScrollPart::kPageUp;
  if (at >= l.thumbStart + l.thumbLength) return ScrollPart::kPageDown;
  return ScrollPart::kThumb;
}

WORD ScrollRequestOf(ScrollPart part) {
  switch (part) {
    case ScrollPart::kUp: return SB_LINEUP;
    case ScrollPart::kDown: return SB_LINEDOWN;
    case ScrollPart::kPageUp: return SB_PAGEUP;
    case ScrollPart::kPageDown: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
  }
}

namespace {

void DrawArrow(HDC hdc, RECT box, bool pushed, int direction /*0 up,1 down,2 left,3 right*/, bool enabled) {
  FillRect(hdc, &box, GetSysColorBrush(COLOR_BTNFACE));
  RECT edge = box;
  DrawEdge(hdc, &edge, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  int cx = (box.left + box.right) / 2 + (pushed ? 1 : 0), cy = (box.top + box.bottom) / 2 + (pushed ? 1 : 0);
  COLORREF ink = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int i = 0; i < 4; ++i)
    for (int j = -i; j <= i; ++j) {
      switch (direction) {
        case 0: SetPixel(hdc, cx + j, cy - 2 + i, ink); break;
        case 1: SetPixel(hdc, cx + j, cy + 1 - i, ink); break;
        case 2: SetPixel(hdc, cx - 2 + i, cy + j, ink); break;
        default: SetPixel(hdc, cx + 1 - i, cy + j, ink); break;
      }
    }
}

}  // namespace

void DrawScrollBar(HDC dc, const RECT& area, bool vertical, const ScrollLayout& l, ScrollPart held, bool enabled,
                   HBRUSH track) {
  auto along = [&](int start, int length) {
    if (vertical) return RECT{area.left, area.top + start, area.right, area.top + start + length};
    return RECT{area.left + start, area.top, area.left + start + length, area.bottom};
  };
  RECT trackRect = along(l.trackStart, l.trackLength);
  FillRect(dc, &trackRect, track ? track : GetSysColorBrush(COLOR_SCROLLBAR));
  if (enabled && (held == ScrollPart::kPageUp || held == ScrollPart::kPageDown)) {
    // The part of the track being paged through shows dark while it is held.
    RECT paged = held == ScrollPart::kPageUp ? along(l.trackStart, l.thumbStart - l.trackStart)
                                             : along(l.thumbStart + l.thumbLength,
                                                     l.trackStart + l.trackLength - l.thumbStart - l.thumbLength);
    FillRect(dc, &paged, GetSysColorBrush(COLOR_3DDKSHADOW));
  }
  DrawArrow(dc, along(0, l.arrow), held == ScrollPart::kUp, vertical ? 0 : 2, enabled);
  DrawArrow(dc, along(l.length - l.arrow, l.arrow), held == ScrollPart::kDown, vertical ? 1 : 3, enabled);
  if (l.thumbLength > 0 && enabled) {
    RECT thumb = along(l.thumbStart, l.thumbLength);
    FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
  }
}

namespace {

// A window's bar lives in three window properties (two 32-bit values each), so that it goes with the
// window and needs no cleaning up.
const char* PropName(int bar, int part) {
  static const char* const names[2][3] = {{"TavrinScrollH0", "TavrinScrollH1", "TavrinScrollH2"},
                                          {"TavrinScrollV0", "TavrinScrollV1", "TavrinScrollV2"}};
  return names[bar == SB_VERT ? 1 : 0][part];
}
HANDLE Pack(int a, int b) {
  return reinterpret_cast<HANDLE>((static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b));
}
void Unpack(HANDLE h, int& a, int& b) {
  auto v = reinterpret_cast<uint64_t>(h);
  a = static_cast<int>(static_cast<uint32_t>(v >> 32));
  b = static_cast<int>(static_cast<uint32_t>(v));
}
}  // namespace

ScrollValues WindowScrollValues(HWND hwnd, int bar) {
  ScrollValues v;
  int page;
  Unpack(GetProp(hwnd, PropName(bar, 0)), v.min, v.max);
  Unpack(GetProp(hwnd, PropName(bar, 1)), page, v.pos);
  int unused;
  Unpack(GetProp(hwnd, PropName(bar, 2)), v.trackPos, unused);
  v.page = static_cast<UINT>(page);
  return v;
}
void SetWindowScrollValues(HWND hwnd, int bar, const ScrollValues& v) {
  SetProp(hwnd, PropName(bar, 0), Pack(v.min, v.max));
  SetProp(hwnd, PropName(bar, 1), Pack(static_cast<int>(v.page), v.pos));
  SetProp(hwnd, PropName(bar, 2), Pack(v.trackPos, 0));
}

}  // namespace tavrin::win::detail

using tavrin::controls::detail::StyleOf;
using namespace tavrin::win::detail;

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
  if (!info || !IsWindow(hwnd)) return 0;
  if (bar == SB_CTL) return static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
  if (bar != SB_HORZ && bar != SB_VERT) return 0;
  ScrollValues v = WindowScrollValues(hwnd, bar);
  ApplyScrollInfo(v, *info);
  SetWindowScrollValues(hwnd, bar, v);
  WindowScrollValuesChanged(hwnd, bar, v, info->fMask, redraw);
  return v.pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  if (!info || !IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
  if (bar != SB_HORZ && bar != SB_VERT) return FALSE;
  FillScrollInfo(WindowScrollValues(hwnd, bar), *info);
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO old{sizeof old, SIF_POS, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &old)) return 0;
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &info, redraw);
  return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO info{sizeof info, SIF_RANGE, minPos, maxPos, 0, 0, 0};
  if (!IsWindow(hwnd)) return FALSE;
  SetScrollInfo(hwnd, bar, &info, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
  SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &info)) return FALSE;
  if (minPos) *minPos = info.nMin;
  if (maxPos) *maxPos = info.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE), TRUE;
  DWORD style = StyleOf(hwnd);
  DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL | WS_VSCROLL;
  DWORD wanted = show ? style | bits : style & ~bits;
  if (wanted != style) {
    SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wanted));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  return TRUE;
}
