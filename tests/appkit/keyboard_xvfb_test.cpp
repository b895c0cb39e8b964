// AppKit's windows used by keyboard on a private Xvfb display, with real X keys: Return and keypad Enter
// press the default button from a field that has no action of its own, Escape the cancel button, Tab and
// Shift-Tab walk the key view loop, a combo box's list is used by keys and closed by a click elsewhere,
// an outline's arrows collapse and expand its rows, and Control-F2 puts the keys on the menu bar.
#include <functional>
#include <string>
#include <vector>

#include "xvfb_fixture.h"

namespace {

using appkit_test::AppKitOnXvfb;

NSString* Text(const char* text) { return NSString::stringWithUTF8String(text); }

struct Presses : NSObject {
  int ok = 0, cancel = 0, field = 0, box = 0;
  void Ok(NSButton*) { ++ok; }
  void Cancel(NSButton*) { ++cancel; }
  void Field(NSTextField*) { ++field; }
  void Box(NSButton*) { ++box; }
};

class KeyboardOnXvfb : public AppKitOnXvfb {
 protected:
  void TearDown() override {
    if (window_) {
      window_->close();
      window_->release();
    }
    if (presses_) presses_->release();
    AppKitOnXvfb::TearDown();
  }

  void MakeDialog(NSRect content) {
    presses_ = alloc<Presses>();
    window_ = MakeWindow(content);
    window_->setTitle(Text("Keys"));
  }

  template <class T>
  T* Add(T* view) {
    window_->contentView()->addSubview(view);
    view->release();
    return view;
  }
  NSTextField* AddField(NSRect frame, const char* text) {
    NSTextField* field = Add(alloc<NSTextField>()->initWithFrame(frame));
    field->setStringValue(Text(text));
    return field;
  }
  NSButton* AddButton(NSRect frame, const char* title, SEL action, const char* key = nullptr) {
    NSButton* button = Add(alloc<NSButton>()->initWithFrame(frame));
    button->setTitle(Text(title));
    button->setTarget(presses_);
    button->setAction(std::move(action));
    if (key) button->setKeyEquivalent(Text(key));
    return button;
  }
  void Show() {
    window_->makeKeyAndOrderFront(nullptr);
    Shown(window_);
  }
  void XClickView(NSView* view) {
    const NSRect frame = view->FrameInWindow();
    XClickAt(view->window(), NSMakePoint(NSMidX(frame), NSMidY(frame)));
  }
  bool Keys(NSResponder* responder) {
    return Until([&] { return window_->firstResponder() == responder; });
  }
  static std::string TextOf(NSControl* control) { return control->stringValue()->str(); }

  NSWindow* window_ = nullptr;
  Presses* presses_ = nullptr;
};

TEST_F(KeyboardOnXvfb, ReturnAndEnterInAFieldWithoutAnActionPressTheDefaultButtonAndEscapeTheCancelOne) {
  MakeDialog(NSMakeRect(200, 300, 380, 180));
  NSTextField* password = AddField(NSMakeRect(20, 130, 200, 22), "");
  NSTextField* search = AddField(NSMakeRect(20, 90, 200, 22), "");
  search->setTarget(presses_);
  search->setAction(selector(&Presses::Field));
  // Escape goes to the button titled Cancel where none has it for its key equivalent.
  AddButton(NSMakeRect(160, 12, 95, 28), "Cancel", selector(&Presses::Cancel));
  AddButton(NSMakeRect(265, 12, 95, 28), "OK", selector(&Presses::Ok), "\r");
  Show();

  XClickView(password);
  ASSERT_TRUE(Keys(password));
  XType("pw");
  XKey(XK_Return);
  ASSERT_TRUE(Until([&] { return presses_->ok == 1; })) << "Return in the field did not press OK";
  XKey(XK_KP_Enter);
  ASSERT_TRUE(Until([&] { return presses_->ok == 2; })) << "Enter in the field did not press OK";
  XKey(XK_Escape);
  ASSERT_TRUE(Until([&] { return presses_->cancel == 1; }));
  EXPECT_EQ(TextOf(password), "pw") << "the keys went on into the field";

  // A field with an action of its own sends it, and Return goes no further.
  XClickView(search);
  ASSERT_TRUE(Keys(search));
  XKey(XK_Return);
  ASSERT_TRUE(Until([&] { return presses_->field == 1; }));
  XKey(XK_Escape);  // arrives after the Return: by then the Return has done all it does
  ASSERT_TRUE(Until([&] { return presses_->cancel == 2; }));
  EXPECT_EQ(presses_->ok, 2);
}

TEST_F(KeyboardOnXvfb, AnEscapeKeyEquivalentOfItsOwnGoesBeforeAButtonTitledCancel) {
  MakeDialog(NSMakeRect(200, 300, 380, 120));
  AddField(NSMakeRect(20, 80, 200, 22), "");
  AddButton(NSMakeRect(50, 12, 95, 28), "Cancel", selector(&Presses::Cancel));
  AddButton(NSMakeRect(160, 12, 95, 28), "Stop", selector(&Presses::Box), "\033");
  Show();
  XKey(XK_Escape);
  ASSERT_TRUE(Until([&] { return presses_->box == 1; }));
  EXPECT_EQ(presses_->cancel, 0);
}

// The loop as AppKit makes it from the places: top to bottom, then left to right, whatever order the
// views were added in; views that cannot take the keys now are passed over; a field entered has its
// text selected, so that typing replaces it; a check box takes Space.
TEST_F(KeyboardOnXvfb, TabAndShiftTabWalkTheViewsByTheirPlacesAndAFieldEnteredHasItsTextSelected) {
  MakeDialog(NSMakeRect(200, 300, 440, 220));
  NSButton* ok = AddButton(NSMakeRect(320, 12, 95, 28), "OK", selector(&Presses::Ok), "\r");
  NSTextField* right = AddField(NSMakeRect(230, 170, 180, 22), "alpha");
  NSButton* box = AddButton(NSMakeRect(20, 130, 200, 22), "Modify", selector(&Presses::Box));
  box->setButtonType(NSSwitchButton);
  NSTextField* left = AddField(NSMakeRect(20, 170, 180, 22), "127.0.0.2");
  NSButton* cancel = AddButton(NSMakeRect(215, 12, 95, 28), "Cancel", selector(&Presses::Cancel));
  NSTextField* disabled = AddField(NSMakeRect(20, 95, 180, 22), "off");
  disabled->setEnabled(NO);
  NSTextField* hidden = AddField(NSMakeRect(20, 60, 180, 22), "hidden");
  hidden->setHidden(YES);
  NSTextField* label = AddField(NSMakeRect(230, 130, 180, 22), "a label");
  label->setEditable(NO);
  Show();

  XKey(XK_Tab);
  ASSERT_TRUE(Keys(left)) << "Tab from the window did not go to the top-left field";
  XKey(XK_9);
  ASSERT_TRUE(Until([&] { return TextOf(left) == "9"; })) << TextOf(left);
  const std::vector<NSResponder*> forward = {right, box, cancel, ok, left};
  for (NSResponder* next : forward) {
    XKey(XK_Tab);
    ASSERT_TRUE(Keys(next)) << "Tab went to " << (window_->firstResponder() ? window_->firstResponder()->className() : "-");
  }
  XKey(XK_Tab);
  ASSERT_TRUE(Keys(right));
  XKey(XK_b);
  ASSERT_TRUE(Until([&] { return TextOf(right) == "b"; })) << TextOf(right);
  for (NSResponder* previous : std::vector<NSResponder*>{left, ok, cancel, box}) {
    XKey(XK_Tab, XK_Shift_L);
    ASSERT_TRUE(Keys(previous));
  }
  XKey(XK_space);
  ASSERT_TRUE(Until([&] { return box->state() == NSOnState && presses_->box == 1; }));
  // The disabled field, shown again enabled, takes its place in the loop.
  disabled->setEnabled(YES);
  XKey(XK_Tab);
  ASSERT_TRUE(Keys(disabled));
  EXPECT_EQ(left->nextKeyView(), right);
  EXPECT_EQ(right->previousKeyView(), left);
  EXPECT_EQ(hidden->nextKeyView(), cancel);
  EXPECT_EQ(presses_->ok, 0);
  EXPECT_EQ(presses_->cancel, 0);

  // A loop the program gives stands.
  right->setNextKeyView(left);
  left->setNextKeyView(right);
  XClickView(right);
  ASSERT_TRUE(Keys(right));
  XKey(XK_Tab);
  ASSERT_TRUE(Keys(left));
  XKey(XK_Tab);
  ASSERT_TRUE(Keys(right));
}

TEST_F(KeyboardOnXvfb, TabReachesATabViewWhoseArrowsChangeItsPageAndThePageShownIsInTheLoop) {
  MakeDialog(NSMakeRect(200, 300, 420, 260));
  NSTabView* tabs = Add(alloc<NSTabView>()->initWithFrame(NSMakeRect(10, 50, 400, 200)));
  std::vector<NSTextField*> fields;
  for (const char* label : {"Basic", "Network"}) {
    NSTabViewItem* item = alloc<NSTabViewItem>()->initWithIdentifier(Text(label));
    item->setLabel(Text(label));
    NSView* page = alloc<NSView>()->initWithFrame(tabs->contentRect());
    NSTextField* field = alloc<NSTextField>()->initWithFrame(NSMakeRect(20, 100, 200, 22));
    field->setStringValue(Text(label));
    page->addSubview(field);
    fields.push_back(field);
    field->release();
    item->setView(page);
    page->release();
    tabs->addTabViewItem(item);
    item->release();
  }
  NSButton* ok = AddButton(NSMakeRect(310, 12, 95, 28), "OK", selector(&Presses::Ok), "\r");
  Show();

  XKey(XK_Tab);
  ASSERT_TRUE(Keys(tabs));
  XKey(XK_Right);
  ASSERT_TRUE(Until([&] { return tabs->selectedTabViewItem() == tabs->tabViewItemAtIndex(1); }));
  XKey(XK_Tab);
  ASSERT_TRUE(Keys(fields[1])) << "the page shown is not in the loop";
  XKey(XK_Tab);
  ASSERT_TRUE(Keys(ok));
  XKey(XK_Tab, XK_Shift_L);
  XKey(XK_Tab, XK_Shift_L);
  ASSERT_TRUE(Keys(tabs));
  XKey(XK_Left);
  ASSERT_TRUE(Until([&] { return tabs->selectedTabViewItem() == tabs->tabViewItemAtIndex(0); }));
  XKey(XK_Tab);
  ASSERT_TRUE(Keys(fields[0]));
  EXPECT_EQ(presses_->ok, 0);
}

// A combo box's list: as wide as the box; Down opens it at the next item, Return chooses it and the box
// keeps the keys; a click on another field then takes them. A click on a field while the list shows
// closes the list and takes the keys too.
TEST_F(KeyboardOnXvfb, AComboBoxsListIsUsedByKeysAndAClickOnAFieldAlwaysTakesTheKeys) {
  MakeDialog(NSMakeRect(200, 300, 380, 200));
  NSComboBox* combo = Add(alloc<NSComboBox>()->initWithFrame(NSMakeRect(20, 150, 180, 24)));
  for (const char* value : {"DHCP", "Static"}) combo->addItemWithObjectValue(Text(value));
  combo->selectItemAtIndex(0);
  // Below where the list shows.
  NSTextField* address = AddField(NSMakeRect(20, 60, 180, 22), "127.0.0.2");
  Show();

  // The list runs a loop of its own under the key that opened it: what is done in it is done as it shows.
  auto whileListShows = [&](std::function<void(NSWindow* list)> act) {
    WhenReady([&] { return NSMenu::ShownMenuWindow() && XViewable(NSMenu::ShownMenuWindow()->title()->str()); },
              [act] { act(NSMenu::ShownMenuWindow()); });
  };
  XKey(XK_Tab);
  ASSERT_TRUE(Keys(combo));
  CGFloat listWidth = 0;
  whileListShows([&](NSWindow* list) {
    listWidth = list->frame().size.width;
    XKey(XK_Return);
  });
  XKey(XK_Down);
  ASSERT_TRUE(Until([&] { return listWidth > 0 && NSMenu::ShownMenuWindow() == nullptr && TextOf(combo) == "Static"; }))
      << "Down and Return chose nothing";
  EXPECT_EQ(listWidth, combo->frame().size.width);
  EXPECT_EQ(combo->indexOfSelectedItem(), 1);
  EXPECT_EQ(window_->firstResponder(), combo) << "the choice took the keys from the box";
  XClickView(address);
  ASSERT_TRUE(Keys(address)) << "a click on the field after the choice did not take the keys";
  XType("9");
  ASSERT_TRUE(Until([&] { return TextOf(address) == "127.0.0.29"; })) << TextOf(address);
  EXPECT_EQ(TextOf(combo), "Static");

  // Up, Down and Escape in the list: nothing chosen.
  XClickAt(window_, NSMakePoint(60, 162));
  ASSERT_TRUE(Keys(combo));
  bool closed = false;
  whileListShows([&](NSWindow*) {
    XKey(XK_Down);
    XKey(XK_Escape);
    closed = true;
  });
  XKey(XK_Up);
  ASSERT_TRUE(Until([&] { return closed && NSMenu::ShownMenuWindow() == nullptr; }));
  EXPECT_EQ(TextOf(combo), "Static");
  EXPECT_EQ(window_->firstResponder(), combo);

  // The list opened by its arrow; a click on the field closes it and the field takes the keys.
  bool clicked = false;
  whileListShows([&](NSWindow*) {
    XClickView(address);
    clicked = true;
  });
  XClickAt(window_, NSMakePoint(20 + 180 - 8, 162));
  ASSERT_TRUE(Until([&] { return clicked && NSMenu::ShownMenuWindow() == nullptr; }));
  ASSERT_TRUE(Keys(address)) << "the click that closed the list did not reach the field";
  XType("1");
  ASSERT_TRUE(Until([&] { return TextOf(address) == "127.0.0.291"; })) << TextOf(address);
  EXPECT_EQ(TextOf(combo), "Static");
}

// Servers with their devices: Left collapses the selected server's row, Right expands it again.
class Tree : public NSObject, public NSOutlineViewDataSource {
 public:
  NSMutableArray* servers = nullptr;
  NSMutableArray* devices = nullptr;
  id outlineView_child_ofItem(NSOutlineView*, NSInteger index, id item) override {
    return (item ? devices : servers)->objectAtIndex(static_cast<NSUInteger>(index));
  }
  BOOL outlineView_isItemExpandable(NSOutlineView*, id item) override { return servers->indexOfObjectIdenticalTo(item) != NSNotFound; }
  NSInteger outlineView_numberOfChildrenOfItem(NSOutlineView*, id item) override {
    return static_cast<NSInteger>((item ? devices : servers)->count());
  }
  id outlineView_objectValueForTableColumn_byItem(NSOutlineView*, NSTableColumn*, id item) override { return item; }
};

TEST_F(KeyboardOnXvfb, AnOutlinesLeftArrowCollapsesTheSelectedRowAndRightExpandsIt) {
  MakeDialog(NSMakeRect(200, 300, 300, 200));
  auto* tree = alloc<Tree>();
  tree->servers = alloc<NSMutableArray>()->init();
  tree->devices = alloc<NSMutableArray>()->init();
  for (const char* name : {"127.0.0.2", "127.0.0.3"}) tree->servers->addObject(Text(name));
  for (const char* name : {"Printer", "Scanner"}) tree->devices->addObject(Text(name));
  NSScrollView* scroll = Add(alloc<NSScrollView>()->initWithFrame(NSMakeRect(0, 0, 300, 200)));
  NSOutlineView* outline = MakeOutlineIn(scroll, 250);
  outline->release();  // the scroll view holds it
  outline->setDataSource(tree);
  id first = tree->servers->objectAtIndex(0);
  outline->expandItem(first);
  Show();

  XClickAt(window_, outline->convertPoint_toView(NSMakePoint(100, NSMidY(outline->rectOfRow(0))), nullptr));
  ASSERT_TRUE(Until([&] { return outline->selectedRow() == 0; }));
  ASSERT_EQ(outline->numberOfRows(), 4);
  XKey(XK_Left);
  ASSERT_TRUE(Until([&] { return !outline->isItemExpanded(first); }));
  EXPECT_EQ(outline->numberOfRows(), 2);
  XKey(XK_Right);
  ASSERT_TRUE(Until([&] { return outline->isItemExpanded(first); }));
  EXPECT_EQ(outline->numberOfRows(), 4);
  EXPECT_EQ(outline->selectedRow(), 0);
  // On a row that does not expand the arrows change nothing; Down still moves.
  XKey(XK_Down);
  ASSERT_TRUE(Until([&] { return outline->selectedRow() == 1; }));
  XKey(XK_Left);
  XKey(XK_Down);
  ASSERT_TRUE(Until([&] { return outline->selectedRow() == 2; }));
  EXPECT_EQ(outline->numberOfRows(), 4);
  outline->setDataSource(nullptr);
  tree->servers->release();
  tree->devices->release();
  tree->release();
}

}  // namespace

// ---- the menu bar by keys

struct Chosen : NSObject {
  int about = 0, open = 0, save = 0, print = 0, undo = 0;
  void About(NSMenuItem*) { ++about; }
  void Open(NSMenuItem*) { ++open; }
  void Save(NSMenuItem*) { ++save; }
  void Print(NSMenuItem*) { ++print; }
  void Undo(NSMenuItem*) { ++undo; }
};

// A window with a field that has the keys, under a menu bar of three menus: "Keys" (About), "File"
// (Open, disabled; Save, Command-S; a separator; Print) and "Edit" (Undo).
class MenuBarKeysOnXvfb : public KeyboardOnXvfb {
 protected:
  void SetUp() override {
    KeyboardOnXvfb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    chosen_ = alloc<Chosen>();
    NSMenu* bar = alloc<NSMenu>()->initWithTitle(Text("Main"));
    auto submenu = [&](const char* title) {
      NSMenu* menu = alloc<NSMenu>()->initWithTitle(Text(title));
      bar->addItemWithTitle_action_keyEquivalent(Text(title), SEL(), Text(""))->setSubmenu(menu);
      menu->release();
      return menu;
    };
    auto item = [&](NSMenu* menu, const char* title, SEL action, const char* key = "") {
      NSMenuItem* made = menu->addItemWithTitle_action_keyEquivalent(Text(title), std::move(action), Text(key));
      made->setTarget(chosen_);
      return made;
    };
    item(submenu("Keys"), "About Keys", selector(&Chosen::About));
    NSMenu* file = submenu("File");
    file->setAutoenablesItems(NO);
    item(file, "Open", selector(&Chosen::Open))->setEnabled(NO);
    item(file, "Save", selector(&Chosen::Save), "s");
    file->addItem(NSMenuItem::separatorItem());
    item(file, "Print", selector(&Chosen::Print));
    item(submenu("Edit"), "Undo", selector(&Chosen::Undo));
    NSApp->setMainMenu(bar);
    bar->release();

    MakeDialog(NSMakeRect(200, 300, 300, 120));
    field_ = AddField(NSMakeRect(20, 60, 200, 22), "");
    Show();
    XClickView(field_);
    ASSERT_TRUE(Keys(field_));
  }

  void TearDown() override {
    if (chosen_) {
      NSApp->setMainMenu(nullptr);
      chosen_->release();
    }
    KeyboardOnXvfb::TearDown();
  }

  // The steps one after another as the loop turns, also inside the loops the menu bar and its menus run:
  // each acts once its condition holds. True when the last has acted; else the step that waited is said.
  ::testing::AssertionResult Walk(std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps) {
    struct Walking {
      std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps;
      size_t reached = 0;
      bool abandoned = false;  // the test has given up: what is still queued does nothing
    };
    auto walk = std::make_shared<Walking>();
    walk->steps = std::move(steps);
    auto take = std::make_shared<std::function<void(std::shared_ptr<Walking>)>>();
    *take = [take = std::weak_ptr(take)](std::shared_ptr<Walking> w) {
      if (w->reached == w->steps.size()) return;
      WhenReady([w] { return w->abandoned || w->steps[w->reached].first(); },
                [w, take] {
                  if (w->abandoned) return;
                  w->steps[w->reached].second();
                  ++w->reached;
                  if (auto next = take.lock()) (*next)(w);
                });
    };
    (*take)(walk);
    const bool done = Until([&] { return walk->reached == walk->steps.size(); });
    walk->abandoned = true;
    if (done) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step " << walk->reached << " waited in vain";
  }

  // The menu of that title shown on the X screen.
  bool MenuShown(const std::string& title) {
    NSWindow* menu = NSMenu::ShownMenuWindow();
    return menu && menu->title()->str() == title && XViewable(title);
  }
  // The keys on the bar, that title lit, no menu open.
  static bool BarLit(NSInteger title) { return NSMenu::MenuBarTitleLit() == title && !NSMenu::ShownMenuWindow(); }
  static bool KeysBack() { return NSMenu::MenuBarTitleLit() == -1 && !NSMenu::ShownMenuWindow(); }

  Chosen* chosen_ = nullptr;
  NSTextField* field_ = nullptr;
};

// Control-F2 lights the first title; Right the next; Down opens its menu with its first enabled item lit,
// Down goes past the separator, Return chooses; the keys are then back in the field.
TEST_F(MenuBarKeysOnXvfb, ControlF2PutsTheKeysOnTheBarWhoseArrowsOpenAMenuAndChooseAnItem) {
  XType("a");
  ASSERT_TRUE(Walk({
      {[&] { return TextOf(field_) == "a"; }, [&] { XKey(XK_F2, XK_Control_L); }},
      {[] { return BarLit(0); }, [&] { XKey(XK_Right); }},
      {[] { return BarLit(1); }, [&] { XKey(XK_Down); }},
      {[&] { return MenuShown("File"); },
       [&] {
         XKey(XK_Down);
         XKey(XK_Return);
       }},
      {[&] { return chosen_->print + chosen_->save > 0 && KeysBack(); }, [&] { XType("b"); }},
  }));
  EXPECT_EQ(chosen_->print, 1) << "Down did not go from Save past the separator to Print";
  EXPECT_EQ(chosen_->save + chosen_->open, 0);
  ASSERT_TRUE(Until([&] { return TextOf(field_) == "ab"; })) << "the keys did not go back to the field: " << TextOf(field_);
  EXPECT_EQ(window_->firstResponder(), field_);
}

// Left from the first title goes round to the last; Return opens its menu; Left in a menu opens the one
// before; Escape closes it and gives the keys back, nothing chosen. Escape on the bar does the same, and so
// does a click elsewhere, which goes on to the field.
TEST_F(MenuBarKeysOnXvfb, EscapeOrAClickElsewhereGivesTheKeysBackWithNothingChosen) {
  ASSERT_TRUE(Walk({
      {[] { return KeysBack(); }, [&] { XKey(XK_F2, XK_Control_L); }},
      {[] { return BarLit(0); }, [&] { XKey(XK_Left); }},
      {[] { return BarLit(2); }, [&] { XKey(XK_Return); }},
      {[&] { return MenuShown("Edit"); }, [&] { XKey(XK_Left); }},
      {[&] { return MenuShown("File") && NSMenu::MenuBarTitleLit() == 1; }, [&] { XKey(XK_Escape); }},
      {[] { return KeysBack(); }, [&] { XType("c"); }},
      {[&] { return TextOf(field_) == "c"; }, [&] { XKey(XK_F2, XK_Control_L); }},
      {[] { return BarLit(0); }, [&] { XKey(XK_Escape); }},
      {[] { return KeysBack(); }, [&] { XType("d"); }},
      {[&] { return TextOf(field_) == "cd"; }, [&] { XKey(XK_F2, XK_Control_L); }},
      {[] { return BarLit(0); }, [&] { XClickAt(window_, NSMakePoint(150, 71)); }},
      {[] { return KeysBack(); }, [&] { XType("e"); }},
  }));
  ASSERT_TRUE(Until([&] { return TextOf(field_) == "cde"; })) << TextOf(field_);
  EXPECT_EQ(chosen_->about + chosen_->open + chosen_->save + chosen_->print + chosen_->undo, 0);
}

// An item's key equivalent chooses it with the keys on the bar or in one of its menus, as without them.
TEST_F(MenuBarKeysOnXvfb, KeyEquivalentsChooseTheirItemsWithTheKeysOnTheBar) {
  ASSERT_TRUE(Walk({
      {[] { return KeysBack(); }, [&] { XKey(XK_s, XK_Control_L); }},
      {[&] { return chosen_->save == 1; }, [&] { XKey(XK_F2, XK_Control_L); }},
      {[] { return BarLit(0); }, [&] { XKey(XK_s, XK_Control_L); }},
      {[&] { return chosen_->save == 2 && KeysBack(); }, [&] { XKey(XK_F2, XK_Control_L); }},
      {[] { return BarLit(0); }, [&] { XKey(XK_Down); }},
      {[&] { return MenuShown("Keys"); }, [&] { XKey(XK_s, XK_Control_L); }},
      {[&] { return chosen_->save == 3 && KeysBack(); }, [] {}},
  }));
  EXPECT_EQ(chosen_->about, 0);
  EXPECT_EQ(TextOf(field_), "") << "the key went into the field too";
}
