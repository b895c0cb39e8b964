// TavrinMac's start-up and main window on a private Xvfb display, used as a person uses them: the pointer
// moved over the oval start-up window, real X clicks on a tree row, on the toolbar and on the close button,
// and on the alert of the quit rule. The person acts from a thread of its own while the main thread turns
// the run loop (also inside the alert's modal run). The screen is kept as a PNG when a check fails.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the key symbols come after it.
#include <X11/keysym.h>

#include <filesystem>

#include "cocoa/mac_root.h"
#include "gui/desktop.h"
#include "main_window_person.h"
#include "testsupport/x_input.h"

namespace tavrinmac::test {
namespace {

TEST_F(MainWindowOnXvfb, TheOvalGoesAtAMovementAndTheToolbarConnectsAndTheQuitRuleHolds) {
  Launch(/*ovalSeconds=*/60, /*waitForTree=*/false);  // only the pointer ends the start-up window soon
  // Where the pointer goes over the start-up window, taken now: a movement closes and frees it.
  const NSRect ovalFrame = window_->ovalScreen->frame();
  const int screenHeight = tavrin::gui::TheDesktop().ScreenBounds().height();
  auto overOval = [&](CGFloat x, CGFloat y) {
    return std::pair<int, int>(static_cast<int>(ovalFrame.origin.x + x), screenHeight - static_cast<int>(ovalFrame.origin.y + y));
  };
  Person([&] {
    // The oval start-up window shows alone; the pointer moving over it closes it and the main window comes.
    ASSERT_TRUE(Await([&] { return XViewable("Pelko"); })) << "the start-up window never showed";
    EXPECT_FALSE(XViewable("TavrinMac"));
    for (const auto& [x, y] : {overOval(200, 60), overOval(210, 70)}) tavrin::test::XMovePointer(x_, x, y);
    ASSERT_TRUE(Await([&] { return window_->started(); })) << "the start-up window stayed";
    ASSERT_TRUE(Await([&] { return XViewable("TavrinMac") && !XViewable("Pelko"); }));

    // A click on the printer's row, then on Connect in the toolbar.
    ASSERT_TRUE(Await([&] { return TreeRow("Office LaserPrinter 1020") >= 0; }));
    XClickAt(window_->mainWindow, OnMain([&] { return TreeRowPoint(TreeRow("Office LaserPrinter 1020")); }));
    ASSERT_TRUE(Await([&] { return Enabled("Connect"); })) << "Connect never enabled";
    XClickAt(window_->mainWindow, OnMain([&] { return ToolbarItemPoint("Connect"); }));
    ASSERT_TRUE(Await([&] { return HasLine(LogLines(), "127.0.0.2 | Office LaserPrinter 1020 Made Busy Success"); }));
    ASSERT_TRUE(Await([&] { return TreeCell(TreeRow("Office LaserPrinter 1020"), "3") == "Connected"; }));
    EXPECT_TRUE(Busy("127.0.0.2", 1));

    // The close button: the quit rule's alert, answered with its button; the window stays.
    const double height = OnMain([&] { return window_->mainWindow->frame().size.height; });
    XClickAt(window_->mainWindow, NSMakePoint(14, height - kNSTitleBarHeight / 2));
    ASSERT_TRUE(Await([&] { return NSApp->modalWindow() != nullptr; })) << "no alert";
    const std::string title = OnMain([] { return NSApp->modalWindow()->title()->str(); });
    EXPECT_EQ(title, "Note:");
    ASSERT_TRUE(Await([&] { return XViewable("Note:"); }));
    NSWindow* alert = OnMain([] { return NSApp->modalWindow(); });
    const NSRect ok = OnMain([&] {
      NSArray* views = alert->contentView()->subviews();
      for (NSUInteger i = 0; i < views->count(); ++i)
        if (auto* button = dynamic_cast<NSButton*>(views->objectAtIndex(i)); button && button->title()->str() == "Ok")
          return button->frame();
      return NSZeroRect;
    });
    ASSERT_GT(ok.size.width, 0) << "the alert has no Ok button";
    XClickAt(alert, NSMakePoint(NSMidX(ok), NSMidY(ok)));
    ASSERT_TRUE(Await([&] { return NSApp->modalWindow() == nullptr; }));
    EXPECT_FALSE(OnMain([&] { return window_->quitting(); }));
    EXPECT_TRUE(XViewable("TavrinMac"));
    // The menu's Command-Q (the PC's Ctrl) meets the same rule; its alert's default button takes Return.
    XKey(XK_q, XK_Control_L);
    ASSERT_TRUE(Await([&] { return NSApp->modalWindow() && NSApp->modalWindow()->title()->str() == "Note:"; }))
        << "Command-Q did nothing";
    ASSERT_TRUE(Await([&] { return XViewable("Note:"); }));
    XKey(XK_Return);
    ASSERT_TRUE(Await([&] { return NSApp->modalWindow() == nullptr; }));
    EXPECT_FALSE(OnMain([&] { return window_->quitting(); }));

    // DisConnect from the toolbar gives the printer back.
    XClickAt(window_->mainWindow, OnMain([&] { return TreeRowPoint(TreeRow("Office LaserPrinter 1020")); }));
    ASSERT_TRUE(Await([&] { return Enabled("DisConnect"); }));
    XClickAt(window_->mainWindow, OnMain([&] { return ToolbarItemPoint("DisConnect"); }));
    ASSERT_TRUE(Await([&] { return HasLine(LogLines(), "127.0.0.2 | Office LaserPrinter 1020 Made Free"); }));
    EXPECT_TRUE(Await([&] { return !Busy("127.0.0.2", 1); }));
  });
}

// The menu's Command-S opens the save panel, Escape cancels it, nothing is saved and the main window has
// the keys again; opened again, a name typed with dashes, an underscore, dots and capitals is saved as
// typed, with the log's type after it.
TEST_F(MainWindowOnXvfb, CommandSSavesTheLogUnderATypedNameAndEscapeCancelsThePanel) {
  namespace fs = std::filesystem;
  Launch();
  const char kPanel[] = "Save DeviceMapping Log File";
  Person([&] {
    ASSERT_TRUE(Await([&] { return XViewable("TavrinMac"); }));
    for (const char* typed : {"Cancelled-log", "Device-Map_2024.v2"}) {
      XKey(XK_s, XK_Control_L);
      ASSERT_TRUE(Await([&] { return NSApp->modalWindow() && NSApp->modalWindow()->title()->str() == kPanel; }))
          << "Command-S did nothing";
      ASSERT_TRUE(Await([&] { return XViewable(kPanel); }));
      XType(typed);
      XKey(typed[0] == 'C' ? XK_Escape : XK_Return);
      ASSERT_TRUE(Await([&] { return NSApp->modalWindow() == nullptr; }));
      // The panel gives the keys back to the main window, whose next Command-S then opens it again.
      ASSERT_TRUE(Await([&] { return window_->mainWindow->isKeyWindow() == YES; })) << "the keys went nowhere";
    }
    EXPECT_TRUE(Await([] { return fs::is_regular_file(cocoa::MacPath("/Users/Shared/Device-Map_2024.v2.txt")); }));
  });
  EXPECT_FALSE(fs::exists(cocoa::MacPath("/Users/Shared/Cancelled-log.txt")));
  EXPECT_FALSE(fs::exists(cocoa::MacPath("/Users/Shared/Cancelled-log")));
}

}  // namespace
}  // namespace tavrinmac::test
