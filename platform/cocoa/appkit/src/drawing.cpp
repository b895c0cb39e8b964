// The drawing state, painting with alpha, text, and the graphics context.
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "appkit_internal.h"
#include "draw/raster.h"
#include "gui/desktop.h"

namespace draw = tavrin::draw;

namespace appkit::detail {
namespace {

// Drawing happens on the main thread only, views inside views: a stack.
std::vector<DrawState>& Stack() {
  static thread_local std::vector<DrawState> stack;
  return stack;
}

int Round(CGFloat v) { return static_cast<int>(std::lround(v)); }

// Straight-alpha "over": the colour at opacity `a` (0..255) onto a pixel.
Pixel Over(Pixel dst, uint32_t colour, int a, bool hasAlpha) {
  const int sr = (colour >> 16) & 0xFF, sg = (colour >> 8) & 0xFF, sb = colour & 0xFF;
  if (!hasAlpha) {
    auto mix = [a](int s, int d) { return d + (s - d) * a / 255; };
    return draw::Rgb(mix(sr, draw::RedOf(dst)), mix(sg, draw::GreenOf(dst)), mix(sb, draw::BlueOf(dst)));
  }
  const int da = draw::AlphaOf(dst);
  const int outA = a + da * (255 - a) / 255;
  if (outA == 0) return 0;
  auto mix = [&](int s, int d) { return (s * a + d * da * (255 - a) / 255) / outA; };
  return (static_cast<Pixel>(outA) << 24) |
         draw::Rgb(mix(sr, draw::RedOf(dst)), mix(sg, draw::GreenOf(dst)), mix(sb, draw::BlueOf(dst)));
}

}  // namespace

DrawState* Current() { return Stack().empty() ? nullptr : &Stack().back(); }
void Begin(const DrawState& state) { Stack().push_back(state); }
void End() {
  if (!Stack().empty()) Stack().pop_back();
}

draw::Point ToPixel(const DrawState& s, NSPoint p) {
  return {Round(s.originX + p.x), Round(s.flipped ? s.originY + p.y : s.originY - p.y)};
}

draw::Rect ToPixels(const DrawState& s, NSRect r) {
  draw::Point a = ToPixel(s, r.origin), b = ToPixel(s, NSMakePoint(NSMaxX(r), NSMaxY(r)));
  return draw::Rect{a.x, a.y, b.x, b.y}.normalized();
}

void PaintRegion(const draw::Region& area, uint32_t colour, bool replace) {
  DrawState* s = Current();
  if (!s || !s->surface) return;
  const int a = static_cast<int>(colour >> 24);
  draw::Region shown = draw::Region::Combine(area, s->clip, draw::Region::Op::kAnd);
  shown = shown.clipped(s->surface->bounds());
  if (replace || a == 255) {
    // A window cannot be seen through: what a clear colour leaves shows the desktop's colour.
    Pixel value = colour;
    if (!s->hasAlpha) value = a == 255 ? colour & 0xFFFFFF : Over(tavrin::gui::kDesktopColour, colour, a, false);
    shown.ForEachRect(s->surface->bounds(), [&](const draw::Rect& r) {
      for (int y = r.top; y < r.bottom; ++y) std::fill_n(s->surface->row(y) + r.left, r.width(), value);
    });
    return;
  }
  if (a == 0) return;
  shown.ForEachRect(s->surface->bounds(), [&](const draw::Rect& r) {
    for (int y = r.top; y < r.bottom; ++y) {
      Pixel* row = s->surface->row(y);
      for (int x = r.left; x < r.right; ++x) row[x] = Over(row[x], colour, a, s->hasAlpha);
    }
  });
}

void PaintRect(NSRect rect, uint32_t colour, bool replace) {
  DrawState* s = Current();
  if (!s) return;
  PaintRegion(draw::Region(ToPixels(*s, rect)), colour, replace);
}

void PaintImage(const draw::Surface& picture, const draw::Rect& to, CGFloat fraction) {
  DrawState* s = Current();
  if (!s || !s->surface || picture.empty() || to.empty()) return;
  const int f = std::clamp(Round(fraction * 255), 0, 255);
  draw::Region shown = s->clip.clipped(to).clipped(s->surface->bounds());
  shown.ForEachRect(s->surface->bounds(), [&](const draw::Rect& r) {
    for (int y = r.top; y < r.bottom; ++y) {
      const int py = (y - to.top) * picture.height() / to.height();
      Pixel* row = s->surface->row(y);
      for (int x = r.left; x < r.right; ++x) {
        const Pixel p = picture.at((x - to.left) * picture.width() / to.width(), py);
        const int a = draw::AlphaOf(p) * f / 255;
        if (a) row[x] = Over(row[x], p, a, s->hasAlpha);
      }
    }
  });
}

std::shared_ptr<draw::Font> SystemFont(CGFloat size, bool bold) {
  static std::mutex lock;
  static auto* fonts = new std::map<std::pair<int, bool>, std::shared_ptr<draw::Font>>;
  const int pixels = std::max(1, Round(size));
  std::lock_guard guard(lock);
  auto& font = (*fonts)[{pixels, bold}];
  if (!font) font = draw::Font::Open({.face = "DejaVu Sans", .height = -pixels, .weight = bold ? 700 : 400, .utf8 = true});
  return font;
}

void PaintText(const std::string& utf8, const draw::Font& font, draw::Point topLeft, uint32_t colour) {
  DrawState* s = Current();
  if (!s || !s->surface) return;
  if (s->drawnText) s->drawnText->missing += font.MissingGlyphs(utf8);
  const draw::Rect box{topLeft.x, topLeft.y, topLeft.x + draw::LineWidth(font, utf8, kTabInterval),
                       topLeft.y + font.metrics().height};
  const draw::Rect shownBox = s->clip.bounds().intersect(box).intersect(s->surface->bounds());
  if (shownBox.empty()) return;
  // Drawn white on black aside, so that the glyphs' coverage blends in any colour over any pixels.
  draw::Surface mask(box.width(), box.height(), 0);
  draw::DrawLine(font, mask, draw::Region(mask.bounds()), 0, 0, utf8, kTabInterval, 0xFFFFFF);
  const int alpha = static_cast<int>(colour >> 24);
  s->clip.ForEachRect(shownBox, [&](const draw::Rect& r) {
    for (int y = r.top; y < r.bottom; ++y) {
      Pixel* row = s->surface->row(y);
      for (int x = r.left; x < r.right; ++x) {
        const int coverage = draw::GreenOf(mask.at(x - box.left, y - box.top)) * alpha / 255;
        if (coverage) row[x] = Over(row[x], colour, coverage, s->hasAlpha);
      }
    }
  });
}

std::vector<draw::TextLine> TextLines(const std::string& utf8, const draw::Font& font, int width, bool wrap) {
  return draw::BreakLines(font, utf8, {.width = std::max(0, width), .wrap = wrap && width > 0, .tabStop = kTabInterval});
}

void TextInRect(const std::string& utf8, const draw::Font& font, NSRect rect, uint32_t colour, Align align, bool wrap,
                bool fromTop) {
  DrawState* s = Current();
  if (!s) return;
  const draw::Rect box = ToPixels(*s, rect);
  const std::vector<draw::TextLine> lines = TextLines(utf8, font, box.width(), wrap);
  const int lineHeight = font.metrics().height;
  const int height = lineHeight * static_cast<int>(lines.size());
  int y = lines.size() == 1 && !fromTop ? box.top + (box.height() - lineHeight) / 2 : box.top;
  if (s->drawnText && !utf8.empty()) {
    int widest = 0;
    for (const draw::TextLine& line : lines) widest = std::max(widest, line.width);
    // Text taller than its room by no more than the leading above its glyphs loses nothing.
    if (widest > box.width() || height - font.metrics().internalLeading > box.height()) s->drawnText->cut = true;
  }
  DrawState clipped = *s;
  clipped.clip = s->clip.clipped(box);
  Begin(clipped);
  for (const draw::TextLine& line : lines) {
    int x = box.left;
    if (align == Align::kCenter) x = box.left + (box.width() - line.width) / 2;
    if (align == Align::kRight) x = box.right - line.width;
    PaintText(utf8.substr(line.begin, line.end - line.begin), font, {x, y}, colour);
    y += lineHeight;
  }
  End();
}

}  // namespace appkit::detail

using namespace appkit::detail;

// ---- graphics context

NSGraphicsContext* NSGraphicsContext::currentContext() {
  // One object stands for every drawing: what it does acts on the drawing under way.
  static NSGraphicsContext* context = alloc<NSGraphicsContext>();
  return Current() ? context : nullptr;
}

void NSGraphicsContext::saveGraphicsState_class() {
  if (DrawState* s = Current()) Begin(DrawState(*s));
}

void NSGraphicsContext::restoreGraphicsState_class() { End(); }

void NSRectClip(NSRect rect) {
  if (DrawState* s = Current()) s->clip = s->clip.clipped(ToPixels(*s, rect));
}

void NSRectFill(NSRect rect) {
  if (DrawState* s = Current()) PaintRect(rect, s->fill, true);
}

void NSFrameRect(NSRect rect) {
  DrawState* s = Current();
  if (!s) return;
  const draw::Rect r = ToPixels(*s, rect);
  if (r.empty()) return;
  for (const draw::Rect& edge : {draw::Rect{r.left, r.top, r.right, r.top + 1}, draw::Rect{r.left, r.bottom - 1, r.right, r.bottom},
                                 draw::Rect{r.left, r.top, r.left + 1, r.bottom}, draw::Rect{r.right - 1, r.top, r.right, r.bottom}})
    PaintRegion(draw::Region(edge), s->fill);
}
