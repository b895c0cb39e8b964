// The values of the scroll bars of WS_HSCROLL / WS_VSCROLL windows, which the scroll bars' calls
// (scroll_bars.cpp) and the bars in the non-client area (window_scrollbars.cpp) share.
#pragma once
#include "user/scroll_bars.h"

namespace tavrin::win::detail {

// The values of a window's own bar (SB_HORZ or SB_VERT), kept with the window.
ScrollValues WindowScrollValues(HWND hwnd, int bar);
void SetWindowScrollValues(HWND hwnd, int bar, const ScrollValues& v);
// After SetScrollInfo on a window's own bar: the bar shows while there is something to scroll (or, with
// SIF_DISABLENOSCROLL, stays shown disabled) when the range or page was set, and is drawn again when
// `redraw`.
void WindowScrollValuesChanged(HWND hwnd, int bar, const ScrollValues& v, UINT mask, bool redraw);

}  // namespace tavrin::win::detail
