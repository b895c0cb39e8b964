#include "testsupport/x_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

#include "testsupport/x_screen.h"

namespace tavrin::test {

void XMovePointer(_XDisplay* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XFlush(display);
}

void XClickOnScreen(_XDisplay* display, int x, int y, unsigned button) {
  WaitXWindowAt(display, x, y);
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XTestFakeButtonEvent(display, button, True, 0);
  XTestFakeButtonEvent(display, button, False, 0);
  XFlush(display);
}

void XDragOnScreen(_XDisplay* display, int fromX, int fromY, int toX, int toY) {
  constexpr int kSteps = 4;
  WaitXWindowAt(display, fromX, fromY);
  XTestFakeMotionEvent(display, -1, fromX, fromY, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  for (int step = 1; step <= kSteps; ++step)
    XTestFakeMotionEvent(display, -1, fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
}

void XPressKey(_XDisplay* display, unsigned long symbol, unsigned long modifier) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  const KeyCode held = modifier ? XKeysymToKeycode(display, modifier) : 0;
  if (held) XTestFakeKeyEvent(display, held, True, 0);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  if (held) XTestFakeKeyEvent(display, held, False, 0);
  XFlush(display);
}

bool XKeyFor(_XDisplay* display, char c, unsigned char* code, bool* shift) {
  // Printable ASCII characters are their own key symbols.
  const KeySym symbol = c == '\n' ? XK_Return : c == '\t' ? XK_Tab : static_cast<KeySym>(static_cast<unsigned char>(c));
  const KeyCode key = XKeysymToKeycode(display, symbol);
  if (key == 0) return false;
  *code = key;
  *shift = XkbKeycodeToKeysym(display, key, 0, 0) != symbol;
  return true;
}

bool XType(_XDisplay* display, const std::string& text, const std::function<void()>& afterKey) {
  struct Stroke {
    unsigned char code;
    bool shift;
  };
  std::vector<Stroke> strokes;
  for (char c : text) {
    Stroke stroke{};
    if (!XKeyFor(display, c, &stroke.code, &stroke.shift)) return false;
    strokes.push_back(stroke);
  }
  const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
  for (const Stroke& stroke : strokes) {
    if (stroke.shift) XTestFakeKeyEvent(display, shiftKey, True, 0);
    XTestFakeKeyEvent(display, stroke.code, True, 0);
    XTestFakeKeyEvent(display, stroke.code, False, 0);
    if (stroke.shift) XTestFakeKeyEvent(display, shiftKey, False, 0);
    XFlush(display);
    if (afterKey) afterKey();
  }
  return true;
}

}  // namespace tavrin::test
