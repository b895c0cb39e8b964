// A person at TavrinMac's windows on a private Xvfb display: real X input from a thread of its own while
// the main thread turns the run loop (also inside modal runs). A fixture takes it beside its own base and
// starts it in SetUp; the screen is kept as a PNG when a check fails. (In a folder of its own: the Mac
// tests without a display take every source beside them.)
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "cocoa/AppKit.h"
#include "testsupport/xvfb.h"

struct _XDisplay;

namespace tavrinmac::test {

class XvfbPerson {
 protected:
  // Starts Xvfb and the Mac display on it; skips the test where Xvfb is missing, naming `subject` as
  // what goes untested.
  void StartXvfb(const std::string& subject);
  // After a failed check: the screen as `prefix` + the test's name + ".png".
  void KeepScreenIfFailed(const std::string& prefix);
  void StopXvfb();

  // The person's part, on a thread of its own; the main thread turns the run loop until it is done and
  // ends whatever modal run it left open. It is watched: after each step (each look, click and key) the
  // main thread must answer the automation within 2 s (more under a sanitizer), or the test fails with
  // every thread's stack.
  static void Person(const std::function<void()>& body);
  // From the person's thread: the watchdog's check, `step` naming what was just done.
  static void CheckAnswering(const char* step);
  // From the person's thread: waits until the condition, checked on the main thread, holds.
  static bool Await(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20));

  bool XViewable(const std::string& title);
  // From the person's thread: a point of a window (its own coordinates) on the X screen.
  static std::pair<int, int> OnX(NSWindow* window, NSPoint at);
  void XMoveTo(NSWindow* window, NSPoint at);
  // A real click at a point of a window once it is shown there; button 3 is the right one.
  void XClickAt(NSWindow* window, NSPoint at, unsigned button = 1);
  // Two clicks there at once: a double click.
  void XDoubleClickAt(NSWindow* window, NSPoint at);
  // A drag with button 1 from one point of a window to another (its own coordinates at the start).
  void XDragAt(NSWindow* window, NSPoint from, NSPoint to);
  // A key, with `modifier` (XK_Control_L: the Mac's Command) held around it when given.
  void XKey(unsigned long symbol, unsigned long modifier = 0);
  // Text typed key by key as a person types it, with Shift where a character takes it.
  void XType(const std::string& text);
  // From the person's thread: Tab pressed until the responder has the keys of its window, as a person
  // tabs until the focus shows there (at most `most` times); false when it never came.
  bool TabTo(NSWindow* window, NSResponder* responder, int most = 20);
  // From the person's thread: the item of the menu bar's menu titled `menu` chosen by keys alone:
  // Control-F2, the arrows to the title, Down, Down past the enabled items before it, Return.
  void ChooseFromMenuBar(const std::string& menu, const std::string& item);

  tavrin::test::XvfbServer xvfb_;
  _XDisplay* x_ = nullptr;
};

}  // namespace tavrinmac::test
