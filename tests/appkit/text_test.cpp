// Text as a person reads it in labels, table cells, toolbars and alerts: line breaks break lines, tabs
// go to their stops, no control character shows as a glyph, long text wraps where it should; and the
// automation listing tells, for each shown view, whether its text was cut and what had no glyph.
#include <future>
#include <thread>

#include "appkit_fixture.h"

namespace {

using appkit_test::AppKitTest;
using appkit_test::RgbOf;
using tavrin::draw::Surface;

NSString* Text(const char* text) { return NSString::stringWithUTF8String(text); }

NSTextField* Label(NSView* parent, NSRect frame, const char* text) {
  NSTextField* label = alloc<NSTextField>()->initWithFrame(frame);
  label->setEditable(NO);
  label->setBezeled(NO);
  label->setDrawsBackground(NO);
  label->setStringValue(Text(text));
  parent->addSubview(label);
  return static_cast<NSTextField*>(label->autorelease());
}

// The pixels of a view as its window shows them.
Surface PixelsOf(NSWindow* window, NSView* view) {
  Surface whole;
  window->Snapshot(whole);
  const NSRect frame = view->FrameInWindow();
  const int left = static_cast<int>(frame.origin.x), top = static_cast<int>(window->frame().size.height - NSMaxY(frame));
  Surface part(static_cast<int>(frame.size.width), static_cast<int>(frame.size.height), 0);
  for (int y = 0; y < part.height(); ++y)
    for (int x = 0; x < part.width(); ++x) part.set(x, y, RgbOf(whole.get(left + x, top + y)));
  return part;
}

// The rows, and the first column, of a picture that hold ink (pixels darker than mid-grey).
struct Ink {
  int rows = 0, firstRow = -1, lastRow = -1, left = -1;
};
Ink InkOf(const Surface& image, int fromX = 0) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    bool any = false;
    for (int x = fromX; x < image.width(); ++x)
      if ((image.at(x, y) & 0xFF) < 0x80) {
        any = true;
        if (ink.left < 0 || x < ink.left) ink.left = x;
      }
    if (!any) continue;
    ++ink.rows;
    if (ink.firstRow < 0) ink.firstRow = y;
    ink.lastRow = y;
  }
  return ink;
}

// The listing's line of a view (or window), found by its text as listed.
std::string LineOf(const std::string& listedText) {
  for (const std::string& line : appkit::ListWindows())
    if (line.find("text=\"" + listedText + "\"") != std::string::npos) return line;
  return {};
}

TEST_F(AppKitTest, ALabelBreaksItsLinesAtLineBreaksAndItsTabsGoToTheirStops) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 100, 400, 200));
  NSView* content = window->contentView();
  NSTextField* broken = Label(content, NSMakeRect(10, 100, 380, 80), "Device:\nProduct ID\t: 4096\r\nVendor ID\t: 1921");
  NSTextField* trailing = Label(content, NSMakeRect(10, 70, 180, 20), "Timeout\n");
  NSTextField* plain = Label(content, NSMakeRect(200, 70, 180, 20), "Timeout");
  NSTextField* controls = Label(content, NSMakeRect(10, 40, 180, 20), "Time\x01o\x7Fut\r");
  NSTextField* tabbed = Label(content, NSMakeRect(10, 10, 380, 20), "\t\tSearching");
  window->makeKeyAndOrderFront(nullptr);

  const Ink lines = InkOf(PixelsOf(window, broken));
  const int lineHeight = static_cast<int>(NSFont::systemFontOfSize(13)->defaultLineHeightForFont());
  EXPECT_GT(lines.lastRow - lines.firstRow, 2 * lineHeight) << "three lines";
  // A break at the end starts no line and control characters draw nothing: the same pixels as the word.
  EXPECT_TRUE(PixelsOf(window, trailing).SamePixels(PixelsOf(window, plain)));
  EXPECT_TRUE(PixelsOf(window, controls).SamePixels(PixelsOf(window, plain)));
  // Two tabs: the text starts at the second stop (the label keeps a pixel at its left).
  const Ink searching = InkOf(PixelsOf(window, tabbed));
  EXPECT_GE(searching.left, 1 + 2 * 28);
  EXPECT_LT(searching.left, 1 + 2 * 28 + 4);
  // The listing keeps each view to one line: the breaks are written as escapes.
  EXPECT_NE(LineOf("Device:\\nProduct ID\\t: 4096\\r\\nVendor ID\\t: 1921").find("cut=0 missing=0"), std::string::npos);
  window->close();
  window->release();
}

TEST_F(AppKitTest, ALabelWrapsItsWordsWhereAFieldKeepsOneLineAndTheListingSaysWhatIsCut) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 100, 300, 200));
  NSView* content = window->contentView();
  const char* text = "The subnet mask must consist of 4 numbers from 0 to 255";
  NSTextField* wrapped = Label(content, NSMakeRect(10, 100, 150, 80), text);
  NSTextField* field = alloc<NSTextField>()->initWithFrame(NSMakeRect(10, 60, 150, 24));
  field->setStringValue(Text(text));
  content->addSubview(field);
  field->release();
  Label(content, NSMakeRect(10, 30, 150, 20), "box \xCD\xB8 here \xE2\x8C\xB6");
  window->setTitle(Text("A title far too long for the narrow window it names"));
  window->makeKeyAndOrderFront(nullptr);

  EXPECT_GT(InkOf(PixelsOf(window, wrapped)).rows, 2 * static_cast<int>(NSFont::systemFontOfSize(13)->defaultLineHeightForFont()));
  EXPECT_EQ(InkOf(PixelsOf(window, field)).rows, InkOf(PixelsOf(window, field)).lastRow - InkOf(PixelsOf(window, field)).firstRow + 1);
  std::string label, edit;
  for (const std::string& line : appkit::ListWindows()) {
    if (line.find(std::string("text=\"") + text) == std::string::npos) continue;
    (line.find("class=\"NSTextField\"") != std::string::npos && label.empty() ? label : edit) = line;
  }
  EXPECT_NE(label.find(" cut=0 missing=0"), std::string::npos) << label;
  EXPECT_NE(edit.find(" cut=1 missing=0"), std::string::npos) << edit;
  // An unassigned character is in no face; the other one comes from another installed face.
  EXPECT_NE(LineOf("box \xCD\xB8 here \xE2\x8C\xB6").find(" cut=0 missing=1"), std::string::npos);
  EXPECT_NE(LineOf("A title far too long for the narrow window it names").find(" cut=1 missing=0"), std::string::npos);
  window->close();
  window->release();
}

TEST_F(AppKitTest, AStringDrawnInARectTooSmallForItIsListedCut) {
  // A view of its own drawing one line in the room it is given.
  struct Lines : NSView {
    CGFloat room = 0;
    const char* className() const override { return "Lines"; }
    void drawRect(NSRect) override {
      appkit::DrawStringInRect(Text("Office LaserPrinter 1020 : (FREE)"), NSMakeRect(2, 2, room, 20), nullptr);
    }
  };
  NSWindow* window = MakeWindow(NSMakeRect(100, 100, 300, 100));
  auto* view = static_cast<Lines*>(alloc<Lines>()->initWithFrame(NSMakeRect(0, 0, 300, 100)));
  view->room = 280;
  window->contentView()->addSubview(view);
  view->release();
  window->makeKeyAndOrderFront(nullptr);
  auto lineOfView = [&] {
    for (const std::string& line : appkit::ListWindows())
      if (line.find("class=\"Lines\"") != std::string::npos) return line;
    return std::string();
  };
  EXPECT_NE(lineOfView().find(" cut=0 missing=0"), std::string::npos) << lineOfView();
  view->room = 60;
  view->setNeedsDisplay(YES);
  EXPECT_NE(lineOfView().find(" cut=1 missing=0"), std::string::npos) << lineOfView();
  window->close();
  window->release();
}

TEST_F(AppKitTest, AFieldWithRoomForSeveralLinesShowsThemFromItsTop) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 100, 300, 200));
  NSTextField* list = alloc<NSTextField>()->initWithFrame(NSMakeRect(10, 20, 200, 120));
  list->setEditable(NO);
  list->setStringValue(Text("127.0.0.1  ::  2\n"));
  window->contentView()->addSubview(list);
  list->release();
  NSTextField* one = alloc<NSTextField>()->initWithFrame(NSMakeRect(10, 150, 200, 24));
  one->setStringValue(Text("127.0.0.1"));
  window->contentView()->addSubview(one);
  one->release();
  window->makeKeyAndOrderFront(nullptr);
  const Ink listed = InkOf(PixelsOf(window, list), 2);
  ASSERT_GT(listed.rows, 0);
  EXPECT_LT(listed.firstRow, 10) << "the first line at the top, not in the middle";
  const Ink single = InkOf(PixelsOf(window, one), 2);
  EXPECT_LE(std::abs(single.firstRow - (24 - single.lastRow - 1)), 3) << "one line in a field a line high is in its middle";
  window->close();
  window->release();
}

class LongItems : public NSObject, public NSToolbarDelegate {
 public:
  NSArray* toolbarDefaultItemIdentifiers(NSToolbar*) override {
    NSMutableArray* list = NSMutableArray::array();
    for (const char* id : {"Connect", "Auto-Connect Settings", "Search Pelko Servers"}) list->addObject(Text(id));
    return list;
  }
  NSArray* toolbarAllowedItemIdentifiers(NSToolbar* toolbar) override { return toolbarDefaultItemIdentifiers(toolbar); }
  NSToolbarItem* toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(NSToolbar*, NSString* identifier, BOOL) override {
    NSToolbarItem* item = alloc<NSToolbarItem>()->initWithItemIdentifier(identifier);
    item->setLabel(identifier);
    return static_cast<NSToolbarItem*>(item->autorelease());
  }
};

TEST_F(AppKitTest, ToolbarItemsAreAsWideAsTheirLabels) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 100, 500, 100));
  window->setTitle(Text("Tools"));
  auto* delegate = alloc<LongItems>();
  NSToolbar* toolbar = alloc<NSToolbar>()->initWithIdentifier(Text("long"));
  toolbar->setDelegate(delegate);
  window->setToolbar(toolbar);
  window->makeKeyAndOrderFront(nullptr);
  ASSERT_EQ(toolbar->items()->count(), 3u);
  NSFont* labelFont = NSFont::systemFontOfSize(11);
  CGFloat right = 0;
  for (size_t i = 0; i < 3; ++i) {
    const NSRect item = toolbar->ItemRect(i, 500);
    auto* label = static_cast<NSToolbarItem*>(toolbar->items()->objectAtIndex(i))->label();
    EXPECT_GT(item.size.width, labelFont->Width(label->str())) << label->str();
    EXPECT_GE(item.origin.x, right) << "items do not overlap";
    right = NSMaxX(item);
  }
  EXPECT_NE(LineOf("Tools").find(" cut=0 missing=0"), std::string::npos) << LineOf("Tools");
  window->close();
  window->release();
  toolbar->release();
  delegate->release();
}

TEST_F(AppKitTest, AnAlertsTitleStandsAboveItsMessageWhichWrapsToItsWidth) {
  std::promise<NSInteger> answered;
  std::thread worker([&] {
    NSAutoreleasePool* pool = alloc<NSAutoreleasePool>()->init();
    answered.set_value(NSRunAlertPanel(Text("Invalid Subnet Mask"),
                                       Text("The subnet mask must consist of 4 numbers from 0 to 255 separated by dots, "
                                            "as 255.255.255.0 is.\nPlease enter it again."),
                                       Text("OK"), nullptr, nullptr));
    pool->drain();
  });
  NSRect heading{}, message{};
  int messageLines = 0;
  uint32_t messageGround = 0, panelGround = 0;
  std::vector<std::string> listed;
  WhenReady([] { return NSApp->modalWindow() != nullptr; }, [&] {
    NSWindow* panel = NSApp->modalWindow();
    NSArray* views = panel->contentView()->subviews();
    for (NSUInteger i = 0; i < views->count(); ++i) {
      auto* view = static_cast<NSView*>(views->objectAtIndex(i));
      if (dynamic_cast<NSTextView*>(view)) {
        message = view->frame();
        messageGround = PixelsOf(panel, view).at(1, 1);
        panelGround = PixelsOf(panel, panel->contentView()).at(2, 2);
        const Ink ink = InkOf(PixelsOf(panel, view), 4);
        messageLines = (ink.lastRow - ink.firstRow) / static_cast<int>(NSFont::systemFontOfSize(12)->defaultLineHeightForFont()) + 1;
      } else if (dynamic_cast<NSTextField*>(view)) {
        heading = view->frame();
      }
    }
    listed = appkit::ListWindows();
    Click(panel, NSMakePoint(panel->frame().size.width - 50, 26));
  });
  auto answer = answered.get_future();
  ASSERT_TRUE(Until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  worker.join();
  EXPECT_EQ(answer.get(), NSAlertDefaultReturn);
  EXPECT_GE(NSMinY(heading), NSMaxY(message)) << "the title above the message";
  EXPECT_GE(messageLines, 3) << "the long line wraps and the break breaks";
  EXPECT_EQ(messageGround, panelGround) << "the message stands on the panel, not on a box of its own";
  for (const std::string& line : listed)
    if (line.find("visible=1") != std::string::npos) {
      EXPECT_NE(line.find(" cut=0 missing=0"), std::string::npos) << line;
    }
}

}  // namespace
