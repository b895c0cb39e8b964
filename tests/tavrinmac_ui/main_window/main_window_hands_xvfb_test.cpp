// The main window in a person's hands on Xvfb, with real X input: sized from its corner and edges,
// zoomed, and sized by the display itself, its views following (the tree and the logs grow, the tab
// buttons, the details and the toolbar keep their places); the tree's Left and Right arrows collapse and
// expand a server, which stays so as the tree is made again; Local Settings leaves one tab button pressed;
// the Server Manager window opens under the toolbar, its labels in sight.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the X headers come after it.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

#include "main_window_person.h"
#include "testsupport/x_screen.h"

namespace tavrinmac::test {
namespace {

// Where the views stand, measured from the edges they keep.
struct Places {
  NSRect tree, logs, details;
  CGFloat buttonFromTop = 0, networkFromRight = 0, connectFromTop = 0, connectX = 0;
};

class MainWindowHands : public MainWindowOnXvfb {
 protected:
  // Main thread.
  Places Measure() {
    Places p;
    const NSSize content = window_->mainWindow->contentView()->frame().size;
    p.tree = window_->tabView->frame();
    p.logs = window_->logTabView->frame();
    p.details = window_->statusText->frame();
    p.buttonFromTop = content.height - NSMaxY(window_->devButton->frame());
    p.networkFromRight = content.width - NSMinX(window_->networkView->frame());
    const NSPoint connect = ToolbarItemPoint("Connect");
    p.connectFromTop = window_->mainWindow->frame().size.height - connect.y;
    p.connectX = connect.x;
    return p;
  }

  // What the window gained (dw, dh) went to the tree and the logs; the rest kept its place.
  void ExpectFollowed(const Places& from, CGFloat dw, CGFloat dh, const char* when) {
    const Places now = OnMain([&] { return Measure(); });
    EXPECT_EQ(now.tree.size.width, from.tree.size.width + dw) << when;
    EXPECT_EQ(now.tree.size.height + now.logs.size.height, from.tree.size.height + from.logs.size.height + dh) << when;
    EXPECT_GT(now.tree.size.height, 0) << when;
    EXPECT_GT(now.logs.size.height, 0) << when;
    EXPECT_EQ(now.logs.size.width, from.logs.size.width + dw) << when;
    EXPECT_EQ(now.tree.origin.y - NSMaxY(now.logs), from.tree.origin.y - NSMaxY(from.logs)) << when << ": the gap between them";
    EXPECT_EQ(now.details.size.width, from.details.size.width) << when;
    EXPECT_EQ(now.details.origin.y, now.tree.origin.y + (from.details.origin.y - from.tree.origin.y)) << when;
    EXPECT_EQ(now.buttonFromTop, from.buttonFromTop) << when;
    EXPECT_EQ(now.networkFromRight, from.networkFromRight) << when;
    EXPECT_EQ(now.connectFromTop, from.connectFromTop) << when;
    EXPECT_EQ(now.connectX, from.connectX) << when;
  }

  // A real click on one of the main window's buttons.
  void XClickButton(NSButton* button) {
    const NSRect frame = OnMain([&] { return button->FrameInWindow(); });
    XClickAt(window_->mainWindow, NSMakePoint(NSMidX(frame), NSMidY(frame)));
  }

  ::testing::AssertionResult FrameIs(NSRect expected) {
    if (Await([&] { return NSEqualRects(window_->mainWindow->frame(), expected); })) return ::testing::AssertionSuccess();
    const NSRect f = OnMain([&] { return window_->mainWindow->frame(); });
    return ::testing::AssertionFailure() << "the frame is " << f.origin.x << "," << f.origin.y << " " << f.size.width << "x"
                                         << f.size.height << ", not " << expected.origin.x << "," << expected.origin.y << " "
                                         << expected.size.width << "x" << expected.size.height;
  }
};

TEST_F(MainWindowHands, TheWindowSizesFromItsCornerAndEdgesAndZoomsWithItsViewsFollowing) {
  Launch();
  NSWindow* main = window_->mainWindow;
  const Places start = Measure();
  const NSRect frame = main->frame();
  Person([&] {
    ASSERT_TRUE(Await([&] { return XViewable("TavrinMac"); }));
    // The bottom-right corner, 40 right and 20 down (the screen ends soon after).
    XDragAt(main, NSMakePoint(frame.size.width - 3, 3), NSMakePoint(frame.size.width + 37, -17));
    ASSERT_TRUE(FrameIs(NSMakeRect(frame.origin.x, frame.origin.y - 20, frame.size.width + 40, frame.size.height + 20)))
        << "the corner did not size the window";
    ExpectFollowed(start, 40, 20, "the corner");
    // The left edge 40 to the right: the window narrows from the left.
    const NSRect wide = OnMain([&] { return main->frame(); });
    XDragAt(main, NSMakePoint(1, wide.size.height / 2), NSMakePoint(41, wide.size.height / 2));
    ASSERT_TRUE(FrameIs(NSMakeRect(wide.origin.x + 40, wide.origin.y, wide.size.width - 40, wide.size.height)));
    ExpectFollowed(start, 0, 20, "the left edge");
    // Far smaller: it stops at its minimum, every view still with room.
    const NSRect before = OnMain([&] { return main->frame(); });
    XDragAt(main, NSMakePoint(before.size.width - 3, 3), NSMakePoint(before.size.width - 600, 500));
    const NSSize least = OnMain([&] { return main->minSize(); });
    ASSERT_TRUE(FrameIs(NSMakeRect(before.origin.x, NSMaxY(before) - least.height, least.width, least.height)));
    ExpectFollowed(start, least.width - frame.size.width, least.height - frame.size.height, "the minimum");

    // The zoom button: the screen below the menu bar, then back.
    const NSRect small = OnMain([&] { return main->frame(); });
    XClickAt(main, NSMakePoint(14 + 2 * 20, small.size.height - kNSTitleBarHeight / 2));
    const NSRect screen = OnMain([] { return NSScreen::mainScreen()->visibleFrame(); });
    ASSERT_TRUE(FrameIs(screen)) << "the zoom button did nothing";
    ExpectFollowed(start, screen.size.width - frame.size.width, screen.size.height - frame.size.height, "zoomed");
    XClickAt(main, NSMakePoint(14 + 2 * 20, screen.size.height - kNSTitleBarHeight / 2));
    ASSERT_TRUE(FrameIs(small));

    // Sized by the display itself (a window manager's frame): the views follow too. (Once it shows the
    // size asked of it: a size the display gives meanwhile is older than that request.)
    const ::Window xid = tavrin::test::FindXWindowNamed(x_, "TavrinMac");
    ASSERT_TRUE(Await([&] {
      XWindowAttributes shown{};
      XGetWindowAttributes(x_, xid, &shown);
      return shown.width == small.size.width && shown.height == small.size.height;
    }));
    XMoveResizeWindow(x_, xid, 40, 60, static_cast<unsigned>(frame.size.width + 100), static_cast<unsigned>(frame.size.height + 40));
    XFlush(x_);
    const int screenHeight = static_cast<int>(OnMain([] { return NSScreen::mainScreen()->frame().size.height; }));
    ASSERT_TRUE(FrameIs(NSMakeRect(40, screenHeight - 60 - (frame.size.height + 40), frame.size.width + 100, frame.size.height + 40)))
        << "the display's size was not taken";
    ExpectFollowed(start, 100, 40, "sized by the display");
    // The tree's rows still take clicks where they show.
    XClickAt(main, OnMain([&] { return TreeRowPoint(TreeRow("Office LaserPrinter 1020")); }));
    EXPECT_TRUE(Await([&] { return window_->outlineView->selectedRow() == TreeRow("Office LaserPrinter 1020"); }));
  });
}

TEST_F(MainWindowHands, TheTreesArrowsCollapseAndExpandAServerWhichStaysSoAsTheTreeIsMadeAgain) {
  Launch();
  Person([&] {
    ASSERT_TRUE(Await([&] { return XViewable("TavrinMac"); }));
    auto devicesShown = [&] { return TreeRow("Office LaserPrinter 1020") >= 0; };
    auto otherServersShown = [&] { return TreeRow("Compact USB Keyboard") >= 0; };
    // Both servers' devices listed first: each server's list arrives on its own.
    ASSERT_TRUE(Await([&] { return devicesShown() && otherServersShown(); }));
    XClickAt(window_->mainWindow, OnMain([&] { return TreeRowPoint(TreeRow("127.0.0.2")); }));
    ASSERT_TRUE(Await([&] { return window_->outlineView->selectedRow() == TreeRow("127.0.0.2"); }));
    XKey(XK_Left);
    ASSERT_TRUE(Await([&] { return !devicesShown(); })) << "Left did not collapse the server";
    // The tree made again, as each of the server's broadcasts has it: the server stays collapsed.
    OnMain([&] { return (window_->Reload(View::kDeviceTree), 0); });
    EXPECT_FALSE(OnMain(devicesShown)) << "the server opened again as the tree was made anew";
    EXPECT_TRUE(OnMain(otherServersShown)) << "the other server closed too";
    XKey(XK_Right);
    ASSERT_TRUE(Await(devicesShown)) << "Right did not expand the server";
    OnMain([&] { return (window_->Reload(View::kDeviceTree), 0); });
    EXPECT_TRUE(OnMain(devicesShown));
  });
}

TEST_F(MainWindowHands, LocalSettingsLeavesOneTabButtonPressed) {
  Launch();
  Person([&] {
    ASSERT_TRUE(Await([&] { return XViewable("TavrinMac"); }));
    XClickButton(window_->locSetButton);
    ASSERT_TRUE(Await([&] { return window_->tabText->stringValue()->str() == "Server Local Settings"; }));
    EXPECT_TRUE(OnMain([&] {
      return window_->devButton->state() == NSOnState && window_->servButton->state() == NSOffState &&
             window_->locSetButton->state() == NSOffState;
    })) << "more than one tab button looks pressed";
  });
}

TEST_F(MainWindowHands, TheServerManagerWindowOpensUnderTheToolbar) {
  Launch();
  Person([&] {
    ASSERT_TRUE(Await([&] { return XViewable("TavrinMac"); }));
    XClickButton(window_->servButton);
    ASSERT_TRUE(Await([&] { return XViewable("Server Manager") && NSApp->modalWindow() == nullptr; }));
    const NSRect manager = OnMain([] {
      NSArray* windows = NSApp->windows();
      for (NSUInteger i = 0; i < windows->count(); ++i)
        if (auto* w = static_cast<NSWindow*>(windows->objectAtIndex(i)); w->isVisible() && w->title()->str() == "Server Manager")
          return w->frame();
      return NSZeroRect;
    });
    const NSRect main = OnMain([&] { return window_->mainWindow->frame(); });
    EXPECT_LE(NSMaxY(manager), NSMaxY(main) - kNSTitleBarHeight - NSToolbar::kHeight) << "it covers the toolbar's labels";
    EXPECT_GE(NSMinY(manager), 0) << "it leaves the screen";
  });
}

}  // namespace
}  // namespace tavrinmac::test
