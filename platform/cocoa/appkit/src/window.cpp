// NSWindow: one surface of the window core each, drawn by us (title bar with its three buttons, the
// content view's tree), ordered by level, taking the events the application hands it.
#include <algorithm>
#include <cmath>

#include "appkit_internal.h"
#include "gui/desktop.h"

namespace draw = tavrin::draw;
namespace gui = tavrin::gui;
using namespace appkit::detail;

namespace {

constexpr CGFloat kButtonRadius = 6;
constexpr CGFloat kButtonSpacing = 20;
constexpr CGFloat kFirstButtonX = 14;
// A resizable window is taken hold of this near its edges, and in a square this large at its corners.
constexpr CGFloat kEdgeGrip = 4, kCornerGrip = 14;
enum : int { kResizeLeft = 1, kResizeRight = 2, kResizeBottom = 4, kResizeTop = 8 };

int Whole(CGFloat v) { return static_cast<int>(std::lround(v)); }

// The core's rectangle of a frame (screen coordinates with y downward).
draw::Rect ScreenRectOf(NSRect frame) {
  const int screenHeight = gui::TheDesktop().ScreenBounds().height();
  const int top = screenHeight - Whole(NSMaxY(frame));
  return {Whole(NSMinX(frame)), top, Whole(NSMinX(frame)) + Whole(frame.size.width), top + Whole(frame.size.height)};
}

}  // namespace

NSWindow* NSWindow::initWithContentRect_styleMask_backing_defer(NSRect content, NSUInteger style, NSBackingStoreType,
                                                                BOOL) {
  style_ = style;
  frame_ = frameRectForContentRect(content);
  title_ = static_cast<NSString*>(alloc<NSString>()->init());
  background_ = static_cast<NSColor*>(NSColor::windowBackgroundColor()->retain());
  firstResponder_ = this;
  gui::SurfaceState state;
  state.rect = ScreenRectOf(frame_);
  state.popup = IsPopup();
  state.role = Role();
  state.handle = reinterpret_cast<uintptr_t>(this);
  surface_ = gui::TheDesktop().Create(state);
  RegisterSurface(surface_, this);
  RouteInput(surface_);
  PublishWindow(this);
  NSApplication::sharedApplication()->AddWindow(this);
  NSView* view = alloc<NSView>()->initWithFrame(contentRectForFrameRect(frame_));
  setContentView(view);
  view->release();
  return this;
}

void NSWindow::dealloc() {
  gone_ = true;
  NSApplication::sharedApplication()->RemoveWindow(this);
  UnregisterSurface(surface_);
  gui::TheDesktop().Destroy(surface_);
  UnpublishWindow(this);
  if (contentView_) {
    contentView_->SetWindow(nullptr);
    contentView_->release();
  }
  if (mouseTarget_) mouseTarget_->release();
  if (title_) title_->release();
  if (background_) background_->release();
  if (toolbar_) {
    toolbar_->SetWindow(nullptr);
    toolbar_->release();
  }
  for (NSButton* button : titleButtons_)
    if (button) button->release();
  Restack();
  NSObject::dealloc();
}

CGFloat NSWindow::TopHeight() const {
  return ((style_ & NSTitledWindowMask) ? kNSTitleBarHeight : 0) + (toolbar_ && toolbar_->isVisible() ? NSToolbar::kHeight : 0);
}

NSRect NSWindow::contentRectForFrameRect(NSRect frame) const {
  return NSMakeRect(frame.origin.x, frame.origin.y, frame.size.width, std::max<CGFloat>(0, frame.size.height - TopHeight()));
}

NSRect NSWindow::frameRectForContentRect(NSRect content) const {
  return NSMakeRect(content.origin.x, content.origin.y, content.size.width, content.size.height + TopHeight());
}

void NSWindow::LayoutContent() {
  if (!contentView_) return;
  NSRect content = contentRectForFrameRect(frame_);
  contentView_->setFrame(NSMakeRect(0, 0, content.size.width, content.size.height));
}

void NSWindow::setContentView(NSView* view) {
  if (view == contentView_) return;
  if (view) {
    view->retain();
    view->removeFromSuperview();
  }
  if (contentView_) {
    contentView_->SetWindow(nullptr);
    contentView_->release();
  }
  contentView_ = view;
  if (view) {
    view->SetWindow(this);
    LayoutContent();
  }
  NoteNeedsDisplay(NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
}

void NSWindow::setFrame_display(NSRect frame, BOOL display) {
  const bool resized = !NSEqualSizes(frame.size, frame_.size);
  frame_ = frame;
  if (resized) {
    LayoutContent();
    NoteNeedsDisplay(NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
  }
  Mirror();
  if (display) displayIfNeeded();
}

void NSWindow::setFrameOrigin(NSPoint origin) { setFrame_display({origin, frame_.size}, NO); }

void NSWindow::setFrameTopLeftPoint(NSPoint point) {
  setFrameOrigin(NSMakePoint(point.x, point.y - frame_.size.height));
}

void NSWindow::center() {
  const draw::Rect screen = gui::TheDesktop().ScreenBounds();
  // A little above the middle, as the Mac places a centred window.
  setFrameOrigin(NSMakePoint(std::round((screen.width() - frame_.size.width) / 2),
                             std::round((screen.height() - frame_.size.height) * 2 / 3)));
}

void NSWindow::setTitle(NSString* title) {
  NSString* copy = static_cast<NSString*>(alloc<NSString>()->initWithString(title ? title : NSString::string()));
  title_->release();
  title_ = copy;
  Mirror();
  if (!gone_) PublishWindow(this);
  NoteNeedsDisplay(NSMakeRect(0, frame_.size.height - TopHeight(), frame_.size.width, TopHeight()));
}

void NSWindow::setBackgroundColor(NSColor* colour) {
  if (colour) colour->retain();
  if (background_) background_->release();
  background_ = colour;
  setViewsNeedDisplay(YES);
}

void NSWindow::setLevel(NSInteger level) {
  level_ = level;
  Restack();
}

void NSWindow::setAlphaValue(CGFloat alpha) {
  alpha_ = std::clamp<CGFloat>(alpha, 0, 1);
  setViewsNeedDisplay(YES);
}

void NSWindow::setOpaque(BOOL opaque) {
  opaque_ = opaque;
  setViewsNeedDisplay(YES);
}

void NSWindow::setHasShadow(BOOL shadow) {
  shadow_ = shadow;
  Mirror();
}

void NSWindow::setViewsNeedDisplay(BOOL flag) {
  if (flag) NoteNeedsDisplay(NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
}

void NSWindow::setToolbar(NSToolbar* toolbar) {
  // The content keeps its size: the frame grows downward by the toolbar's height, or shrinks back.
  const NSRect content = contentRectForFrameRect(frame_);
  if (toolbar) toolbar->retain();
  if (toolbar_) {
    toolbar_->SetWindow(nullptr);
    toolbar_->release();
  }
  toolbar_ = toolbar;
  if (toolbar_) {
    toolbar_->SetWindow(this);
    toolbar_->validateVisibleItems();
  }
  NSRect frame = frameRectForContentRect(content);
  frame.origin.y = NSMaxY(frame_) - frame.size.height;
  setFrame_display(frame, NO);
  setViewsNeedDisplay(YES);
}

NSInteger NSWindow::windowNumber() const { return static_cast<NSInteger>(surface_); }

// ---- ordering

void NSWindow::Mirror() {
  if (gone_) return;
  gui::SurfaceState state;
  state.rect = ScreenRectOf(frame_);
  state.visible = visible_;
  state.popup = IsPopup();
  state.title = title_ ? title_->str() : "";
  state.role = Role();
  state.handle = reinterpret_cast<uintptr_t>(this);
  state.shadow = shadow_;
  state.shape = opaque_ ? draw::Region() : shape_;
  gui::TheDesktop().Update(surface_, state);
}

namespace {

// What a see-through window drew: the pixels its clear background left showing the desktop's colour are
// not part of it.
draw::Region DrawnPart(const draw::Surface& pixels) {
  std::vector<draw::Region::Band> bands;
  for (int y = 0; y < pixels.height(); ++y) {
    draw::Region::Band band{y, y + 1, {}};
    const draw::Pixel* row = pixels.row(y);
    for (int x = 0; x < pixels.width();) {
      while (x < pixels.width() && (row[x] & 0xFFFFFF) == (gui::kDesktopColour & 0xFFFFFF)) ++x;
      const int start = x;
      while (x < pixels.width() && (row[x] & 0xFFFFFF) != (gui::kDesktopColour & 0xFFFFFF)) ++x;
      if (x > start) band.xs.insert(band.xs.end(), {start, x});
    }
    bands.push_back(std::move(band));
  }
  return draw::Region::FromBands(std::move(bands));
}

}  // namespace

void NSWindow::Show(bool front, bool key) {
  const bool wasVisible = visible_;
  visible_ = true;
  // The keys are a window's before the display shows it: what a person types the moment it appears goes
  // to it, never to the window that had them, and its first picture is that of the window with the keys.
  if (key) NSApplication::sharedApplication()->SetKeyWindow(this);
  if (!wasVisible) {
    // Drawn before it shows, so that no blank window flashes.
    dirty_ = true;
    dirtyRect_ = NSMakeRect(0, 0, frame_.size.width, frame_.size.height);
    Render();
  }
  if (front) {
    auto& desktop = gui::TheDesktop();
    desktop.Raise(surface_);
  } else {
    gui::TheDesktop().Lower(surface_);
  }
  Restack();
  Mirror();
}

void NSWindow::Hide() {
  if (!visible_) return;
  visible_ = false;
  Mirror();
  if (gui::TheDesktop().Capture() == surface_) gui::TheDesktop().SetCapture(0);
  // As on the platform, the keys pass on (a panel that closes gives them back to the window behind it)
  // rather than go nowhere.
  NSApplication* app = NSApplication::sharedApplication();
  if (app->keyWindow() == this) app->SetKeyWindow(app->NextKeyWindow(this));
}

void NSWindow::makeKeyAndOrderFront(id) { Show(true, true); }

void NSWindow::orderFront(id) { Show(true); }
void NSWindow::orderBack(id) { Show(false); }
void NSWindow::orderOut(id) { Hide(); }

void NSWindow::orderWindow_relativeTo(NSWindowOrderingMode mode, NSInteger) {
  if (mode == NSWindowOut) Hide();
  else Show(mode == NSWindowAbove);
}

void NSWindow::makeKeyWindow() {
  if (!visible_) return;
  NSApplication::sharedApplication()->SetKeyWindow(this);
}

BOOL NSWindow::isKeyWindow() const { return NSApplication::sharedApplication()->keyWindow() == this ? YES : NO; }

void NSWindow::close() {
  if (closing_) return;
  closing_ = true;
  retain();  // observers may let go of the window while it closes
  NSNotification* note = NSNotification::notificationWithName_object(NSWindowWillCloseNotification, this);
  NSNotificationCenter::defaultCenter()->postNotification(note);
  if (delegate_) delegate_->windowWillClose(note);
  Hide();
  closing_ = false;
  const bool released = releasedWhenClosed_;
  release();
  if (released) release();
}

void NSWindow::performClose(id sender) {
  if (delegate_ && !delegate_->windowShouldClose(sender)) return;
  close();
}

void NSWindow::miniaturize(id) { Hide(); }

BOOL NSWindow::makeFirstResponder(NSResponder* responder) {
  if (!responder) responder = this;
  if (responder == firstResponder_) return YES;
  if (firstResponder_ && !firstResponder_->resignFirstResponder()) return NO;
  // A view that showed the keys shows them no more, the new one does.
  if (auto* view = dynamic_cast<NSView*>(firstResponder_)) view->setNeedsDisplay(YES);
  if (responder != this && !responder->becomeFirstResponder()) {
    firstResponder_ = this;
    return NO;
  }
  firstResponder_ = responder;
  if (auto* view = dynamic_cast<NSView*>(responder)) view->setNeedsDisplay(YES);
  return YES;
}

// ---- the key view loop

namespace {

// The views of a tree that have a place in a loop made from places, in order: the subviews of each view
// top to bottom, then left to right (in the window's coordinates), each before what it holds.
void KeyViewsByPlace(NSView* view, std::vector<NSView*>& found) {
  if (view->InKeyViewLoop()) found.push_back(view);
  std::vector<std::pair<NSRect, NSView*>> children;
  NSArray* subviews = view->subviews();
  for (NSUInteger i = 0; i < subviews->count(); ++i) {
    auto* child = static_cast<NSView*>(subviews->objectAtIndex(i));
    children.push_back({child->FrameInWindow(), child});
  }
  std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
    if (NSMaxY(a.first) != NSMaxY(b.first)) return NSMaxY(a.first) > NSMaxY(b.first);
    return NSMinX(a.first) < NSMinX(b.first);
  });
  for (const auto& [frame, child] : children) KeyViewsByPlace(child, found);
}

}  // namespace

void NSWindow::recalculateKeyViewLoop() {
  if (!contentView_) return;
  std::vector<NSView*> views;
  KeyViewsByPlace(contentView_, views);
  for (size_t i = 0; i < views.size(); ++i) {
    views[i]->setNextKeyView(views[(i + 1) % views.size()]);
    views[i]->nextKeyViewGiven_ = false;
  }
}

void NSWindow::UpdateKeyViewLoop() {
  if (!contentView_) return;
  if (!autorecalculatesKeyViewLoop_) {
    // A loop the program gave stands.
    std::vector<NSView*> pending{contentView_};
    while (!pending.empty()) {
      NSView* view = pending.back();
      pending.pop_back();
      if (view->nextKeyViewGiven_) return;
      NSArray* subviews = view->subviews();
      for (NSUInteger i = 0; i < subviews->count(); ++i) pending.push_back(static_cast<NSView*>(subviews->objectAtIndex(i)));
    }
  }
  recalculateKeyViewLoop();
}

void NSWindow::GiveKeysTo(NSView* view) {
  if (!view) return;
  if (auto* field = dynamic_cast<NSTextField*>(view)) field->selectText(this);
  else makeFirstResponder(view);
}

void NSWindow::SelectKeyView(NSView* from, bool forward) {
  UpdateKeyViewLoop();
  const bool inLoop = from && from->window() == this && (forward ? from->nextKeyView() : from->previousKeyView());
  NSView* to = inLoop ? (forward ? from->nextValidKeyView() : from->previousValidKeyView()) : nullptr;
  if (!inLoop) {
    // From nowhere in the loop: its first (last) view that can take the keys.
    std::vector<NSView*> views;
    if (contentView_) KeyViewsByPlace(contentView_, views);
    if (!forward) std::reverse(views.begin(), views.end());
    for (NSView* candidate : views)
      if (candidate != from && candidate->canBecomeKeyView()) {
        to = candidate;
        break;
      }
  }
  GiveKeysTo(to);
}

void NSWindow::selectKeyViewFollowingView(NSView* view) { SelectKeyView(view, true); }
void NSWindow::selectKeyViewPrecedingView(NSView* view) { SelectKeyView(view, false); }
void NSWindow::selectNextKeyView(id) { selectKeyViewFollowingView(dynamic_cast<NSView*>(firstResponder_)); }
void NSWindow::selectPreviousKeyView(id) { selectKeyViewPrecedingView(dynamic_cast<NSView*>(firstResponder_)); }

// ---- coordinates

NSPoint NSWindow::convertBaseToScreen(NSPoint p) const { return NSMakePoint(p.x + frame_.origin.x, p.y + frame_.origin.y); }
NSPoint NSWindow::convertScreenToBase(NSPoint p) const { return NSMakePoint(p.x - frame_.origin.x, p.y - frame_.origin.y); }
NSPoint NSWindow::mouseLocationOutsideOfEventStream() const { return convertScreenToBase(PointerOnScreen()); }

// ---- drawing

void NSWindow::NoteNeedsDisplay(NSRect rect) {
  if (gone_) return;
  dirtyRect_ = dirty_ ? NSUnionRect(dirtyRect_, rect) : rect;
  dirty_ = true;
  if (displayQueued_ || !visible_) return;
  // Drawn at the next turn of the main run loop, once for everything asked meanwhile.
  displayQueued_ = true;
  retain();
  NSRunLoop::mainRunLoop()->Enqueue(
      [this] {
        displayQueued_ = false;
        displayIfNeeded();
        release();
      },
      0);
}

void NSWindow::display() {
  dirty_ = true;
  dirtyRect_ = NSMakeRect(0, 0, frame_.size.width, frame_.size.height);
  displayIfNeeded();
}

void NSWindow::displayIfNeeded() {
  if (!dirty_ || !visible_ || gone_) return;
  Render();
}

void NSWindow::update() {
  if (toolbar_) toolbar_->validateVisibleItems();
  setViewsNeedDisplay(YES);
}

NSButton* NSWindow::standardWindowButton(NSWindowButton which) {
  const int index = static_cast<int>(which);
  if (index < 0 || index > 2) return nullptr;
  if (!titleButtons_[index]) {
    const CGFloat x = kFirstButtonX + index * kButtonSpacing;
    titleButtons_[index] = alloc<NSButton>()->initWithFrame(
        NSMakeRect(x - kButtonRadius, frame_.size.height - kNSTitleBarHeight / 2 - kButtonRadius, 2 * kButtonRadius, 2 * kButtonRadius));
  }
  return titleButtons_[index];
}

namespace {

// The shown, enabled button in a view's tree whose key equivalent is `key`.
NSButton* ButtonForKey(NSView* view, const std::string& key) {
  if (!view || view->isHidden()) return nullptr;
  if (auto* button = dynamic_cast<NSButton*>(view); button && button->isEnabled() && button->KeyEquivalent() == key)
    return button;
  NSArray* children = view->subviews();
  for (NSUInteger i = 0; i < children->count(); ++i)
    if (NSButton* found = ButtonForKey(static_cast<NSView*>(children->objectAtIndex(i)), key)) return found;
  return nullptr;
}

// A window's cancel button where none has Escape for its key equivalent: the shown, enabled button
// titled "Cancel" that has no key equivalent of its own.
NSButton* CancelButton(NSView* view) {
  if (!view || view->isHidden()) return nullptr;
  if (auto* button = dynamic_cast<NSButton*>(view); button && button->isEnabled() && button->KeyEquivalent().empty() &&
                                                   button->title() && button->title()->str() == "Cancel")
    return button;
  NSArray* children = view->subviews();
  for (NSUInteger i = 0; i < children->count(); ++i)
    if (NSButton* found = CancelButton(static_cast<NSView*>(children->objectAtIndex(i)))) return found;
  return nullptr;
}

}  // namespace

void NSWindow::keyDown(NSEvent* event) {
  const std::string key = event->characters() ? event->characters()->str() : "";
  if (key.empty() || (event->modifierFlags() & NSCommandKeyMask)) return;
  if (key == std::string(1, kNSTabCharacter)) {
    if (event->modifierFlags() & NSShiftKeyMask) selectPreviousKeyView(this);
    else selectNextKeyView(this);
    return;
  }
  NSButton* button = ButtonForKey(contentView_, key);
  if (!button && key == std::string(1, kNSEscapeCharacter))
    button = CancelButton(contentView_);
  if (button) button->performClick(this);
}

BOOL NSWindow::performKeyEquivalent(NSEvent* event) {
  return firstResponder_ && firstResponder_ != this ? firstResponder_->performKeyEquivalent(event) : NO;
}

void NSWindow::Render() {
  auto& desktop = gui::TheDesktop();
  const int width = Whole(frame_.size.width), height = Whole(frame_.size.height);
  std::shared_ptr<draw::Surface> pixels = desktop.Pixels(surface_);
  if (!pixels || pixels->width() != width || pixels->height() != height) {
    pixels = desktop.Resize(surface_, width, height);
    dirtyRect_ = NSMakeRect(0, 0, frame_.size.width, frame_.size.height);
  }
  if (!pixels) return;
  const NSRect dirty = NSIntersectionRect(dirtyRect_, NSMakeRect(0, 0, frame_.size.width, frame_.size.height));
  dirty_ = false;
  dirtyRect_ = NSZeroRect;
  if (NSIsEmptyRect(dirty)) return;
  const draw::Rect box{static_cast<int>(std::floor(NSMinX(dirty))), static_cast<int>(std::floor(height - NSMaxY(dirty))),
                       static_cast<int>(std::ceil(NSMaxX(dirty))), static_cast<int>(std::ceil(height - NSMinY(dirty)))};
  DrawState state;
  state.surface = pixels.get();
  state.clip = draw::Region(box.intersect(pixels->bounds()));
  state.originY = static_cast<CGFloat>(height);
  Begin(state);
  const uint32_t background = background_ ? background_->Pixel() : 0;
  PaintRect(NSMakeRect(0, 0, frame_.size.width, frame_.size.height), opaque_ ? background | 0xFF000000 : background, true);
  if (TopHeight() > 0) {
    drawnText_ = {};
    Current()->drawnText = &drawnText_;
    DrawFrame();
    if (toolbar_ && toolbar_->isVisible()) {
      const CGFloat barTop = frame_.size.height - ((style_ & NSTitledWindowMask) ? kNSTitleBarHeight : 0);
      toolbar_->Draw(NSMakeRect(0, barTop - NSToolbar::kHeight, frame_.size.width, NSToolbar::kHeight));
    }
    Current()->drawnText = nullptr;
  }
  if (contentView_) contentView_->DrawTree(dirty);
  if ((style_ & NSResizableWindowMask) && (style_ & NSTitledWindowMask)) DrawResizeGrip();
  End();
  if (alpha_ < 1) {
    // Seen through onto the desktop's colour: the core composes opaque surfaces.
    const int a = Whole(alpha_ * 255);
    const draw::Pixel under = gui::kDesktopColour;
    for (int y = std::max(0, box.top); y < std::min(height, box.bottom); ++y) {
      draw::Pixel* row = pixels->row(y);
      for (int x = std::max(0, box.left); x < std::min(width, box.right); ++x) {
        auto mix = [a](int s, int d) { return d + (s - d) * a / 255; };
        row[x] = draw::Rgb(mix(draw::RedOf(row[x]), draw::RedOf(under)), mix(draw::GreenOf(row[x]), draw::GreenOf(under)),
                           mix(draw::BlueOf(row[x]), draw::BlueOf(under)));
      }
    }
  }
  if (!opaque_ && shadow_ && (background >> 24) < 255) {
    // The shadow, and what a display shows, follow what was drawn on a clear background (taken before the
    // pixels are shown, where they cannot change).
    draw::Region shape = DrawnPart(*pixels);
    if (!(shape.bands() == shape_.bands())) {
      shape_ = std::move(shape);
      Mirror();
    }
  }
  desktop.Damage(surface_, box.intersect(pixels->bounds()));
}

void NSWindow::DrawFrame() {
  // The title bar: a light grey gradient, a line under it, the three buttons at the left, the title in
  // the middle. A window that is not the key window shows its buttons grey.
  const CGFloat top = frame_.size.height, bar = kNSTitleBarHeight;
  for (int i = 0; i < static_cast<int>(bar); ++i) {
    const int level = 0xEC - (0xEC - 0xD0) * i / static_cast<int>(bar);
    PaintRect(NSMakeRect(0, top - i - 1, frame_.size.width, 1), Argb(level, level, level), true);
  }
  PaintRect(NSMakeRect(0, top - bar, frame_.size.width, 1), Argb(0xA8, 0xA8, 0xA8), true);
  const bool key = isKeyWindow();
  const uint32_t colours[3] = {Argb(0xFF, 0x5F, 0x57), Argb(0xFF, 0xBD, 0x2E), Argb(0x28, 0xC9, 0x40)};
  const bool present[3] = {(style_ & NSClosableWindowMask) != 0, (style_ & NSMiniaturizableWindowMask) != 0,
                           (style_ & NSResizableWindowMask) != 0};
  for (int i = 0; i < 3; ++i) {
    const NSPoint centre = NSMakePoint(kFirstButtonX + i * kButtonSpacing, top - bar / 2);
    const NSRect oval = NSMakeRect(centre.x - kButtonRadius, centre.y - kButtonRadius, 2 * kButtonRadius, 2 * kButtonRadius);
    NSBezierPath* path = NSBezierPath::bezierPathWithOvalInRect(oval);
    DrawState* s = Current();
    s->fill = key && present[i] ? colours[i] : Argb(0xCC, 0xCC, 0xCC);
    path->fill();
    s->stroke = Argb(0x90, 0x90, 0x90);
    path->stroke();
  }
  const std::string title = title_ ? title_->str() : "";
  TextInRect(title, *SystemFont(13), NSMakeRect(70, top - bar, frame_.size.width - 140, bar - 1),
             key ? Argb(0x20, 0x20, 0x20) : Argb(0x90, 0x90, 0x90), Align::kCenter);
}

bool NSWindow::Snapshot(draw::Surface& image) {
  displayIfNeeded();
  return gui::TheDesktop().Snapshot(surface_, image);
}

// ---- events

void NSWindow::HandleTitleBar(NSEvent* event, NSPoint at) {
  const CGFloat centreY = frame_.size.height - kNSTitleBarHeight / 2;
  int button = -1;
  for (int i = 0; i < 3; ++i) {
    const CGFloat dx = at.x - (kFirstButtonX + i * kButtonSpacing), dy = at.y - centreY;
    if (dx * dx + dy * dy <= (kButtonRadius + 1) * (kButtonRadius + 1)) button = i;
  }
  switch (event->type()) {
    case NSLeftMouseDown:
      titleButtonDown_ = button;
      draggingTitle_ = button < 0;
      dragFrom_ = NSMakePoint(at.x, at.y);
      break;
    case NSLeftMouseDragged:
      if (draggingTitle_) {
        const NSPoint screen = convertBaseToScreen(at);
        setFrameOrigin(NSMakePoint(screen.x - dragFrom_.x, screen.y - dragFrom_.y));
      }
      break;
    case NSLeftMouseUp: {
      const int pressed = titleButtonDown_;
      titleButtonDown_ = -1;
      draggingTitle_ = false;
      if (pressed < 0 || pressed != button) break;
      if (pressed == 0 && (style_ & NSClosableWindowMask)) ClickCloseButton();
      if (pressed == 1 && (style_ & NSMiniaturizableWindowMask)) miniaturize(this);
      if (pressed == 2 && (style_ & NSResizableWindowMask)) zoom(this);
      break;
    }
    default:
      break;
  }
}

// ---- sizing

int NSWindow::ResizeEdgesAt(NSPoint at) const {
  if (!(style_ & NSResizableWindowMask)) return 0;
  const CGFloat w = frame_.size.width, h = frame_.size.height;
  int edges = 0;
  if (at.x < kEdgeGrip) edges |= kResizeLeft;
  if (at.x >= w - kEdgeGrip) edges |= kResizeRight;
  if (at.y < kEdgeGrip) edges |= kResizeBottom;
  if (at.y >= h - kEdgeGrip) edges |= kResizeTop;
  // Near a corner along either of its edges, and in the bottom-right corner's grip, both edges are held.
  if (edges & (kResizeLeft | kResizeRight)) {
    if (at.y < kCornerGrip) edges |= kResizeBottom;
    if (at.y >= h - kCornerGrip) edges |= kResizeTop;
  }
  if (edges & (kResizeBottom | kResizeTop)) {
    if (at.x < kCornerGrip) edges |= kResizeLeft;
    if (at.x >= w - kCornerGrip) edges |= kResizeRight;
  }
  if (at.x >= w - kCornerGrip && at.y < kCornerGrip) edges |= kResizeRight | kResizeBottom;
  return edges;
}

void NSWindow::DragEdges(NSPoint screen) {
  const CGFloat dx = screen.x - resizePointer_.x, dy = screen.y - resizePointer_.y;
  // Never so small that the title bar's buttons and the grips overlap.
  const CGFloat minWidth = std::max<CGFloat>(minSize_.width, kFirstButtonX + 2 * kButtonSpacing + 2 * kCornerGrip);
  const CGFloat minHeight = std::max<CGFloat>(minSize_.height, TopHeight() + kCornerGrip);
  NSRect f = resizeFrom_;
  if (resizing_ & kResizeRight) f.size.width = std::max(minWidth, resizeFrom_.size.width + dx);
  if (resizing_ & kResizeLeft) {
    f.size.width = std::max(minWidth, resizeFrom_.size.width - dx);
    f.origin.x = NSMaxX(resizeFrom_) - f.size.width;
  }
  if (resizing_ & kResizeTop) f.size.height = std::max(minHeight, resizeFrom_.size.height + dy);
  if (resizing_ & kResizeBottom) {
    f.size.height = std::max(minHeight, resizeFrom_.size.height - dy);
    f.origin.y = NSMaxY(resizeFrom_) - f.size.height;
  }
  f = NSMakeRect(std::round(f.origin.x), std::round(f.origin.y), std::round(f.size.width), std::round(f.size.height));
  if (!NSEqualRects(f, frame_)) setFrame_display(f, YES);
}

namespace {

// Where a window zooms to: the screen below the menu bar.
NSRect StandardFrame(NSSize minSize) {
  NSRect screen = NSScreen::mainScreen()->visibleFrame();
  screen.size.width = std::max(screen.size.width, minSize.width);
  screen.size.height = std::max(screen.size.height, minSize.height);
  return screen;
}

}  // namespace

BOOL NSWindow::isZoomed() const { return (style_ & NSResizableWindowMask) && NSEqualRects(frame_, StandardFrame(minSize_)) ? YES : NO; }

void NSWindow::zoom(id) {
  if (!(style_ & NSResizableWindowMask)) return;
  if (isZoomed()) {
    if (!NSIsEmptyRect(userFrame_)) setFrame_display(userFrame_, YES);
    return;
  }
  userFrame_ = frame_;
  setFrame_display(StandardFrame(minSize_), YES);
}

void NSWindow::DrawResizeGrip() {
  // Three short diagonal lines in the bottom-right corner.
  DrawState* s = Current();
  const CGFloat w = frame_.size.width;
  s->stroke = Argb(0x90, 0x90, 0x90);
  for (CGFloat k : {4.0f, 8.0f, 12.0f}) {
    NSBezierPath* line = NSBezierPath::bezierPath();
    line->moveToPoint(NSMakePoint(w - k, 2));
    line->lineToPoint(NSMakePoint(w - 2, k));
    line->stroke();
  }
}

void NSWindow::ClickCloseButton() {
  // A close button given an action of its own sends it instead of closing.
  NSButton* button = titleButtons_[NSWindowCloseButton];
  if (button && button->action() && button->target()) {
    button->sendAction_to(button->action(), button->target());
    return;
  }
  performClose(this);
}

void NSWindow::ForgetMouseTarget(NSView* leaving) {
  // Only the view pressed: a press that takes other views away (a tab's page) keeps its release.
  if (!leaving || mouseTarget_ != leaving) return;
  mouseTarget_ = nullptr;
  leaving->release();
}

void NSWindow::sendEvent(NSEvent* event) {
  retain();  // a handler may close the window
  const NSPoint at = event->locationInWindow();
  const CGFloat titleHeight = (style_ & NSTitledWindowMask) ? kNSTitleBarHeight : 0;
  const bool inTitle = titleHeight > 0 && at.y >= frame_.size.height - titleHeight;
  const bool inToolbar = !inTitle && toolbar_ && toolbar_->isVisible() && at.y >= frame_.size.height - TopHeight();
  auto target = [&]() -> NSResponder* {
    NSView* hit = contentView_ ? contentView_->hitTest(at) : nullptr;
    return hit ? static_cast<NSResponder*>(hit) : this;
  };
  switch (event->type()) {
    case NSLeftMouseDown: {
      if (ignoresMouse_) break;
      if (!isKeyWindow() && canBecomeKeyWindow()) makeKeyAndOrderFront(this);
      if ((resizing_ = ResizeEdgesAt(at)) != 0) {
        resizeFrom_ = frame_;
        resizePointer_ = convertBaseToScreen(at);
        break;
      }
      if (inTitle) {
        HandleTitleBar(event, at);
        break;
      }
      if (inToolbar) {
        const CGFloat barBottom = frame_.size.height - TopHeight();
        if (toolbar_->Click(NSMakePoint(at.x, at.y - barBottom), frame_.size.width)) update();
        break;
      }
      NSResponder* responder = target();
      if (responder != this && responder->acceptsFirstResponder()) makeFirstResponder(responder);
      if (mouseTarget_) mouseTarget_->release();
      mouseTarget_ = responder != this ? static_cast<NSView*>(responder) : nullptr;
      if (mouseTarget_) mouseTarget_->retain();
      responder->mouseDown(event);
      break;
    }
    case NSLeftMouseDragged:
    case NSLeftMouseUp: {
      if (resizing_) {
        DragEdges(convertBaseToScreen(at));
        if (event->type() == NSLeftMouseUp) resizing_ = 0;
        break;
      }
      if (titleButtonDown_ >= 0 || draggingTitle_) {
        HandleTitleBar(event, at);
        break;
      }
      NSResponder* responder = mouseTarget_ ? static_cast<NSResponder*>(mouseTarget_) : this;
      responder->retain();
      if (event->type() == NSLeftMouseUp) {
        responder->mouseUp(event);
        if (mouseTarget_) mouseTarget_->release();
        mouseTarget_ = nullptr;
      } else {
        responder->mouseDragged(event);
      }
      responder->release();
      break;
    }
    case NSRightMouseDown:
      if (!ignoresMouse_ && !inTitle) target()->rightMouseDown(event);
      break;
    case NSRightMouseUp:
      if (!ignoresMouse_ && !inTitle) target()->rightMouseUp(event);
      break;
    case NSMouseMoved:
      if (mouseMoved_) (firstResponder_ ? firstResponder_ : this)->mouseMoved(event);
      break;
    case NSKeyDown:
      (firstResponder_ ? firstResponder_ : this)->keyDown(event);
      break;
    case NSScrollWheel:
      if (!ignoresMouse_ && !inTitle) target()->scrollWheel(event);
      break;
    case NSKeyUp:
      (firstResponder_ ? firstResponder_ : this)->keyUp(event);
      break;
    default:
      break;
  }
  release();
}
