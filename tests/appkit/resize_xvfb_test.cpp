// A resizable window on a private Xvfb display, sized with real X drags at its corner and edges, zoomed
// by its zoom button and resized by the display itself; its views follow by their autoresizing masks.
#include <string>

#include "xvfb_fixture.h"

namespace {

using appkit_test::AppKitOnXvfb;

NSString* Text(const char* text) { return NSString::stringWithUTF8String(text); }

class ResizeOnXvfb : public AppKitOnXvfb {
 protected:
  void TearDown() override {
    if (window_) {
      window_->close();
      window_->release();
    }
    AppKitOnXvfb::TearDown();
  }

  // A window of 400 x 300 (its content 278 high under the title bar) at (100, 200): a list that grows
  // with it, a button that keeps its place at the top right and a label at the bottom left.
  void Make(NSUInteger style) {
    window_ = MakeWindow(NSMakeRect(100, 200, 400, 300 - kNSTitleBarHeight), style);
    window_->setTitle(Text("Sized"));
    window_->setMinSize(NSMakeSize(300, 200));
    NSView* content = window_->contentView();
    list_ = alloc<NSScrollView>()->initWithFrame(NSMakeRect(10, 40, 380, 190));
    list_->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
    content->addSubview(list_);
    list_->release();
    button_ = alloc<NSButton>()->initWithFrame(NSMakeRect(290, 240, 100, 28));
    button_->setTitle(Text("Search"));
    button_->setAutoresizingMask(NSViewMinXMargin | NSViewMinYMargin);
    content->addSubview(button_);
    button_->release();
    label_ = alloc<NSTextField>()->initWithFrame(NSMakeRect(10, 10, 120, 20));
    label_->setEditable(NO);
    label_->setStringValue(Text("Log"));
    content->addSubview(label_);
    label_->release();
    window_->makeKeyAndOrderFront(nullptr);
    Shown(window_);
  }

  // The window dragged at a point of its own by (dx, dy) points of the screen (y up).
  void XDrag(NSPoint at, CGFloat dx, CGFloat dy) {
    const auto [x, y] = OnX(window_, at);
    tavrin::test::XDragOnScreen(x_, x, y, x + static_cast<int>(dx), y - static_cast<int>(dy));
  }

  bool FrameIs(NSRect expected) {
    return Until([&] { return NSEqualRects(window_->frame(), expected); });
  }

  // The views stand where their masks put them in a content of that size.
  void ExpectViewsFollow(const char* when) {
    const NSSize content = window_->contentView()->frame().size;
    EXPECT_TRUE(NSEqualRects(list_->frame(), NSMakeRect(10, 40, content.width - 20, content.height - 88))) << when;
    EXPECT_TRUE(NSEqualRects(button_->frame(), NSMakeRect(content.width - 110, content.height - 38, 100, 28))) << when;
    EXPECT_TRUE(NSEqualRects(label_->frame(), NSMakeRect(10, 10, 120, 20))) << when;
  }

  NSWindow* window_ = nullptr;
  NSScrollView* list_ = nullptr;
  NSButton* button_ = nullptr;
  NSTextField* label_ = nullptr;
};

TEST_F(ResizeOnXvfb, TheCornerAndEdgesSizeTheWindowNeverBelowItsMinimumAndItsViewsFollow) {
  Make(NSTitledWindowMask | NSClosableWindowMask | NSResizableWindowMask);
  const NSRect start = window_->frame();
  ASSERT_TRUE(NSEqualRects(start, NSMakeRect(100, 200, 400, 300)));
  // The bottom-right corner, 120 right and 80 down: the top-left stays.
  XDrag(NSMakePoint(397, 3), 120, -80);
  ASSERT_TRUE(FrameIs(NSMakeRect(100, 120, 520, 380))) << "the corner did not size the window";
  ExpectViewsFollow("after the corner");
  // The left edge 50 left, the top edge 30 up, the right edge 20 in.
  XDrag(NSMakePoint(1, 200), -50, 0);
  ASSERT_TRUE(FrameIs(NSMakeRect(50, 120, 570, 380)));
  XDrag(NSMakePoint(300, 380 - 1), 0, 30);
  ASSERT_TRUE(FrameIs(NSMakeRect(50, 120, 570, 410)));
  XDrag(NSMakePoint(570 - 2, 200), -20, 0);
  ASSERT_TRUE(FrameIs(NSMakeRect(50, 120, 550, 410)));
  ExpectViewsFollow("after the edges");
  // Far smaller than its minimum: it stops there.
  XDrag(NSMakePoint(548, 2), -500, 400);
  ASSERT_TRUE(FrameIs(NSMakeRect(50, 330, 300, 200))) << "the minimum size did not hold";
  ExpectViewsFollow("at the minimum");
  // The display sizes it itself (a window manager's frame): the views follow that too. (Once it shows the
  // size asked of it: a size the display gives meanwhile is older than that request.)
  const ::Window xid = FindXWindow("Sized");
  ASSERT_TRUE(Until([&] {
    XWindowAttributes shown{};
    XGetWindowAttributes(x_, xid, &shown);
    return shown.width == 300 && shown.height == 200;
  }));
  XMoveResizeWindow(x_, xid, 200, 100, 450, 350);
  XFlush(x_);
  ASSERT_TRUE(FrameIs(NSMakeRect(200, 768 - 100 - 350, 450, 350))) << "the display's size was not taken";
  ExpectViewsFollow("sized by the display");
}

TEST_F(ResizeOnXvfb, TheZoomButtonFillsTheScreenBelowTheMenuBarAndGivesTheFrameBack) {
  Make(NSTitledWindowMask | NSClosableWindowMask | NSResizableWindowMask);
  const NSRect start = window_->frame();
  const NSPoint zoom = NSMakePoint(14 + 2 * 20, start.size.height - kNSTitleBarHeight / 2);
  XClickAt(window_, zoom);
  ASSERT_TRUE(FrameIs(NSScreen::mainScreen()->visibleFrame())) << "the zoom button did nothing";
  EXPECT_TRUE(window_->isZoomed());
  ExpectViewsFollow("zoomed");
  XClickAt(window_, NSMakePoint(zoom.x, window_->frame().size.height - kNSTitleBarHeight / 2));
  ASSERT_TRUE(FrameIs(start));
  EXPECT_FALSE(window_->isZoomed());
  ExpectViewsFollow("zoomed back");
}

TEST_F(ResizeOnXvfb, AWindowThatIsNotResizableKeepsItsSize) {
  Make(NSTitledWindowMask | NSClosableWindowMask);
  const NSRect start = window_->frame();
  XDrag(NSMakePoint(397, 3), 120, -80);
  XClickAt(window_, NSMakePoint(14 + 2 * 20, start.size.height - kNSTitleBarHeight / 2));
  // Something surely taken after them: a drag by the title bar.
  XDrag(NSMakePoint(200, start.size.height - 5), 10, 0);
  ASSERT_TRUE(Until([&] { return window_->frame().origin.x == start.origin.x + 10; }));
  EXPECT_TRUE(NSEqualSizes(window_->frame().size, start.size));
}

}  // namespace
