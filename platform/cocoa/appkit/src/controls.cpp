// Cells, controls, buttons, text fields, text views, progress indicators and combo boxes.
#include <algorithm>
#include <cmath>

#include "appkit_internal.h"
#include "gui/desktop.h"

namespace draw = tavrin::draw;
using namespace appkit::detail;

namespace {

// A rounded rectangle filled, with a border.
void RoundedBox(NSRect rect, CGFloat radius, uint32_t fill, uint32_t border) {
  DrawState* s = Current();
  NSBezierPath* path = NSBezierPath::bezierPathWithRoundedRect_xRadius_yRadius(rect, radius, radius);
  s->fill = fill;
  path->fill();
  s->stroke = border;
  path->stroke();
}

std::string TextOf(id value) {
  if (!value) return {};
  if (auto* text = dynamic_cast<NSString*>(value)) return text->str();
  if (auto* cell = dynamic_cast<NSCell*>(value)) return cell->stringValue() ? cell->stringValue()->str() : "";
  NSString* description = value->description();
  return description ? description->str() : "";
}

Align AlignOf(NSTextAlignment alignment) {
  return alignment == NSCenterTextAlignment ? Align::kCenter : alignment == NSRightTextAlignment ? Align::kRight : Align::kLeft;
}

}  // namespace

// ---- NSCell

NSCell* NSCell::initTextCell(NSString* text) {
  setStringValue(text);
  return this;
}

void NSCell::setStringValue(NSString* text) {
  NSString* copy = Copy(text);
  if (text_) text_->release();
  text_ = copy;
  Assign(object_, static_cast<id>(nullptr));
}

void NSCell::setObjectValue(id value) {
  Assign(object_, value);
  NSString* text = Copy(NSString::stringWithStd(TextOf(value)));
  if (text_) text_->release();
  text_ = text;
}

void NSCell::setFont(NSFont* font) { Assign(font_, font); }
void NSCell::setImage(NSImage* image) { Assign(image_, image); }

void NSCell::dealloc() {
  if (text_) text_->release();
  if (object_) object_->release();
  if (font_) font_->release();
  if (image_) image_->release();
  NSObject::dealloc();
}

void NSCell::drawWithFrame_inView(NSRect frame, NSView*) {
  if (image_) {
    const NSSize size = image_->size();
    image_->drawInRect_fromRect_operation_fraction(
        NSMakeRect(std::round(NSMidX(frame) - size.width / 2), std::round(NSMidY(frame) - size.height / 2), size.width, size.height),
        NSZeroRect, NSCompositeSourceOver, enabled_ ? 1 : 0.35f);
  }
  const std::string text = text_ ? text_->str() : "";
  const uint32_t colour = !enabled_ ? Argb(0x99, 0x99, 0x99)
                          : backgroundStyle_ == NSBackgroundStyleDark ? kSelectedTextColour
                                                                      : Argb(0, 0, 0);
  if (!text.empty()) TextInRect(text, *FontFor(font_), NSInsetRect(frame, 2, 0), colour, AlignOf(alignment_));
}

void NSTextFieldCell::setTextColor(NSColor* colour) { Assign(textColor_, colour); }
void NSTextFieldCell::setBackgroundColor(NSColor* colour) { Assign(background_, colour); }

void NSTextFieldCell::dealloc() {
  if (textColor_) textColor_->release();
  if (background_) background_->release();
  NSCell::dealloc();
}

void NSTextFieldCell::drawWithFrame_inView(NSRect frame, NSView*) {
  if (drawsBackground_ && background_) PaintRect(frame, background_->Pixel());
  const std::string text = stringValue() ? stringValue()->str() : "";
  const uint32_t colour = !isEnabled()                                  ? Argb(0x99, 0x99, 0x99)
                          : backgroundStyle() == NSBackgroundStyleDark ? kSelectedTextColour
                          : textColor_                                 ? textColor_->Pixel()
                                                                       : Argb(0, 0, 0);
  TextInRect(text, *FontFor(font()), NSInsetRect(frame, 2, 0), colour, AlignOf(alignment()));
}

// ---- NSControl

NSControl* NSControl::initWithFrame(NSRect frame) {
  NSView::initWithFrame(frame);
  if (!cell_) cell_ = alloc<NSCell>()->initTextCell(nullptr);
  return this;
}

void NSControl::setCell(NSCell* cell) {
  Assign(cell_, cell);
  setNeedsDisplay(YES);
}

void NSControl::dealloc() {
  if (cell_) cell_->release();
  NSView::dealloc();
}

BOOL NSControl::sendAction_to(const SEL& action, id target) {
  if (!action || !target) return NO;
  retain();
  const bool sent = action.Send(target, this);
  release();
  return sent ? YES : NO;
}

void NSControl::setStringValue(NSString* text) {
  cell_->setStringValue(text);
  setNeedsDisplay(YES);
}

void NSControl::setObjectValue(id value) {
  cell_->setObjectValue(value);
  setNeedsDisplay(YES);
}

void NSControl::setIntValue(int value) { setStringValue(NSString::stringWithFormat("%d", value)); }

void NSControl::setFont(NSFont* font) {
  cell_->setFont(font);
  setNeedsDisplay(YES);
}

void NSControl::setAlignment(NSTextAlignment alignment) {
  cell_->setAlignment(alignment);
  setNeedsDisplay(YES);
}

void NSControl::setEnabled(BOOL enabled) {
  cell_->setEnabled(enabled);
  setNeedsDisplay(YES);
}

// ---- NSButton

NSButton* NSButton::initWithFrame(NSRect frame) {
  NSControl::initWithFrame(frame);
  cell()->setAlignment(NSCenterTextAlignment);
  return this;
}

void NSButton::setState(NSInteger state) {
  cell()->setState(state);
  setNeedsDisplay(YES);
}

void NSButton::setImage(NSImage* image) {
  cell()->setImage(image);
  setNeedsDisplay(YES);
}

void NSButton::setKeyEquivalent(NSString* key) {
  keyEquivalent_ = key ? key->str() : "";
  isDefault_ = keyEquivalent_ == "\r";
  setNeedsDisplay(YES);
}

void NSButton::highlight(BOOL flag) {
  if (highlighted_ == static_cast<bool>(flag)) return;
  highlighted_ = flag;
  setNeedsDisplay(YES);
}

void NSButton::performClick(id) {
  if (!isEnabled()) return;
  if (type_ == NSSwitchButton || type_ == NSToggleButton || type_ == NSPushOnPushOffButton)
    setState(state() == NSOnState ? NSOffState : NSOnState);
  else if (type_ == NSRadioButton)
    setState(NSOnState);
  sendAction_to(action(), target());
}

void NSButton::mouseDown(NSEvent*) {
  if (!isEnabled()) return;
  pressed_ = true;
  highlight(YES);
}

void NSButton::mouseDragged(NSEvent* event) {
  if (pressed_) highlight(NSMouseInRect(convertPoint_fromView(event->locationInWindow(), nullptr), bounds(), isFlipped()));
}

void NSButton::mouseUp(NSEvent* event) {
  if (!pressed_) return;
  pressed_ = false;
  highlight(NO);
  if (NSMouseInRect(convertPoint_fromView(event->locationInWindow(), nullptr), bounds(), isFlipped())) performClick(this);
}

void NSButton::keyDown(NSEvent* event) {
  const std::string key = event->characters() ? event->characters()->str() : "";
  if (key == " " && !(event->modifierFlags() & NSCommandKeyMask)) {
    performClick(this);
    return;
  }
  NSControl::keyDown(event);
}

BOOL NSButton::canBecomeKeyView() {
  return window() && isEnabled() && !isHiddenOrHasHiddenAncestor() ? YES : NO;
}

void NSButton::drawRect(NSRect) {
  const NSRect box = bounds();
  const std::string title = NSButton::title() ? NSButton::title()->str() : "";
  const uint32_t text = isEnabled() ? Argb(0, 0, 0) : Argb(0x99, 0x99, 0x99);
  auto font = FontFor(NSControl::font());
  if (type_ == NSSwitchButton || type_ == NSRadioButton) {
    // A box (round for radio) at the left, the title after it.
    const NSRect mark = NSMakeRect(2, std::round(NSMidY(box) - 7), 14, 14);
    const bool on = state() == NSOnState;
    const uint32_t fill = highlighted_ ? Argb(0xD0, 0xD0, 0xD0) : on ? kSelectionColour : Argb(0xFF, 0xFF, 0xFF);
    if (type_ == NSRadioButton) {
      Current()->fill = fill;
      NSBezierPath::bezierPathWithOvalInRect(mark)->fill();
      Current()->stroke = kControlBorder;
      NSBezierPath::bezierPathWithOvalInRect(mark)->stroke();
    } else {
      RoundedBox(mark, 3, fill, kControlBorder);
    }
    if (on && type_ == NSRadioButton) {
      Current()->fill = Argb(0xFF, 0xFF, 0xFF);
      NSBezierPath::bezierPathWithOvalInRect(NSInsetRect(mark, 4, 4))->fill();
    } else if (on) {
      // The tick: a short stroke down to the bottom, a long one up to the right.
      NSBezierPath* tick = NSBezierPath::bezierPath();
      tick->moveToPoint(NSMakePoint(NSMinX(mark) + 3, NSMidY(mark)));
      tick->lineToPoint(NSMakePoint(NSMinX(mark) + 6, NSMinY(mark) + 3));
      tick->lineToPoint(NSMakePoint(NSMaxX(mark) - 3, NSMaxY(mark) - 3));
      tick->setLineWidth(2);
      Current()->stroke = Argb(0xFF, 0xFF, 0xFF);
      tick->stroke();
    }
    if (ShowsKeyFocus()) DrawKeyFocusRing(NSInsetRect(mark, -1, -1), type_ == NSRadioButton ? 8 : 4);
    TextInRect(title, *font, NSMakeRect(20, 0, box.size.width - 20, box.size.height), text, Align::kLeft);
    return;
  }
  const bool on = (type_ == NSToggleButton || type_ == NSPushOnPushOffButton) && state() == NSOnState;
  uint32_t fill = Argb(0xFF, 0xFF, 0xFF), label = text;
  if (isDefault_ || on) fill = kSelectionColour, label = Argb(0xFF, 0xFF, 0xFF);
  if (highlighted_) fill = isDefault_ || on ? Argb(0x2A, 0x5C, 0xB0) : Argb(0xD8, 0xD8, 0xD8);
  if (!isEnabled()) fill = kDisabledControlFill, label = text;
  RoundedBox(NSInsetRect(box, 1, 2), bezel_ == NSRoundedBezelStyle ? 5 : 2, fill, kControlBorder);
  if (ShowsKeyFocus()) DrawKeyFocusRing(NSInsetRect(box, 1, 2), bezel_ == NSRoundedBezelStyle ? 5 : 2);
  if (image()) {
    cell()->drawWithFrame_inView(box, this);
    return;
  }
  TextInRect(title, *font, NSInsetRect(box, 4, 0), label, Align::kCenter);
}

// ---- NSText and text fields

NSString* const NSControlTextDidChangeNotification =
    static_cast<NSString*>(alloc<NSString>()->initWithUTF8String("NSControlTextDidChangeNotification"));
NSString* const NSTextDidChangeNotification =
    static_cast<NSString*>(alloc<NSString>()->initWithUTF8String("NSTextDidChangeNotification"));

void NSText::setString(NSString* text) {
  NSString* copy = Copy(text);
  if (text_) text_->release();
  text_ = copy;
  setNeedsDisplay(YES);
}

void NSText::dealloc() {
  if (text_) text_->release();
  NSView::dealloc();
}

NSTextField* NSTextField::initWithFrame(NSRect frame) {
  NSControl::initWithFrame(frame);
  setCell(alloc<NSTextFieldCell>()->initTextCell(nullptr));
  cell()->release();
  cell()->setEditable(YES);
  editor_ = alloc<NSText>();
  return this;
}

void NSTextField::dealloc() {
  if (editor_) editor_->release();
  if (textColor_) textColor_->release();
  if (background_) background_->release();
  NSControl::dealloc();
}

void NSTextField::setTextColor(NSColor* colour) {
  Assign(textColor_, colour);
  setNeedsDisplay(YES);
}

void NSTextField::setBackgroundColor(NSColor* colour) {
  Assign(background_, colour);
  setNeedsDisplay(YES);
}

void NSTextField::setStringValue(NSString* text) {
  NSControl::setStringValue(text);
  if (!editing_) return;
  editor_->setString(stringValue());
  anchor_ = caret_ = CurrentText().size();
  canUndo_ = typing_ = false;
}

void NSTextField::selectText(id) {
  if (!window() || !window()->makeFirstResponder(this) || !editing_) return;
  anchor_ = 0;
  MoveCaret(CurrentText().size(), true);
}

BOOL NSTextField::becomeFirstResponder() {
  editing_ = true;
  editor_->setString(stringValue());
  anchor_ = caret_ = CurrentText().size();
  canUndo_ = typing_ = false;
  setNeedsDisplay(YES);
  return YES;
}

BOOL NSTextField::resignFirstResponder() {
  if (editing_) {
    editing_ = false;
    setNeedsDisplay(YES);
    if (delegate_) delegate_->controlTextDidEndEditing(NSNotification::notificationWithName_object(NSControlTextDidChangeNotification, this));
  }
  return YES;
}

void NSTextField::textDidChange(NSNotification*) {}

void NSTextField::mouseDown(NSEvent*) {
  if (isEditable() && isEnabled() && window() && window()->firstResponder() != this) window()->makeFirstResponder(this);
}

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The boundary of the UTF-8 character before or after `at`.
size_t CharacterBefore(const std::string& text, size_t at) {
  while (at > 0 && IsContinuation(text[--at])) {
  }
  return at;
}
size_t CharacterAfter(const std::string& text, size_t at) {
  if (at < text.size()) ++at;
  while (at < text.size() && IsContinuation(text[at])) ++at;
  return at;
}

}  // namespace

std::string NSTextField::CurrentText() const { return stringValue() ? stringValue()->str() : ""; }

void NSTextField::SetText(const std::string& text) {
  NSControl::setStringValue(NSString::stringWithStd(text));
  editor_->setString(stringValue());
  retain();
  NSNotification* change = NSNotification::notificationWithName_object(NSTextDidChangeNotification, editor_);
  textDidChange(change);
  NSNotification* control = NSNotification::notificationWithName_object(NSControlTextDidChangeNotification, this);
  NSNotificationCenter::defaultCenter()->postNotification(control);
  if (delegate_) delegate_->controlTextDidChange(control);
  release();
}

void NSTextField::Replace(const std::string& insert, bool typed) {
  const std::string text = CurrentText();
  anchor_ = std::min(anchor_, text.size());
  caret_ = std::min(caret_, text.size());
  const size_t from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
  if (from == to && insert.empty()) return;
  if (!(typed && typing_)) {
    canUndo_ = true;
    undoText_ = text;
    undoAnchor_ = anchor_;
    undoCaret_ = caret_;
  }
  typing_ = typed;
  anchor_ = caret_ = from + insert.size();
  SetText(text.substr(0, from) + insert + text.substr(to));
}

void NSTextField::MoveCaret(size_t to, bool extend) {
  caret_ = std::min(to, CurrentText().size());
  if (!extend) anchor_ = caret_;
  typing_ = false;
  setNeedsDisplay(YES);
}

void NSTextField::Undo() {
  if (!canUndo_) return;
  std::string before = CurrentText();
  const size_t anchor = anchor_, caret = caret_;
  anchor_ = undoAnchor_;
  caret_ = undoCaret_;
  undoText_.swap(before);
  undoAnchor_ = anchor;
  undoCaret_ = caret;
  typing_ = false;
  SetText(before);
}

BOOL NSTextField::performKeyEquivalent(NSEvent* event) {
  if (!editing_ || !isEnabled()) return NO;
  const std::string key = event->charactersIgnoringModifiers() ? event->charactersIgnoringModifiers()->str() : "";
  const std::string text = CurrentText();
  const size_t from = std::min({anchor_, caret_, text.size()}), to = std::min(std::max(anchor_, caret_), text.size());
  if (key == "a") {
    anchor_ = 0;
    MoveCaret(text.size(), true);
  } else if (key == "c" || key == "x") {
    if (from == to || !GivesTextOut()) return YES;
    tavrin::gui::TheDesktop().SetClipboardText(text.substr(from, to - from));
    if (key == "x") Replace({}, false);
  } else if (key == "v") {
    std::string pasted = tavrin::gui::TheDesktop().ClipboardText();
    pasted.resize(std::min(pasted.size(), pasted.find_first_of("\r\n")));  // a field holds one line
    if (!pasted.empty()) Replace(pasted, false);
  } else if (key == "z" || key == "Z") {
    Undo();
  } else {
    return NO;
  }
  return YES;
}

void NSTextField::keyDown(NSEvent* event) {
  if (!editing_ || !isEnabled()) {
    NSControl::keyDown(event);
    return;
  }
  const std::string typed = event->characters() ? event->characters()->str() : "";
  const bool shift = event->modifierFlags() & NSShiftKeyMask, command = event->modifierFlags() & NSCommandKeyMask;
  const std::string text = CurrentText();
  caret_ = std::min(caret_, text.size());
  anchor_ = std::min(anchor_, text.size());
  const size_t from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
  auto is = [&](unsigned code) { return typed == draw::Utf8Of(code); };
  if (typed == std::string(1, kNSReturnCharacter) && action() && target()) {
    sendAction_to(action(), target());
  } else if (typed.size() == 1 && static_cast<unsigned char>(typed[0]) < 0x20) {
    NSControl::keyDown(event);  // Return without an action, Escape, Tab: the window's
  } else if (typed == std::string(1, kNSBackspaceCharacter) || is(NSDeleteFunctionKey)) {
    if (from == to) {
      anchor_ = is(NSDeleteFunctionKey) ? CharacterAfter(text, caret_) : CharacterBefore(text, caret_);
      if (anchor_ == caret_) return;
    }
    Replace({}, false);
  } else if (is(NSLeftArrowFunctionKey) || is(NSRightArrowFunctionKey)) {
    const bool left = is(NSLeftArrowFunctionKey);
    if (command) MoveCaret(left ? 0 : text.size(), shift);
    else if (!shift && from != to) MoveCaret(left ? from : to, false);
    else MoveCaret(left ? CharacterBefore(text, caret_) : CharacterAfter(text, caret_), shift);
  } else if (is(NSHomeFunctionKey) || is(NSUpArrowFunctionKey)) {
    MoveCaret(0, shift);
  } else if (is(NSEndFunctionKey) || is(NSDownArrowFunctionKey)) {
    MoveCaret(text.size(), shift);
  } else if (!command && !typed.empty() && static_cast<unsigned char>(typed[0]) >= 0x20 &&
             static_cast<unsigned char>(typed[0]) != 0xEF && typed != std::string(1, kNSBackspaceCharacter)) {
    Replace(typed, true);  // the private codes of the keys that type nothing begin with 0xEF
  }
}

void NSTextField::drawRect(NSRect) {
  const NSRect box = bounds();
  if (bezeled_ && !isEnabled()) {
    // Dimmed, so that a disabled field shows it even with nothing in it; a colour it was given stays.
    PaintRect(box, kDisabledControlBorder);
    PaintRect(NSInsetRect(box, 1, 1), background_ ? background_->Pixel() : kDisabledControlFill);
  } else if (bezeled_) {
    PaintRect(box, editing_ ? kSelectionColour : kControlBorder);
    PaintRect(NSInsetRect(box, 1, 1), background_ ? background_->Pixel() : Argb(0xFF, 0xFF, 0xFF));
  } else if (drawsBackground_ && background_) {
    PaintRect(box, background_->Pixel());
  }
  const std::string text = CurrentText();
  const std::string shown = Shown(text);
  const uint32_t colour = !isEnabled() ? Argb(0x99, 0x99, 0x99) : textColor_ ? textColor_->Pixel() : Argb(0, 0, 0);
  auto font = FontFor(NSControl::font());
  const NSRect inside = NSInsetRect(box, bezeled_ ? 4 : 1, 0);
  DrawState* s = Current();
  const draw::Rect pixels = ToPixels(*s, inside);
  // A label wraps its words to its width; a field keeps one line. A field with room for several lines
  // shows them from its top.
  const bool fromTop = inside.size.height >= 2 * font->metrics().height;
  const int top = fromTop ? pixels.top : pixels.top + (pixels.height() - font->metrics().height) / 2;
  // Where a place in the text shows (the field's text starts at its left).
  auto xOf = [&](size_t at) {
    return std::min(pixels.right - 1, pixels.left + font->Measure(Shown(text.substr(0, std::min(at, text.size())))) + 1);
  };
  if (editing_ && anchor_ != caret_) {
    const int left = xOf(std::min(anchor_, caret_)), right = xOf(std::max(anchor_, caret_));
    PaintRegion(draw::Region(draw::Rect{left, top, right, top + font->metrics().height}), Argb(0xB5, 0xD5, 0xFF));
  }
  TextInRect(shown, *font, inside, colour, AlignOf(alignment()), !isEditable() && !bezeled_, fromTop);
  if (editing_) {
    const int x = xOf(caret_);
    PaintRegion(draw::Region(draw::Rect{x, top, x + 1, top + font->metrics().height}), Argb(0, 0, 0));
  }
}

std::string NSSecureTextField::Shown(const std::string& text) const {
  std::string bullets;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) bullets += "\xE2\x80\xA2";  // one bullet a character
  return bullets;
}

// ---- NSTextView

NSTextView* NSTextView::initWithFrame(NSRect frame) {
  NSView::initWithFrame(frame);
  text_ = Copy(nullptr);
  return this;
}

void NSTextView::dealloc() {
  if (font_) font_->release();
  if (colour_) colour_->release();
  NSText::dealloc();
}

void NSTextView::setFont(NSFont* font) {
  Assign(font_, font);
  Fit();
}

void NSTextView::setTextColor(NSColor* colour) {
  Assign(colour_, colour);
  setNeedsDisplay(YES);
}

void NSTextView::setString(NSString* text) {
  NSText::setString(text);
  Fit();
}

void NSTextView::Fit() {
  // In a scroll view: as tall as its lines, at least as tall as what shows it. Elsewhere its frame stays.
  NSView* clip = superview();
  if (!clip || !dynamic_cast<NSScrollView*>(clip->superview())) {
    setNeedsDisplay(YES);
    return;
  }
  auto font = FontFor(font_ ? font_ : NSFont::systemFontOfSize(12));
  const size_t lines = TextLines(text_ ? text_->str() : "", *font, TextWidth(), true).size();
  const CGFloat height = std::max(static_cast<CGFloat>(static_cast<int>(lines) * font->metrics().height + 4), clip->frame().size.height);
  if (height != frame().size.height) setFrameSize(NSMakeSize(frame().size.width, height));
  setNeedsDisplay(YES);
}

void NSTextView::insertText(NSString* text) {
  setString(NSString::stringWithStd((text_ ? text_->str() : "") + (text ? text->str() : "")));
  NSNotificationCenter::defaultCenter()->postNotificationName_object(NSTextDidChangeNotification, this);
}

void NSTextView::scrollRangeToVisible(NSRange range) {
  auto* clip = superview();
  auto* scroll = clip ? dynamic_cast<NSScrollView*>(clip->superview()) : nullptr;
  if (!scroll) return;
  auto font = FontFor(font_ ? font_ : NSFont::systemFontOfSize(12));
  const std::string text = text_ ? text_->str() : "";
  // The wrapped line the range starts on.
  int line = -1;
  for (const draw::TextLine& l : TextLines(text, *font, TextWidth(), true)) line += l.begin <= range.location;
  line = std::max(0, line);
  scroll->scrollRectToVisible(NSMakeRect(0, static_cast<CGFloat>(line * font->metrics().height), 1,
                                         static_cast<CGFloat>(font->metrics().height)));
}

void NSTextView::setDrawsBackground(BOOL draws) {
  drawsBackground_ = draws;
  setNeedsDisplay(YES);
}

void NSTextView::drawRect(NSRect) {
  if (drawsBackground_) PaintRect(bounds(), Argb(0xFF, 0xFF, 0xFF));
  auto font = FontFor(font_ ? font_ : NSFont::systemFontOfSize(12));
  const uint32_t colour = colour_ ? colour_->Pixel() : Argb(0, 0, 0);
  DrawState* s = Current();
  const draw::Point origin = ToPixel(*s, NSMakePoint(4, 2));
  int y = origin.y;
  // The lines wrap to the view's width; its scroll view shows those below.
  const std::string text = text_ ? text_->str() : "";
  for (const draw::TextLine& line : TextLines(text, *font, TextWidth(), true)) {
    PaintText(text.substr(line.begin, line.end - line.begin), *font, {origin.x, y}, colour);
    y += font->metrics().height;
  }
}

int NSTextView::TextWidth() const { return std::max(1, static_cast<int>(frame().size.width) - 8); }

void NSTextView::keyDown(NSEvent* event) {
  if (!editable_) {
    NSText::keyDown(event);
    return;
  }
  const std::string typed = event->characters() ? event->characters()->str() : "";
  std::string text = text_ ? text_->str() : "";
  if (typed == std::string(1, kNSBackspaceCharacter)) {
    if (!text.empty()) text.pop_back();
  } else if (typed == std::string(1, kNSReturnCharacter)) {
    text += '\n';
  } else if (!typed.empty() && static_cast<unsigned char>(typed[0]) >= 0x20 && static_cast<unsigned char>(typed[0]) != 0xEF) {
    text += typed;
  } else {
    return;
  }
  setString(NSString::stringWithStd(text));
  NSNotificationCenter::defaultCenter()->postNotificationName_object(NSTextDidChangeNotification, this);
}

// ---- NSProgressIndicator

void NSProgressIndicator::dealloc() {
  if (timer_) {
    timer_->invalidate();
    timer_->release();
  }
  NSView::dealloc();
}

void NSProgressIndicator::startAnimation(id) {
  if (animating_) return;
  animating_ = true;
  // The timer holds this view while it runs: stopAnimation lets it go.
  timer_ = NSTimer::scheduledTimerWithTimeInterval_target_selector_userInfo_repeats(0.1, this, &NSProgressIndicator::Tick,
                                                                                    nullptr, YES);
  timer_->retain();
  setNeedsDisplay(YES);
}

void NSProgressIndicator::stopAnimation(id) {
  if (!animating_) return;
  animating_ = false;
  timer_->invalidate();
  timer_->release();
  timer_ = nullptr;
  setNeedsDisplay(YES);
}

void NSProgressIndicator::Tick(NSTimer*) {
  phase_ = (phase_ + 1) % 12;
  setNeedsDisplay(YES);
}

void NSProgressIndicator::setIndeterminate(BOOL indeterminate) {
  indeterminate_ = indeterminate;
  setNeedsDisplay(YES);
}

void NSProgressIndicator::setDoubleValue(double value) {
  value_ = std::clamp(value, min_, max_);
  setNeedsDisplay(YES);
}

void NSProgressIndicator::setDisplayedWhenStopped(BOOL displayed) {
  displayedWhenStopped_ = displayed;
  setNeedsDisplay(YES);
}

void NSProgressIndicator::drawRect(NSRect) {
  if (!animating_ && !displayedWhenStopped_ && indeterminate_) return;
  const NSRect box = bounds();
  if (style_ == NSProgressIndicatorSpinningStyle) {
    // Twelve spokes, the one of the phase darkest.
    const CGFloat r = std::min(box.size.width, box.size.height) / 2;
    for (int i = 0; i < 12; ++i) {
      const double angle = i * 3.14159265 / 6;
      const int shade = animating_ ? 0x40 + ((i - phase_ + 12) % 12) * 0x10 : 0xB0;
      Current()->stroke = Argb(shade, shade, shade);
      Current()->fill = Current()->stroke;
      NSBezierPath* spoke = NSBezierPath::bezierPath();
      spoke->setLineWidth(2);
      spoke->moveToPoint(NSMakePoint(NSMidX(box) + static_cast<CGFloat>(r * 0.45 * std::cos(angle)),
                                     NSMidY(box) + static_cast<CGFloat>(r * 0.45 * std::sin(angle))));
      spoke->lineToPoint(NSMakePoint(NSMidX(box) + static_cast<CGFloat>(r * 0.9 * std::cos(angle)),
                                     NSMidY(box) + static_cast<CGFloat>(r * 0.9 * std::sin(angle))));
      spoke->stroke();
    }
    return;
  }
  const NSRect bar = NSMakeRect(0, std::round(NSMidY(box) - 6), box.size.width, 12);
  RoundedBox(bar, 5, Argb(0xE6, 0xE6, 0xE6), kControlBorder);
  if (indeterminate_) {
    if (!animating_) return;
    // Stripes moving with the phase.
    DrawState saved = *Current();
    NSRectClip(NSInsetRect(bar, 1, 1));
    for (CGFloat x = -24 + phase_ * 2; x < bar.size.width; x += 24)
      PaintRect(NSMakeRect(x, bar.origin.y, 12, bar.size.height), kSelectionColour);
    *Current() = saved;
    return;
  }
  const double share = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  if (share > 0)
    RoundedBox(NSMakeRect(0, bar.origin.y, static_cast<CGFloat>(bar.size.width * share), bar.size.height), 5,
               kSelectionColour, kSelectionColour);
}
