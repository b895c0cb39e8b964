// A person's hand at a private X server: real pointer and key events through XTest, sent on the test's
// own connection (see x_screen.h).
#pragma once
#include <functional>
#include <string>

struct _XDisplay;

namespace tavrin::test {

void XMovePointer(_XDisplay* display, int x, int y);
// A click at a point of the screen once a window is mapped there (see WaitXWindowAt); button 3 is the
// right one.
void XClickOnScreen(_XDisplay* display, int x, int y, unsigned button = 1);
// A press at one point once a window is mapped there, the pointer moved to the other in steps, and the
// release there: a drag with button 1.
void XDragOnScreen(_XDisplay* display, int fromX, int fromY, int toX, int toY);
// A key by its symbol (XK_Return, 'a'...), pressed and released; with `modifier` (XK_Control_L...) held
// around it when given.
void XPressKey(_XDisplay* display, unsigned long symbol, unsigned long modifier = 0);
// The key that types a character on the display's keyboard (Enter for '\n', Tab for '\t'), and whether it
// takes Shift; false when no key types it.
bool XKeyFor(_XDisplay* display, char c, unsigned char* code, bool* shift);
// A text typed as a person types it, key by key, with Shift held for the characters that take it; false
// when one of its characters has no key (nothing of the text is typed then). `afterKey` runs after each.
bool XType(_XDisplay* display, const std::string& text, const std::function<void()>& afterKey = {});

}  // namespace tavrin::test
