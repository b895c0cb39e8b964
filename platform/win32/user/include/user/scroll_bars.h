// What the scroll bar control (user/controls.h) and the scroll bars of WS_HSCROLL / WS_VSCROLL windows share:
// the values, the lengths along a bar, its parts and its look.
#pragma once
#include "gdi/user_draw.h"
#include "user/control_messages.h"

namespace tavrin::win::detail {

struct ScrollValues {
  int min = 0;
  int max = 0;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
};

// The highest position: the range less a page.
int MaxScrollPos(const ScrollValues& v);
// Applies the parts SCROLLINFO asks for; the positions stay within the range.
void ApplyScrollInfo(ScrollValues& v, const SCROLLINFO& info);
void FillScrollInfo(const ScrollValues& v, SCROLLINFO& info);
// Whether the range is larger than a page, so that there is something to scroll.
bool ScrollNeeded(const ScrollValues& v);

// Lengths along a bar: arrow size, track start and length, thumb start and length (0: no thumb).
struct ScrollLayout {
  int length, arrow, trackStart, trackLength, thumbStart, thumbLength;
};
ScrollLayout LayOutScrollBar(int length, int thickness, const ScrollValues& v, int pos);
// The position a thumb grabbed `grab` pixels from its start stands for with the pointer at `at`.
int ScrollPosForThumb(const ScrollLayout& l, const ScrollValues& v, int at, int grab);

enum class ScrollPart { kNone, kUp, kDown, kPageUp, kPageDown, kThumb };
ScrollPart ScrollPartAt(const ScrollLayout& l, int at);
// The request a click on a part makes (SB_LINEUP...); SB_ENDSCROLL for none.
WORD ScrollRequestOf(ScrollPart part);

// A bar in `area`: the track in `track` (the system's colour when null), the two arrows, and the thumb
// where the layout has one and the bar is enabled; `held` is drawn pushed.
void DrawScrollBar(HDC dc, const RECT& area, bool vertical, const ScrollLayout& l, ScrollPart held, bool enabled,
                   HBRUSH track);

}  // namespace tavrin::win::detail
