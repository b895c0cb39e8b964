// Menus: items, pop-up menus tracked on the main run loop, the menu bar at the top of the screen, and
// the controls that open a list (combo boxes); tab views.
#include <algorithm>
#include <cmath>

#include "appkit_internal.h"
#include "gui/desktop.h"

namespace draw = tavrin::draw;
using namespace appkit::detail;

namespace {

constexpr CGFloat kItemHeight = 20, kSeparatorHeight = 9, kMenuMinWidth = 120;

NSWindow* g_shownMenu = nullptr;

// The window of a pop-up menu: its items top to bottom, the one under the pointer highlighted. It keeps
// the pointer while it shows; a press outside it dismisses it, a release over an enabled item chooses.
class MenuWindow : public NSWindow {
 public:
  NSMenu* menu = nullptr;  // retained
  NSMenuItem* chosen = nullptr;
  bool done = false;
  NSInteger hover = -1;
  // A press outside that closed it, to go on to where it was made (a combo box's list): its kind and
  // where it was on the screen.
  bool passesPressOn = false;
  NSEventType pressOutside = NSApplicationDefined;
  NSPoint pressAt{};
  // A menu of the menu bar: Left and Right close it for the next title's (`barStep`), and a key with
  // Command closes it for the key equivalent (`equivalent`, retained).
  bool alongBar = false;
  int barStep = 0;
  NSEvent* equivalent = nullptr;

  std::string Role() const override { return "menu"; }

  CGFloat ItemTop(NSInteger index) const {
    CGFloat y = 4;
    for (NSInteger i = 0; i < index; ++i) y += menu->itemAtIndex(i)->isSeparatorItem() ? kSeparatorHeight : kItemHeight;
    return y;
  }

  // The item under a point of the window (its own coordinates), or -1.
  NSInteger ItemAt(NSPoint at) const {
    const CGFloat fromTop = frame().size.height - at.y;
    if (at.x < 0 || at.x >= frame().size.width) return -1;
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      const CGFloat top = ItemTop(i), height = menu->itemAtIndex(i)->isSeparatorItem() ? kSeparatorHeight : kItemHeight;
      if (fromTop >= top && fromTop < top + height) return i;
    }
    return -1;
  }

  // The next (previous) item that can be chosen lit, from the one lit (from the end when none is).
  void Step(int by) {
    const NSInteger count = menu->numberOfItems();
    NSInteger at = hover >= 0 ? hover : by > 0 ? -1 : count;
    for (at += by; at >= 0 && at < count; at += by) {
      NSMenuItem* item = menu->itemAtIndex(at);
      if (!item->isSeparatorItem() && menu->ItemEnabled(item)) {
        SetHover(at);
        return;
      }
    }
  }

  void SetHover(NSInteger index) {
    if (index >= 0) {
      NSMenuItem* item = menu->itemAtIndex(index);
      if (item->isSeparatorItem() || !menu->ItemEnabled(item)) index = -1;
    }
    if (index == hover) return;
    hover = index;
    setViewsNeedDisplay(YES);
  }

  void sendEvent(NSEvent* event) override {
    const NSPoint at = event->locationInWindow();
    const bool inside = NSPointInRect(at, NSMakeRect(0, 0, frame().size.width, frame().size.height));
    switch (event->type()) {
      case NSLeftMouseDown:
      case NSRightMouseDown:
        if (inside) break;
        done = true;
        if (passesPressOn) {
          pressOutside = event->type();
          pressAt = convertBaseToScreen(at);
        }
        break;
      case NSLeftMouseUp:
      case NSRightMouseUp: {
        const NSInteger index = inside ? ItemAt(at) : -1;
        if (index < 0) break;
        NSMenuItem* item = menu->itemAtIndex(index);
        if (item->isSeparatorItem() || !menu->ItemEnabled(item)) break;
        chosen = item;
        done = true;
        break;
      }
      case NSMouseMoved:
      case NSLeftMouseDragged:
      case NSRightMouseDragged:
        SetHover(inside ? ItemAt(at) : -1);
        break;
      case NSKeyDown: {
        const std::string key = event->characters() ? event->characters()->str() : "";
        if (alongBar && (event->modifierFlags() & NSCommandKeyMask)) {
          equivalent = static_cast<NSEvent*>(event->retain());
          done = true;
          break;
        }
        if (alongBar && (key == draw::Utf8Of(NSLeftArrowFunctionKey) || key == draw::Utf8Of(NSRightArrowFunctionKey))) {
          barStep = key == draw::Utf8Of(NSLeftArrowFunctionKey) ? -1 : 1;
          done = true;
          break;
        }
        if (key == std::string(1, kNSEscapeCharacter)) done = true;
        if (key == std::string(1, kNSReturnCharacter) && hover >= 0) {
          chosen = menu->itemAtIndex(hover);
          done = true;
        }
        if (key == draw::Utf8Of(NSDownArrowFunctionKey)) Step(1);
        if (key == draw::Utf8Of(NSUpArrowFunctionKey)) Step(-1);
        break;
      }
      default:
        break;
    }
  }

 protected:
  void dealloc() override {
    if (menu) menu->release();
    if (equivalent) equivalent->release();
    NSWindow::dealloc();
  }
};

// What a menu shows at the right of an item for its key equivalent: Command's sign and the key (Shift's
// sign before them for an upper-case one); empty for none.
std::string KeyEquivalentText(NSMenuItem* item) {
  const std::string key = item->keyEquivalent() ? item->keyEquivalent()->str() : "";
  if (key.size() != 1 || static_cast<unsigned char>(key[0]) <= 0x20) return {};
  const char c = key[0];
  const bool shifted = c >= 'A' && c <= 'Z';
  return std::string(shifted ? "\xE2\x87\xA7" : "") + "\xE2\x8C\x98" +
         static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

constexpr CGFloat kKeyEquivalentGap = 24;  // between an item's title and its key equivalent

class MenuContent : public NSView {
 public:
  MenuWindow* owner = nullptr;
  BOOL isFlipped() const override { return YES; }
  void drawRect(NSRect) override {
    PaintRect(bounds(), Argb(0xF6, 0xF6, 0xF6));
    NSFrameRect(bounds());
    NSMenu* menu = owner->menu;
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      NSMenuItem* item = menu->itemAtIndex(i);
      const CGFloat top = owner->ItemTop(i);
      if (item->isSeparatorItem()) {
        PaintRect(NSMakeRect(8, top + 4, bounds().size.width - 16, 1), Argb(0xB0, 0xB0, 0xB0));
        continue;
      }
      const bool enabled = menu->ItemEnabled(item), lit = i == owner->hover;
      const NSRect row = NSMakeRect(4, top, bounds().size.width - 8, kItemHeight);
      if (lit) {
        Current()->fill = kSelectionColour;
        NSBezierPath::bezierPathWithRoundedRect_xRadius_yRadius(row, 4, 4)->fill();
      }
      const uint32_t text = !enabled ? Argb(0xA0, 0xA0, 0xA0) : lit ? Argb(0xFF, 0xFF, 0xFF) : Argb(0, 0, 0);
      if (item->state() == NSOnState) TextInRect("\xE2\x9C\x93", *SystemFont(13), NSMakeRect(6, top, 14, kItemHeight), text);
      if (NSImage* image = item->image())
        image->drawInRect_fromRect_operation_fraction(NSMakeRect(22, top + 2, 16, 16), NSZeroRect, NSCompositeSourceOver,
                                                      enabled ? 1 : 0.4f);
      const std::string equivalent = KeyEquivalentText(item);
      const CGFloat equivalentWidth = equivalent.empty() ? 0 : static_cast<CGFloat>(SystemFont(13)->Measure(equivalent));
      const CGFloat titleWidth = row.size.width - 40 - (equivalent.empty() ? 0 : equivalentWidth + kKeyEquivalentGap);
      TextInRect(item->title() ? item->title()->str() : "", *SystemFont(13), NSMakeRect(42, top, titleWidth, kItemHeight), text);
      if (!equivalent.empty())
        TextInRect(equivalent, *SystemFont(13), NSMakeRect(NSMaxX(row) - 10 - equivalentWidth - 2, top, equivalentWidth + 2, kItemHeight),
                   text, Align::kRight);
    }
  }
};

NSSize MenuSize(NSMenu* menu, CGFloat minWidth) {
  CGFloat width = std::max(kMenuMinWidth, minWidth), height = 8;
  for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
    NSMenuItem* item = menu->itemAtIndex(i);
    height += item->isSeparatorItem() ? kSeparatorHeight : kItemHeight;
    const std::string title = item->title() ? item->title()->str() : "", equivalent = KeyEquivalentText(item);
    const CGFloat equivalentWidth = equivalent.empty() ? 0 : SystemFont(13)->Measure(equivalent) + kKeyEquivalentGap;
    width = std::max(width, static_cast<CGFloat>(SystemFont(13)->Measure(title) + 64 + equivalentWidth));
  }
  return NSMakeSize(width, height);
}

// How a menu shows: at least this wide, the item lit at first (-1: none; or its first enabled one), whether
// a press outside that closes it goes on to where it was made, and whether it is one of the menu bar's.
struct MenuLook {
  CGFloat minWidth = 0;
  NSInteger lit = -1;
  bool firstLit = false;
  bool passesPressOn = false;
  bool alongBar = false;
};

// How a menu of the menu bar closed besides a choice: the arrow that went on to the next title's (-1,
// 1; 0: none), the key with Command pressed in it (autoreleased; null: none).
struct MenuEnd {
  int barStep = 0;
  NSEvent* equivalent = nullptr;
};

// Our window shown at a point of the screen, the topmost (null where none is).
NSWindow* WindowAt(NSPoint screen, NSWindow* except) {
  for (tavrin::gui::SurfaceId id : tavrin::gui::TheDesktop().Stack())  // top first
    if (NSWindow* window = WindowOfSurface(id);
        window && window != except && window->isVisible() && NSPointInRect(screen, window->frame()))
      return window;
  return nullptr;
}

// Shows the menu with its top-left at a screen point and tracks it; the item chosen, or null.
NSMenuItem* TrackMenu(NSMenu* menu, NSPoint topLeft, const MenuLook& look = {}, MenuEnd* end = nullptr) {
  const NSSize size = MenuSize(menu, look.minWidth);
  const NSRect screen = NSScreen::mainScreen()->frame();
  // Kept on the screen: moved left or up where it would leave it.
  const CGFloat x = std::clamp<CGFloat>(topLeft.x, 0, std::max<CGFloat>(0, NSMaxX(screen) - size.width));
  const CGFloat top = std::clamp<CGFloat>(topLeft.y, size.height, NSMaxY(screen));
  auto* window = static_cast<MenuWindow*>(alloc<MenuWindow>()->initWithContentRect_styleMask_backing_defer(
      NSMakeRect(x, top - size.height, size.width, size.height), NSBorderlessWindowMask, NSBackingStoreBuffered, NO));
  window->setReleasedWhenClosed(NO);
  window->menu = static_cast<NSMenu*>(menu->retain());
  window->setTitle(menu->title()->length() ? menu->title() : NSString::stringWithUTF8String("Menu"));
  window->setLevel(NSPopUpMenuWindowLevel);
  window->setAcceptsMouseMovedEvents(YES);
  auto* content = static_cast<MenuContent*>(alloc<MenuContent>()->initWithFrame(NSMakeRect(0, 0, size.width, size.height)));
  content->owner = window;
  window->setContentView(content);
  content->release();
  window->passesPressOn = look.passesPressOn;
  window->alongBar = look.alongBar;
  if (look.firstLit) window->Step(1);
  else window->SetHover(look.lit);
  window->orderFront(nullptr);
  NSWindow* outer = g_shownMenu;
  const uint64_t outerCapture = MenuCapture();
  g_shownMenu = window;
  SetMenuCapture(window->SurfaceId());
  while (!window->done) TurnMainLoop(3600);
  SetMenuCapture(outerCapture);
  g_shownMenu = outer;
  NSMenuItem* chosen = window->chosen;
  if (chosen) chosen->retain();
  if (end) {
    end->barStep = window->barStep;
    end->equivalent = window->equivalent ? static_cast<NSEvent*>(window->equivalent->retain()->autorelease()) : nullptr;
  }
  window->orderOut(nullptr);
  // The press that closed it goes on to the window it was made on, as if no list had been there.
  if (window->pressOutside != NSApplicationDefined)
    if (NSWindow* under = WindowAt(window->pressAt, window))
      NSApp->sendEvent(NSEvent::Make(window->pressOutside, under->convertScreenToBase(window->pressAt), under));
  window->release();
  return chosen ? static_cast<NSMenuItem*>(chosen->autorelease()) : nullptr;
}

void SendItemAction(NSMenuItem* item) {
  if (!item) return;
  if (NSMenu* sub = item->submenu(); sub && !item->action()) return;
  item->action().Send(item->target(), item);
}

}  // namespace

// ---- NSMenuItem

NSMenuItem* NSMenuItem::separatorItem() {
  NSMenuItem* item = alloc<NSMenuItem>()->initWithTitle_action_keyEquivalent(nullptr, SEL(), nullptr);
  item->separator_ = true;
  item->enabled_ = false;
  return static_cast<NSMenuItem*>(item->autorelease());
}

NSMenuItem* NSMenuItem::initWithTitle_action_keyEquivalent(NSString* title, SEL action, NSString* key) {
  title_ = Copy(title);
  action_ = std::move(action);
  keyEquivalent_ = Copy(key);
  return this;
}

namespace {

// The menu bar shows the application menu's titles as they are now.
void ShowChange(NSMenu* menu) {
  if (menu && NSApp && NSApp->mainMenu() == menu) ShowMenuBar(menu);
}

}  // namespace

void NSMenuItem::setKeyEquivalent(NSString* key) {
  NSString* copy = Copy(key);
  if (keyEquivalent_) keyEquivalent_->release();
  keyEquivalent_ = copy;
}

void NSMenuItem::setTitle(NSString* title) {
  NSString* copy = Copy(title);
  title_->release();
  title_ = copy;
  ShowChange(menu_);
}

void NSMenuItem::setTitleWithMnemonic(NSString* title) {
  std::string text = title ? title->str() : "";
  std::erase(text, '&');
  setTitle(NSString::stringWithStd(text));
}

void NSMenuItem::setImage(NSImage* image) { Assign(image_, image); }

void NSMenuItem::setSubmenu(NSMenu* menu) {
  Assign(submenu_, menu);
  ShowChange(menu_);
}

void NSMenuItem::dealloc() {
  if (title_) title_->release();
  if (image_) image_->release();
  if (submenu_) submenu_->release();
  if (keyEquivalent_) keyEquivalent_->release();
  NSObject::dealloc();
}

// ---- NSMenu

NSMenu* NSMenu::initWithTitle(NSString* title) {
  title_ = Copy(title);
  return this;
}

void NSMenu::dealloc() {
  for (NSMenuItem* item : items_) {
    item->SetMenu(nullptr);
    item->release();
  }
  items_.clear();
  if (title_) title_->release();
  NSObject::dealloc();
}

void NSMenu::addItem(NSMenuItem* item) { insertItem_atIndex(item, numberOfItems()); }

NSMenuItem* NSMenu::addItemWithTitle_action_keyEquivalent(NSString* title, SEL action, NSString* key) {
  NSMenuItem* item = alloc<NSMenuItem>()->initWithTitle_action_keyEquivalent(title, std::move(action), key);
  addItem(item);
  item->release();
  return item;
}

void NSMenu::insertItem_atIndex(NSMenuItem* item, NSInteger index) {
  if (!item) throw NSException("NSInvalidArgumentException", "null menu item");
  if (index < 0 || index > numberOfItems()) throw NSException("NSRangeException", "menu index out of range");
  item->retain();
  item->SetMenu(this);
  items_.insert(items_.begin() + index, item);
  ShowChange(this);
}

void NSMenu::removeItem(NSMenuItem* item) {
  const NSInteger at = indexOfItem(item);
  if (at >= 0) removeItemAtIndex(at);
}

void NSMenu::removeItemAtIndex(NSInteger index) {
  if (index < 0 || index >= numberOfItems()) throw NSException("NSRangeException", "menu index out of range");
  NSMenuItem* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  item->SetMenu(nullptr);
  item->release();
  ShowChange(this);
}

NSArray* NSMenu::itemArray() {
  NSMutableArray* list = NSMutableArray::array();
  for (NSMenuItem* item : items_) list->addObject(item);
  return list;
}

NSMenuItem* NSMenu::itemAtIndex(NSInteger index) const {
  if (index < 0 || index >= numberOfItems()) throw NSException("NSRangeException", "menu index out of range");
  return items_[static_cast<size_t>(index)];
}

NSMenuItem* NSMenu::itemWithTag(NSInteger tag) const {
  for (NSMenuItem* item : items_)
    if (item->tag() == tag) return item;
  return nullptr;
}

NSMenuItem* NSMenu::itemWithTitle(NSString* title) const {
  for (NSMenuItem* item : items_)
    if (title && item->title()->isEqualToString(title)) return item;
  return nullptr;
}

NSInteger NSMenu::indexOfItem(NSMenuItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) return static_cast<NSInteger>(i);
  return -1;
}

bool NSMenu::ItemEnabled(NSMenuItem* item) const {
  if (!item || item->isSeparatorItem()) return false;
  if (!autoenables_) return item->isEnabled();
  if (item->submenu()) return true;
  if (!item->action() || !item->target()) return false;
  if (auto* validator = dynamic_cast<NSMenuValidation*>(item->target())) return validator->validateMenuItem(item);
  return true;
}

BOOL NSMenu::performKeyEquivalent(NSEvent* event) {
  NSString* key = event ? event->charactersIgnoringModifiers() : nullptr;
  if (!key || !key->length()) return NO;
  for (NSMenuItem* item : items_) {
    if (NSMenu* sub = item->submenu()) {
      if (sub->performKeyEquivalent(event)) return YES;
      continue;
    }
    if (!item->keyEquivalent() || !item->keyEquivalent()->isEqualToString(key)) continue;
    if (ItemEnabled(item)) {
      item->retain();
      SendItemAction(item);
      item->release();
    }
    return YES;
  }
  return NO;
}

void NSMenu::popUpContextMenu_withEvent_forView(NSMenu* menu, NSEvent* event, NSView* view) {
  if (!menu || !event) return;
  NSWindow* window = event->window() ? event->window() : view ? view->window() : nullptr;
  if (!window) return;
  // Just right of and under the pointer, so that the releasing button chooses nothing.
  NSPoint at = window->convertBaseToScreen(event->locationInWindow());
  at.x += 1;
  at.y -= 1;
  menu->retain();
  if (view) view->retain();
  SendItemAction(TrackMenu(menu, at));
  if (view) view->release();
  menu->release();
}

NSWindow* NSMenu::ShownMenuWindow() { return g_shownMenu; }

// ---- the menu bar

namespace {

// The bar along the top of the screen: the application menu's submenus by title. The title whose menu is
// open, or that the keys are on, shows lit.
class MenuBarView : public NSView {
 public:
  NSMenu* menu = nullptr;  // the application's: not retained (NSApplication holds it)
  NSInteger lit = -1;
  CGFloat TitleX(NSInteger index) const {
    CGFloat x = 14;
    for (NSInteger i = 0; i < index; ++i) x += Width(i);
    return x;
  }
  CGFloat Width(NSInteger index) const {
    return static_cast<CGFloat>(SystemFont(13, index == 0)->Measure(Title(index)) + 20);
  }
  std::string Title(NSInteger index) const {
    NSMenuItem* item = menu->itemAtIndex(index);
    NSString* title = item->submenu() && item->submenu()->title()->length() ? item->submenu()->title() : item->title();
    return title ? title->str() : std::string();
  }
  void Light(NSInteger index) {
    if (index == lit) return;
    lit = index;
    setNeedsDisplay(YES);
  }
  void drawRect(NSRect) override {
    PaintRect(bounds(), Argb(0xF0, 0xF0, 0xF0));
    PaintRect(NSMakeRect(0, 0, bounds().size.width, 1), Argb(0xB8, 0xB8, 0xB8));
    if (!menu) return;
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      if (i == lit) {
        Current()->fill = kSelectionColour;
        NSBezierPath::bezierPathWithRoundedRect_xRadius_yRadius(NSMakeRect(TitleX(i) + 4, 2, Width(i) - 8, bounds().size.height - 3), 4, 4)
            ->fill();
      }
      TextInRect(Title(i), *SystemFont(13, i == 0), NSMakeRect(TitleX(i) + 10, 1, Width(i) - 10, bounds().size.height - 1),
                 i == lit ? Argb(0xFF, 0xFF, 0xFF) : Argb(0, 0, 0));
    }
  }

  // Opens the menu of the title at `index` under it (its first enabled item lit when opened by keys);
  // Left and Right in it go on to the next title's. The item chosen (null: none); a key with Command
  // pressed in it lands in `equivalent`.
  NSMenuItem* Open(NSInteger index, bool byKeys, NSEvent** equivalent) {
    NSMenu* held = static_cast<NSMenu*>(menu->retain());
    NSMenuItem* chosen = nullptr;
    while (menu == held && index >= 0 && index < held->numberOfItems()) {
      NSMenuItem* title = held->itemAtIndex(index);
      NSMenu* sub = title->submenu();
      if (!sub) {
        chosen = title;
        break;
      }
      Light(index);
      MenuLook look;
      look.firstLit = byKeys;
      look.alongBar = true;
      MenuEnd end;
      chosen = TrackMenu(sub, NSMakePoint(TitleX(index), window()->frame().origin.y), look, &end);
      if (!end.barStep) {
        *equivalent = end.equivalent;
        break;
      }
      index = (index + end.barStep + held->numberOfItems()) % held->numberOfItems();
      byKeys = true;
    }
    Light(-1);
    held->release();
    return chosen;
  }

  void mouseDown(NSEvent* event) override {
    if (!menu) return;
    const NSPoint at = convertPoint_fromView(event->locationInWindow(), nullptr);
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
      if (at.x < TitleX(i) || at.x >= TitleX(i) + Width(i)) continue;
      NSEvent* equivalent = nullptr;
      NSMenuItem* chosen = Open(i, false, &equivalent);
      Finish(chosen, equivalent);
      return;
    }
  }

  // What the menus left to do once they have closed: the item's action, or the key equivalent.
  static void Finish(NSMenuItem* chosen, NSEvent* equivalent) {
    if (chosen) SendItemAction(chosen);
    else if (equivalent && NSApp && NSApp->mainMenu()) NSApp->mainMenu()->performKeyEquivalent(equivalent);
  }
};

// The bar's window. While the keys are on it (Control-F2), Left and Right light the next title, Down,
// Return and Space open its menu, Escape gives the keys back, and so does a press elsewhere, which goes
// on to where it was made.
class MenuBarWindow : public NSWindow {
 public:
  bool keys = false, done = false;
  NSMenuItem* chosen = nullptr;
  NSEvent* equivalent = nullptr;  // retained while the keys are on the bar
  NSEventType pressOutside = NSApplicationDefined;
  NSPoint pressAt{};

  MenuBarView* Bar() const { return static_cast<MenuBarView*>(contentView()); }

  void sendEvent(NSEvent* event) override {
    if (!keys) {
      NSWindow::sendEvent(event);
      return;
    }
    MenuBarView* bar = Bar();
    switch (event->type()) {
      case NSLeftMouseDown:
      case NSRightMouseDown:
        done = true;
        pressOutside = event->type();
        pressAt = convertBaseToScreen(event->locationInWindow());
        break;
      case NSKeyDown: {
        const std::string key = event->characters() ? event->characters()->str() : "";
        const NSInteger count = bar->menu ? bar->menu->numberOfItems() : 0;
        if (event->modifierFlags() & NSCommandKeyMask) {
          equivalent = static_cast<NSEvent*>(event->retain());
          done = true;
        } else if (key == std::string(1, kNSEscapeCharacter) || count == 0) {
          done = true;
        } else if (key == draw::Utf8Of(NSLeftArrowFunctionKey) || key == draw::Utf8Of(NSRightArrowFunctionKey)) {
          const NSInteger by = key == draw::Utf8Of(NSLeftArrowFunctionKey) ? -1 : 1;
          bar->Light((std::max<NSInteger>(bar->lit, 0) + by + count) % count);
        } else if (key == draw::Utf8Of(NSDownArrowFunctionKey) || key == std::string(1, kNSReturnCharacter) || key == " ") {
          NSEvent* pressed = nullptr;
          chosen = bar->Open(std::clamp<NSInteger>(bar->lit, 0, count - 1), true, &pressed);
          if (chosen) chosen->retain();
          if (pressed) equivalent = static_cast<NSEvent*>(pressed->retain());
          done = true;
        }
        break;
      }
      default:
        break;
    }
  }

  void TakeKeys() {
    MenuBarView* bar = Bar();
    if (keys || !bar->menu || bar->menu->numberOfItems() == 0 || !isVisible()) return;
    NSMenu* held = static_cast<NSMenu*>(bar->menu->retain());
    retain();
    keys = true;
    done = false;
    pressOutside = NSApplicationDefined;
    bar->Light(0);
    const uint64_t outerCapture = MenuCapture();
    SetMenuCapture(SurfaceId());
    // Until the keys leave it, or the application's menu changes or goes.
    while (!done && bar->menu == held && isVisible()) TurnMainLoop(3600);
    SetMenuCapture(outerCapture);
    keys = false;
    bar->Light(-1);
    NSMenuItem* item = chosen ? static_cast<NSMenuItem*>(chosen->autorelease()) : nullptr;
    NSEvent* pressed = equivalent ? static_cast<NSEvent*>(equivalent->autorelease()) : nullptr;
    chosen = nullptr;
    equivalent = nullptr;
    if (pressOutside != NSApplicationDefined)
      if (NSWindow* under = WindowAt(pressAt, nullptr))
        NSApp->sendEvent(NSEvent::Make(pressOutside, under->convertScreenToBase(pressAt), under));
    MenuBarView::Finish(item, pressed);
    held->release();
    release();
  }

 protected:
  void dealloc() override {
    if (chosen) chosen->release();
    if (equivalent) equivalent->release();
    NSWindow::dealloc();
  }
};

MenuBarWindow* g_menuBar = nullptr;

}  // namespace

namespace appkit::detail {

void ShowMenuBar(NSMenu* menu) {
  if (!menu) {
    if (g_menuBar) g_menuBar->orderOut(nullptr);
    return;
  }
  const NSRect screen = NSScreen::mainScreen()->frame();
  if (!g_menuBar) {
    g_menuBar = static_cast<MenuBarWindow*>(alloc<MenuBarWindow>()->initWithContentRect_styleMask_backing_defer(
        NSMakeRect(0, NSMaxY(screen) - kNSMenuBarHeight, screen.size.width, kNSMenuBarHeight), NSBorderlessWindowMask,
        NSBackingStoreBuffered, NO));
    g_menuBar->setReleasedWhenClosed(NO);
    g_menuBar->setLevel(NSMainMenuWindowLevel);
    g_menuBar->setTitle(NSString::stringWithUTF8String("Menu Bar"));
    g_menuBar->setContentView(alloc<MenuBarView>()->initWithFrame(NSMakeRect(0, 0, screen.size.width, kNSMenuBarHeight)));
    g_menuBar->contentView()->release();
  }
  // Along the top of the screen as it is now (the display's, once one shows it).
  const NSRect along = NSMakeRect(0, NSMaxY(screen) - kNSMenuBarHeight, screen.size.width, kNSMenuBarHeight);
  if (!NSEqualRects(g_menuBar->frame(), along)) {
    g_menuBar->setFrame_display(along, NO);
    g_menuBar->contentView()->setFrame(NSMakeRect(0, 0, along.size.width, kNSMenuBarHeight));
  }
  static_cast<MenuBarView*>(g_menuBar->contentView())->menu = menu;
  g_menuBar->setViewsNeedDisplay(YES);
  g_menuBar->orderFront(nullptr);
}

}  // namespace appkit::detail

NSInteger NSMenu::MenuBarTitleLit() { return g_menuBar ? g_menuBar->Bar()->lit : -1; }

namespace appkit::detail {

void MenuBarTakeKeys() {
  if (g_menuBar) g_menuBar->TakeKeys();
}

}  // namespace appkit::detail

// ---- NSComboBox

void NSComboBox::dealloc() {
  if (values_) values_->release();
  NSTextField::dealloc();
}

void NSComboBox::addItemWithObjectValue(id value) {
  if (!values_) values_ = alloc<NSMutableArray>()->init();
  values_->addObject(value);
}

void NSComboBox::addItemsWithObjectValues(NSArray* values) {
  for (NSUInteger i = 0; values && i < values->count(); ++i) addItemWithObjectValue(values->objectAtIndex(i));
}

void NSComboBox::removeAllItems() {
  if (values_) values_->removeAllObjects();
  selected_ = -1;
}

NSInteger NSComboBox::numberOfItems() const { return values_ ? static_cast<NSInteger>(values_->count()) : 0; }

id NSComboBox::itemObjectValueAtIndex(NSInteger index) const {
  if (index < 0 || index >= numberOfItems()) throw NSException("NSRangeException", "combo box index out of range");
  return values_->objectAtIndex(static_cast<NSUInteger>(index));
}

void NSComboBox::selectItemAtIndex(NSInteger index) {
  if (index < -1 || index >= numberOfItems()) return;
  selected_ = index;
  if (index >= 0) {
    id value = itemObjectValueAtIndex(index);
    auto* text = dynamic_cast<NSString*>(value);
    setStringValue(text ? text : value->description());
  }
}

id NSComboBox::objectValueOfSelectedItem() const { return selected_ >= 0 ? itemObjectValueAtIndex(selected_) : nullptr; }

void NSComboBox::Choose(NSMenuItem* item) {
  selectItemAtIndex(item->tag());
  sendAction_to(action(), target());
}

void NSComboBox::drawRect(NSRect dirty) {
  NSTextField::drawRect(dirty);
  // The arrow button at the right end.
  const NSRect button = NSMakeRect(bounds().size.width - 18, 0, 18, bounds().size.height);
  PaintRect(button, isEnabled() ? kSelectionColour : kDisabledControlBorder);
  NSBezierPath* arrow = NSBezierPath::bezierPath();
  const NSPoint c = NSMakePoint(NSMidX(button), NSMidY(button));
  arrow->moveToPoint(NSMakePoint(c.x - 4, c.y + 2));
  arrow->lineToPoint(NSMakePoint(c.x + 4, c.y + 2));
  arrow->lineToPoint(NSMakePoint(c.x, c.y - 3));
  arrow->closePath();
  Current()->fill = Argb(0xFF, 0xFF, 0xFF);
  arrow->fill();
}

void NSComboBox::mouseDown(NSEvent* event) {
  const NSPoint at = convertPoint_fromView(event->locationInWindow(), nullptr);
  if (at.x < bounds().size.width - 18 || !isEnabled()) {
    NSTextField::mouseDown(event);
    return;
  }
  PopUpList(selected_);
}

void NSComboBox::keyDown(NSEvent* event) {
  const std::string key = event->characters() ? event->characters()->str() : "";
  const bool down = key == draw::Utf8Of(NSDownArrowFunctionKey), up = key == draw::Utf8Of(NSUpArrowFunctionKey);
  if (!(down || up) || !currentEditor() || !isEnabled() || numberOfItems() == 0 ||
      (event->modifierFlags() & NSCommandKeyMask)) {
    NSTextField::keyDown(event);
    return;
  }
  const NSInteger last = numberOfItems() - 1;
  PopUpList(selected_ < 0 ? (down ? 0 : last) : std::clamp<NSInteger>(selected_ + (down ? 1 : -1), 0, last));
}

void NSComboBox::PopUpList(NSInteger lit) {
  NSMenu* list = alloc<NSMenu>()->init();
  list->setAutoenablesItems(NO);
  for (NSInteger i = 0; i < numberOfItems(); ++i) {
    id value = itemObjectValueAtIndex(i);
    auto* text = dynamic_cast<NSString*>(value);
    NSMenuItem* item = list->addItemWithTitle_action_keyEquivalent(text ? text : value->description(),
                                                                   selector(&NSComboBox::Choose), nullptr);
    item->setTarget(this);
    item->setTag(i);
    if (i == selected_) item->setState(NSOnState);
  }
  // Under the field, as wide as it.
  const NSRect inWindow = FrameInWindow();
  retain();
  MenuLook look;
  look.minWidth = inWindow.size.width;
  look.lit = lit;
  look.passesPressOn = true;
  SendItemAction(TrackMenu(list, window()->convertBaseToScreen(NSMakePoint(inWindow.origin.x, inWindow.origin.y)), look));
  release();
  list->release();
}

// ---- NSTabView

NSTabViewItem* NSTabViewItem::initWithIdentifier(id identifier) {
  Assign(identifier_, identifier);
  label_ = Copy(nullptr);
  return this;
}

void NSTabViewItem::setLabel(NSString* label) {
  NSString* copy = Copy(label);
  label_->release();
  label_ = copy;
  if (tabView_) tabView_->setNeedsDisplay(YES);
}

void NSTabViewItem::setView(NSView* view) {
  const bool shown = tabView_ && tabView_->selectedTabViewItem() == this;
  if (shown && view_) view_->removeFromSuperview();
  Assign(view_, view);
  if (shown) tabView_->selectTabViewItem(this);
}

void NSTabViewItem::dealloc() {
  if (identifier_) identifier_->release();
  if (label_) label_->release();
  if (view_) view_->release();
  NSObject::dealloc();
}

void NSTabView::dealloc() {
  for (NSTabViewItem* item : items_) {
    item->SetTabView(nullptr);
    item->release();
  }
  items_.clear();
  NSView::dealloc();
}

void NSTabView::addTabViewItem(NSTabViewItem* item) {
  if (!item) return;
  item->retain();
  item->SetTabView(this);
  items_.push_back(item);
  if (!selected_) selectTabViewItem(item);
  setNeedsDisplay(YES);
}

void NSTabView::removeTabViewItem(NSTabViewItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  if (selected_ == item) {
    if (item->view()) item->view()->removeFromSuperview();
    selected_ = nullptr;
  }
  items_.erase(it);
  item->SetTabView(nullptr);
  item->release();
  if (!selected_ && !items_.empty()) selectTabViewItem(items_.front());
  setNeedsDisplay(YES);
}

NSTabViewItem* NSTabView::tabViewItemAtIndex(NSInteger index) const {
  if (index < 0 || index >= numberOfTabViewItems()) throw NSException("NSRangeException", "tab index out of range");
  return items_[static_cast<size_t>(index)];
}

NSInteger NSTabView::indexOfTabViewItemWithIdentifier(id identifier) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (identifier && items_[i]->identifier() && items_[i]->identifier()->isEqual(identifier)) return static_cast<NSInteger>(i);
  return -1;
}

NSRect NSTabView::contentRect() const {
  const NSRect box = bounds();
  if (type_ == NSNoTabsNoBorder) return box;
  if (type_ == NSNoTabsBezelBorder) return NSInsetRect(box, 1, 1);
  return NSMakeRect(1, 1, box.size.width - 2, box.size.height - 26);
}

void NSTabView::selectTabViewItem(NSTabViewItem* item) {
  if (!item || std::find(items_.begin(), items_.end(), item) == items_.end()) return;
  if (selected_ && selected_ != item && selected_->view()) selected_->view()->removeFromSuperview();
  selected_ = item;
  if (NSView* view = item->view()) {
    view->setFrame(contentRect());
    if (view->superview() != this) addSubview(view);
  }
  setNeedsDisplay(YES);
}

void NSTabView::resizeSubviewsWithOldSize(NSSize oldSize) {
  NSView::resizeSubviewsWithOldSize(oldSize);
  if (selected_ && selected_->view()) selected_->view()->setFrame(contentRect());
}

void NSTabView::selectTabViewItemAtIndex(NSInteger index) { selectTabViewItem(tabViewItemAtIndex(index)); }

void NSTabView::selectTabViewItemWithIdentifier(id identifier) {
  const NSInteger at = indexOfTabViewItemWithIdentifier(identifier);
  if (at >= 0) selectTabViewItemAtIndex(at);
}

void NSTabView::setTabViewType(NSTabViewType type) {
  type_ = type;
  if (selected_) selectTabViewItem(selected_);
  setNeedsDisplay(YES);
}

NSRect NSTabView::TabRect(size_t index) const {
  CGFloat width = 0;
  for (NSTabViewItem* item : items_)
    width += static_cast<CGFloat>(SystemFont(12)->Measure(item->label()->str()) + 24);
  CGFloat x = std::round((bounds().size.width - width) / 2);
  for (size_t i = 0; i < index; ++i) x += static_cast<CGFloat>(SystemFont(12)->Measure(items_[i]->label()->str()) + 24);
  const CGFloat w = static_cast<CGFloat>(SystemFont(12)->Measure(items_[index]->label()->str()) + 24);
  return NSMakeRect(x, bounds().size.height - 24, w, 22);
}

void NSTabView::drawRect(NSRect) {
  if (type_ == NSNoTabsNoBorder) return;
  const NSRect content = contentRect();
  PaintRect(NSInsetRect(content, -1, -1), Argb(0xC0, 0xC0, 0xC0));
  PaintRect(content, Argb(0xE8, 0xE8, 0xE8));
  if (type_ != NSTopTabsBezelBorder) return;
  for (size_t i = 0; i < items_.size(); ++i) {
    const NSRect tab = TabRect(i);
    const bool on = items_[i] == selected_;
    Current()->fill = on ? kSelectionColour : Argb(0xFF, 0xFF, 0xFF);
    NSBezierPath::bezierPathWithRoundedRect_xRadius_yRadius(tab, 4, 4)->fill();
    Current()->stroke = kControlBorder;
    NSBezierPath::bezierPathWithRoundedRect_xRadius_yRadius(tab, 4, 4)->stroke();
    TextInRect(items_[i]->label()->str(), *SystemFont(12), tab, on ? Argb(0xFF, 0xFF, 0xFF) : Argb(0, 0, 0), Align::kCenter);
    if (on && ShowsKeyFocus()) DrawKeyFocusRing(NSInsetRect(tab, -2, -2), 6);
  }
}

BOOL NSTabView::canBecomeKeyView() {
  return type_ == NSTopTabsBezelBorder && !items_.empty() && window() && !isHiddenOrHasHiddenAncestor() ? YES : NO;
}

void NSTabView::keyDown(NSEvent* event) {
  const std::string key = event->characters() ? event->characters()->str() : "";
  const bool left = key == draw::Utf8Of(NSLeftArrowFunctionKey), right = key == draw::Utf8Of(NSRightArrowFunctionKey);
  const auto at = std::find(items_.begin(), items_.end(), selected_);
  if (!(left || right) || type_ != NSTopTabsBezelBorder || at == items_.end()) {
    NSView::keyDown(event);
    return;
  }
  if (left && at != items_.begin()) selectTabViewItem(*(at - 1));
  if (right && at + 1 != items_.end()) selectTabViewItem(*(at + 1));
}

void NSTabView::mouseDown(NSEvent* event) {
  if (type_ != NSTopTabsBezelBorder) return;
  const NSPoint at = convertPoint_fromView(event->locationInWindow(), nullptr);
  for (size_t i = 0; i < items_.size(); ++i)
    if (NSPointInRect(at, TabRect(i))) selectTabViewItem(items_[i]);
}
