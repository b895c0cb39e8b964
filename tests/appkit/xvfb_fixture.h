// AppKit on a private Xvfb display, driven with real X input through XTest from the main thread, which
// then turns the run loop until what is awaited happened.
#pragma once
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the X headers come after it, their clashing macros undone.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

#include <string>
#include <utility>

#include "appkit_fixture.h"
#include "testsupport/x_input.h"
#include "testsupport/x_screen.h"
#include "testsupport/xvfb.h"

namespace appkit_test {

class AppKitOnXvfb : public appkit_test::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    const std::string xvfb = tavrin::test::XvfbServer::Find();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: AppKit on the X display is not tested";
    ASSERT_TRUE(xvfb_.Start(xvfb, width_, height_)) << "Xvfb did not start";
    x_ = tavrin::test::OpenXDisplay(xvfb_.name());
    ASSERT_NE(x_, nullptr);
    ASSERT_TRUE(appkit::StartX11Display(xvfb_.name()));
  }

  void TearDown() override {
    appkit::StopDisplay();
    if (x_) XCloseDisplay(x_);
    xvfb_.Stop();
    tavrin::gui::TheDesktop().SetScreenSize(1024, 768);  // as the other tests of this program have it
    AppKitTest::TearDown();
  }

  // An outline of one column ("1", that wide) as the scroll view's document; the caller owns it too.
  static NSOutlineView* MakeOutlineIn(NSScrollView* scroll, CGFloat columnWidth) {
    const NSRect frame = scroll->frame();
    NSOutlineView* outline = alloc<NSOutlineView>()->initWithFrame(NSMakeRect(0, 0, frame.size.width - 15, frame.size.height));
    NSTableColumn* column = alloc<NSTableColumn>()->initWithIdentifier(NSString::stringWithUTF8String("1"));
    column->setWidth(columnWidth);
    outline->addTableColumn(column);
    column->release();
    scroll->setDocumentView(outline);
    return outline;
  }

  ::Window FindXWindow(const std::string& title) { return tavrin::test::FindXWindowNamed(x_, title); }

  void XKey(KeySym symbol, KeySym modifier = 0) { tavrin::test::XPressKey(x_, symbol, modifier); }
  void XType(const std::string& text) { ASSERT_TRUE(tavrin::test::XType(x_, text)) << text; }

  // Where a point of a window is on the X screen.
  static std::pair<int, int> OnX(NSWindow* window, NSPoint at) {
    const auto p = OnScreen(window, at);
    return {p.x, p.y};
  }

  void XClickAt(NSWindow* window, NSPoint at, unsigned button = 1) {
    const auto [x, y] = OnX(window, at);
    tavrin::test::XClickOnScreen(x_, x, y, button);
  }

  bool XViewable(const std::string& title) { return tavrin::test::XWindowViewable(x_, title); }

  // Waits until the window shows on the X screen.
  void Shown(NSWindow* window) {
    ASSERT_TRUE(Until([&] { return XViewable(window->title()->str()); }));
  }

  tavrin::test::XvfbServer xvfb_;
  Display* x_ = nullptr;
  int width_ = 1024, height_ = 768;  // the X screen's size
};

// The same on a larger screen.
class AppKitOnLargeXvfb : public AppKitOnXvfb {
 protected:
  AppKitOnLargeXvfb() {
    width_ = 1280;
    height_ = 1024;
  }
};

}  // namespace appkit_test
