// Controls: buttons, text fields (the secure one too), tab views, combo boxes, progress indicators.
#include <algorithm>
#include <vector>

#include "appkit_fixture.h"

namespace {

using appkit_test::AppKitTest;
using appkit_test::Rgb;
using appkit_test::RgbOf;
using Kind = tavrin::gui::PointerEvent::Kind;
using tavrin::gui::Key;

struct Target : NSObject {
  std::vector<id> senders;
  void Act(id sender) { senders.push_back(sender); }
};

void Type(NSWindow* window, const std::vector<tavrin::gui::KeyEvent>& keys) {
  for (auto key : keys) {
    tavrin::gui::TheDesktop().Key(key, window->SurfaceId());
    key.down = false;
    tavrin::gui::TheDesktop().Key(key, window->SurfaceId());
  }
}

// Enables its button while anything but blanks is typed, as the unlock window's password field does.
class PasswordField : public NSSecureTextField {
 public:
  NSButton* ok = nullptr;
  int changes = 0;
  void textDidChange(NSNotification* note) override {
    ++changes;
    auto* editor = dynamic_cast<NSText*>(note->object());
    NSString* trimmed = editor->string()->stringByTrimmingCharactersInSet(NSCharacterSet::whitespaceCharacterSet());
    ok->setEnabled(trimmed->length() > 0);
  }
};

TEST_F(AppKitTest, ButtonsActOnAReleaseOverThemAndCheckBoxesToggle) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 100, 300, 100));
  auto* target = alloc<Target>();
  NSButton* push = alloc<NSButton>()->initWithFrame(NSMakeRect(10, 10, 100, 30));
  push->setTitle(NSString::stringWithUTF8String("Push"));
  push->setTarget(target);
  push->setAction(selector(&Target::Act));
  NSButton* check = alloc<NSButton>()->initWithFrame(NSMakeRect(150, 10, 120, 30));
  check->setButtonType(NSSwitchButton);
  window->contentView()->addSubview(push);
  window->contentView()->addSubview(check);
  window->makeKeyAndOrderFront(nullptr);

  Click(window, NSMakePoint(50, 25));
  ASSERT_TRUE(Until([&] { return target->senders.size() == 1; }));
  EXPECT_EQ(target->senders[0], push);
  // Pressed, then released away from it: no action.
  Pointer(window, NSMakePoint(50, 25), Kind::kPress);
  Pointer(window, NSMakePoint(50, 80), Kind::kMove);
  Pointer(window, NSMakePoint(50, 80), Kind::kRelease);
  push->setEnabled(NO);
  Click(window, NSMakePoint(50, 25));
  Click(window, NSMakePoint(160, 25));
  ASSERT_TRUE(Until([&] { return check->state() == NSOnState; }));
  EXPECT_EQ(target->senders.size(), 1u);
  Click(window, NSMakePoint(160, 25));
  ASSERT_TRUE(Until([&] { return check->state() == NSOffState; }));
  push->release();
  check->release();
  target->release();
  window->close();
  window->release();
}

TEST_F(AppKitTest, ASecureFieldTakesTypedTextAndTellsEachChange) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 100, 300, 100));
  NSButton* ok = alloc<NSButton>()->initWithFrame(NSMakeRect(200, 10, 80, 30));
  ok->setEnabled(NO);
  auto* field = static_cast<PasswordField*>(alloc<PasswordField>()->initWithFrame(NSMakeRect(10, 50, 200, 22)));
  field->ok = ok;
  window->contentView()->addSubview(field);
  window->contentView()->addSubview(ok);
  window->makeKeyAndOrderFront(nullptr);

  Click(window, NSMakePoint(50, 60));
  ASSERT_TRUE(Until([&] { return window->firstResponder() == field; }));
  ASSERT_NE(field->currentEditor(), nullptr);
  Type(window, {{Key::kSpace, 0, true}, {Key::kSpace, 0, true}});
  ASSERT_TRUE(Until([&] { return field->changes == 2; }));
  EXPECT_FALSE(ok->isEnabled());  // blanks only
  Type(window, {{Key::kCharacter, 'X', true}});
  ASSERT_TRUE(Until([&] { return field->changes == 3; }));
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(field->stringValue()->str(), "  x");
  Type(window, {{Key::kBackspace, 0, true}});
  ASSERT_TRUE(Until([&] { return field->changes == 4; }));
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_EQ(field->stringValue()->str(), "  ");

  // The field shows one bullet a character, never the text.
  NSTextField* plain = alloc<NSTextField>()->initWithFrame(NSMakeRect(10, 10, 180, 22));
  plain->setStringValue(NSString::stringWithUTF8String("ab"));
  field->setStringValue(NSString::stringWithUTF8String("ab"));
  window->contentView()->addSubview(plain);
  auto image = Pixels(window);
  auto dark = [&](int top) {
    int count = 0;
    for (int y = top; y < top + 22; ++y)
      for (int x = 14; x < 120; ++x) count += (image.at(x, y) & 0xFF) < 0x60;
    return count;
  };
  const int fieldTop = static_cast<int>(window->frame().size.height) - 72, plainTop = static_cast<int>(window->frame().size.height) - 32;
  EXPECT_GT(dark(fieldTop), 4);
  EXPECT_NE(dark(fieldTop), dark(plainTop));
  plain->release();
  field->release();
  ok->release();
  window->close();
  window->release();
}

// A field edits at its caret as a person expects: Shift with the arrows selects, Home and End, Backspace
// and Delete; Command (the PC's Ctrl) with A, C, X and V goes through the clipboard, with Z undoes and
// redoes; typed punctuation goes in as typed; a secure field gives nothing out.
TEST_F(AppKitTest, AFieldEditsAtItsCaretAndCutsCopiesAndPastesThroughTheClipboard) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 100, 300, 100));
  NSTextField* field = alloc<NSTextField>()->initWithFrame(NSMakeRect(10, 50, 200, 22));
  auto* secret = static_cast<NSSecureTextField*>(alloc<NSSecureTextField>()->initWithFrame(NSMakeRect(10, 10, 200, 22)));
  field->setStringValue(NSString::stringWithUTF8String("10.1.2.3"));
  secret->setStringValue(NSString::stringWithUTF8String("hunter2"));
  window->contentView()->addSubview(field);
  window->contentView()->addSubview(secret);
  window->makeKeyAndOrderFront(nullptr);
  Click(window, NSMakePoint(50, 60));
  ASSERT_TRUE(Until([&] { return window->firstResponder() == field; }));
  auto& desktop = tavrin::gui::TheDesktop();
  auto press = [&](Key key, bool shift = false) {
    if (shift) desktop.Key({Key::kShift, 0, true}, window->SurfaceId());
    desktop.Key({key, 0, true}, window->SurfaceId());
    desktop.Key({key, 0, false}, window->SurfaceId());
    if (shift) desktop.Key({Key::kShift, 0, false}, window->SurfaceId());
  };
  auto command = [&](char letter) {
    desktop.Key({Key::kControl, 0, true}, window->SurfaceId());
    desktop.Key({Key::kCharacter, letter, true, static_cast<char32_t>(letter - 'A' + 1)}, window->SurfaceId());
    desktop.Key({Key::kCharacter, letter, false}, window->SurfaceId());
    desktop.Key({Key::kControl, 0, false}, window->SurfaceId());
  };
  auto shows = [&](const std::string& text) { return Until([&] { return field->stringValue()->str() == text; }); };
  desktop.SetClipboardText("");
  for (int i = 0; i < 3; ++i) press(Key::kLeft, true);
  command('C');
  ASSERT_TRUE(Until([&] { return desktop.ClipboardText() == "2.3"; }));
  press(Key::kHome);
  command('V');
  EXPECT_TRUE(shows("2.310.1.2.3"));
  command('Z');
  EXPECT_TRUE(shows("10.1.2.3"));
  command('Z');
  EXPECT_TRUE(shows("2.310.1.2.3")) << "a second undo redoes";
  command('A');
  command('X');
  EXPECT_TRUE(shows(""));
  EXPECT_TRUE(Until([&] { return desktop.ClipboardText() == "2.310.1.2.3"; }));
  command('V');
  press(Key::kHome);
  for (int i = 0; i < 3; ++i) press(Key::kDelete);
  press(Key::kEnd);
  press(Key::kBackspace);
  press(Key::kLeft);
  for (const tavrin::gui::KeyEvent& key : tavrin::gui::KeysTyping("-v_2")) desktop.Key(key, window->SurfaceId());
  EXPECT_TRUE(shows("10.1.2-v_2.")) << field->stringValue()->str();

  Click(window, NSMakePoint(50, 20));
  ASSERT_TRUE(Until([&] { return window->firstResponder() == secret; }));
  command('A');
  command('C');
  command('X');
  RunWhatIsDue();
  EXPECT_EQ(secret->stringValue()->str(), "hunter2");
  EXPECT_EQ(desktop.ClipboardText(), "2.310.1.2.3") << "the password went to the clipboard";
  field->release();
  secret->release();
  window->close();
  window->release();
}

// A disabled field, secure or not and with text or none, shows it is disabled: a lighter bezel round a
// light gray fill, not an enabled field's border round white; its text gray. A disabled combo box's arrow
// button is gray, not blue.
TEST_F(AppKitTest, DisabledFieldsDrawADimmedBezelAndAGrayFill) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 100, 540, 140));
  auto* secret = static_cast<NSSecureTextField*>(alloc<NSSecureTextField>()->initWithFrame(NSMakeRect(10, 100, 200, 22)));
  auto* disabledSecret =
      static_cast<NSSecureTextField*>(alloc<NSSecureTextField>()->initWithFrame(NSMakeRect(10, 70, 200, 22)));
  NSTextField* field = alloc<NSTextField>()->initWithFrame(NSMakeRect(10, 40, 200, 22));
  NSTextField* disabledField = alloc<NSTextField>()->initWithFrame(NSMakeRect(10, 10, 200, 22));
  field->setStringValue(NSString::stringWithUTF8String("10.1.2.3"));
  disabledField->setStringValue(NSString::stringWithUTF8String("10.1.2.3"));
  NSComboBox* combo = alloc<NSComboBox>()->initWithFrame(NSMakeRect(300, 100, 200, 22));
  NSComboBox* disabledCombo = alloc<NSComboBox>()->initWithFrame(NSMakeRect(300, 70, 200, 22));
  disabledSecret->setEnabled(NO);
  disabledField->setEnabled(NO);
  disabledCombo->setEnabled(NO);
  const std::vector<NSTextField*> fields{secret, disabledSecret, field, disabledField, combo, disabledCombo};
  for (NSTextField* each : fields) window->contentView()->addSubview(each);
  window->makeKeyAndOrderFront(nullptr);
  auto image = Pixels(window);
  const int height = static_cast<int>(window->frame().size.height);
  // The field's border at its left edge, its fill inside right of any text, and its darkest ink.
  struct Look {
    uint32_t border, fill, ink;
  };
  auto lookOf = [&](NSTextField* each) {
    const NSRect frame = each->frame();
    const int left = static_cast<int>(frame.origin.x), top = height - static_cast<int>(NSMaxY(frame));
    const int middle = top + static_cast<int>(frame.size.height) / 2;
    Look look{RgbOf(image.at(left, middle)), RgbOf(image.at(left + 190, middle)), 0xFFFFFF};
    for (int y = top + 2; y < top + 20; ++y)
      for (int x = left + 2; x < left + 100; ++x) look.ink = std::min(look.ink, RgbOf(image.at(x, y)) & 0xFF);
    return look;
  };
  const Look enabledSecret = lookOf(secret), dimmedSecret = lookOf(disabledSecret);
  const Look enabledField = lookOf(field), dimmedField = lookOf(disabledField);
  EXPECT_EQ(enabledSecret.fill, Rgb(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(enabledField.fill, Rgb(0xFF, 0xFF, 0xFF));
  for (const Look& dimmed : {dimmedSecret, dimmedField}) {
    // A light gray, unlike the window's background round it, within a lighter border.
    EXPECT_LT(dimmed.fill & 0xFF, 0xFFu);
    EXPECT_GT(dimmed.fill & 0xFF, 0xE0u);
    EXPECT_EQ(dimmed.fill, Rgb(dimmed.fill & 0xFF, dimmed.fill & 0xFF, dimmed.fill & 0xFF));
    EXPECT_NE(dimmed.fill, RgbOf(image.at(250, height - 20)));
    EXPECT_GT(dimmed.border & 0xFF, enabledField.border & 0xFF);
    EXPECT_LT(dimmed.border & 0xFF, dimmed.fill & 0xFF);
  }
  // Both fields show their text, the disabled one in gray.
  EXPECT_LT(enabledField.ink, 0x40u);
  EXPECT_GT(dimmedField.ink, 0x80u);
  EXPECT_LT(dimmedField.ink, 0xC0u);
  // The arrow button, beside the arrow in its middle.
  auto buttonOf = [&](NSComboBox* each) {
    const NSRect frame = each->frame();
    return RgbOf(image.at(static_cast<int>(NSMaxX(frame)) - 16, height - static_cast<int>(NSMidY(frame))));
  };
  EXPECT_EQ(buttonOf(combo), Rgb(0x38, 0x75, 0xD7));
  const uint32_t dimmedButton = buttonOf(disabledCombo);
  EXPECT_EQ(dimmedButton, Rgb(dimmedButton & 0xFF, dimmedButton & 0xFF, dimmedButton & 0xFF));
  EXPECT_EQ(lookOf(disabledCombo).border, dimmedField.border);
  for (NSTextField* each : fields) each->release();
  window->close();
  window->release();
}

TEST_F(AppKitTest, ATabViewShowsOnlyTheSelectedItemsView) {
  NSTabView* tabs = alloc<NSTabView>()->initWithFrame(NSMakeRect(0, 0, 300, 200));
  NSView* device = alloc<NSView>()->init();
  NSView* server = alloc<NSView>()->init();
  for (auto [name, view] : {std::pair{"device", device}, std::pair{"server", server}}) {
    NSTabViewItem* item = alloc<NSTabViewItem>()->initWithIdentifier(NSString::stringWithUTF8String(name));
    item->setLabel(NSString::stringWithUTF8String(name));
    item->setView(view);
    tabs->addTabViewItem(item);
    item->release();
  }
  EXPECT_EQ(device->superview(), tabs);
  EXPECT_EQ(server->superview(), nullptr);
  tabs->selectTabViewItemWithIdentifier(NSString::stringWithUTF8String("server"));
  EXPECT_EQ(device->superview(), nullptr);
  EXPECT_EQ(server->superview(), tabs);
  EXPECT_EQ(tabs->indexOfTabViewItemWithIdentifier(NSString::stringWithUTF8String("nothing")), -1);
  tabs->setTabViewType(NSNoTabsBezelBorder);
  EXPECT_TRUE(NSEqualRects(server->frame(), NSMakeRect(1, 1, 298, 198)));
  device->release();
  server->release();
  tabs->release();
}

TEST_F(AppKitTest, AClickOnATabSelectsItsItemAndTheWindowLetsGoOfTheTabView) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 300, 300, 200));
  NSTabView* tabs = alloc<NSTabView>()->initWithFrame(NSMakeRect(0, 0, 300, 200));
  window->contentView()->addSubview(tabs);
  for (const char* name : {"one", "two"}) {
    NSTabViewItem* item = alloc<NSTabViewItem>()->initWithIdentifier(NSString::stringWithUTF8String(name));
    item->setLabel(NSString::stringWithUTF8String(name));
    NSView* page = alloc<NSView>()->init();
    item->setView(page);
    page->release();
    tabs->addTabViewItem(item);
    item->release();
  }
  window->makeKeyAndOrderFront(nullptr);
  const unsigned long held = tabs->retainCount();
  // The second tab lies right of the middle; the press takes the first page away.
  Click(window, NSMakePoint(170, 200 - 13));
  ASSERT_TRUE(Until([&] { return tabs->selectedTabViewItem() == tabs->tabViewItemAtIndex(1); }));
  RunWhatIsDue();
  EXPECT_EQ(tabs->retainCount(), held);
  tabs->release();
  window->close();
  window->release();
}

TEST_F(AppKitTest, AComboBoxListsItsValuesUnderItsArrowAndTakesTheOneChosen) {
  NSWindow* window = MakeWindow(NSMakeRect(100, 300, 300, 100));
  auto* target = alloc<Target>();
  NSComboBox* combo = alloc<NSComboBox>()->initWithFrame(NSMakeRect(10, 60, 200, 22));
  for (const char* value : {"DHCP", "Static IP"}) combo->addItemWithObjectValue(NSString::stringWithUTF8String(value));
  combo->setTarget(target);
  combo->setAction(selector(&Target::Act));
  window->contentView()->addSubview(combo);
  window->makeKeyAndOrderFront(nullptr);
  combo->selectItemAtIndex(0);
  EXPECT_EQ(combo->stringValue()->str(), "DHCP");

  // The second value: 4 pixels of margin, then rows of 20.
  WhenReady([] { return NSMenu::ShownMenuWindow() != nullptr; }, [] {
    NSWindow* list = NSMenu::ShownMenuWindow();
    Click(list, NSMakePoint(40, list->frame().size.height - 4 - 20 - 10));
  });
  Click(window, NSMakePoint(200, 70));
  ASSERT_TRUE(Until([&] { return target->senders.size() == 1; }));
  EXPECT_EQ(combo->indexOfSelectedItem(), 1);
  EXPECT_EQ(combo->stringValue()->str(), "Static IP");
  EXPECT_EQ(NSMenu::ShownMenuWindow(), nullptr);
  combo->release();
  target->release();
  window->close();
  window->release();
}

TEST_F(AppKitTest, AnAnimatedProgressIndicatorGoesWithTheWindowOnceStopped) {
  NSRunLoop::mainRunLoop();
  pool_->drain();
  pool_ = alloc<NSAutoreleasePool>()->init();
  const long before = cocoa::LiveObjectCount();
  NSProgressIndicator* progress = alloc<NSProgressIndicator>()->initWithFrame(NSMakeRect(0, 0, 100, 20));
  progress->startAnimation(nullptr);
  EXPECT_TRUE(progress->isAnimating());
  progress->stopAnimation(nullptr);
  progress->setIndeterminate(NO);
  progress->setDoubleValue(150);
  EXPECT_EQ(progress->doubleValue(), 100);
  progress->release();
  ASSERT_TRUE(Until([&] {
    pool_->drain();
    pool_ = alloc<NSAutoreleasePool>()->init();
    return cocoa::LiveObjectCount() == before;
  }));
}

}  // namespace
