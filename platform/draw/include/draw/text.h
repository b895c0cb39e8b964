// Text through FreeType with the DejaVu faces. A face name is mapped to a font file: sans faces to
// DejaVu Sans, "Courier New" and other fixed faces to DejaVu Sans Mono, serif faces to DejaVu Serif;
// weight >= 600 takes the bold file, italic the oblique one. "Marlett" is drawn by code: its glyphs are
// the window-button and check-mark symbols. Strings are single-byte (Windows-1252) unless the font is
// opened for UTF-8. A character the face lacks is drawn from another installed face; control characters
// (tabs and line breaks among them) take no room and draw nothing: laying text out in lines is
// BreakLines' work.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "draw/region.h"
#include "draw/surface.h"

namespace tavrin::draw {

struct FontSpec {
  std::string face;
  int height = 0;      // < 0: character height in pixels; > 0: cell height; 0: the default size
  int width = 0;       // average character width; 0: natural
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int escapement = 0;  // tenths of a degree, counter-clockwise; drawn turned to the nearest quarter
  bool utf8 = false;   // strings are UTF-8 (else Windows-1252)
};

struct FontMetrics {
  int height = 0;  // ascent + descent
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int externalLeading = 0;
  int averageCharWidth = 0;
  int maxCharWidth = 0;
  int weight = 400;
  bool fixedPitch = false;
};

// Which file a face resolves to: the family and style as the file names them.
struct ResolvedFace {
  std::string family;  // "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif" or "Marlett"
  std::string style;   // "Book", "Bold", "Oblique", "Bold Oblique"
  std::string path;    // empty for the drawn face
};
ResolvedFace ResolveFace(const std::string& face, int weight, bool italic);

// The folder holding the DejaVu files (TAVRIN_FONT_DIR, else the system's).
std::string FontDirectory();

// A font at one size. Thread-safe: every use takes the text engine's lock.
class Font {
 public:
  static std::shared_ptr<Font> Open(const FontSpec& spec);
  ~Font();
  struct Impl;

  const FontSpec& spec() const { return spec_; }
  const ResolvedFace& resolved() const { return resolved_; }
  const FontMetrics& metrics() const { return metrics_; }
  // Pixel advance of one character (a byte as Windows-1252, or a code point) and of a string (along the
  // text direction).
  int Advance(unsigned char c) const;
  int AdvanceOf(char32_t c) const;
  int Measure(std::string_view text) const;
  // How many characters of the text no installed face has a glyph for (each drawn as the face's box).
  int MissingGlyphs(std::string_view text) const;
  // Draws text with the top-left of its cell at (x, y) (for turned text: the cell's corner that would be
  // top-left before turning), in `color`; `clip` limits it. Returns the advance.
  int Draw(Surface& dst, const Region& clip, int x, int y, std::string_view text, Pixel color) const;
  // The rectangle Draw would touch (cell box, turned with the text).
  Rect CellBox(int x, int y, std::string_view text) const;
  // The turn the text is drawn with: 0, 900, 1800 or 2700.
  int Turn() const;

 private:
  Font() = default;
  static std::shared_ptr<Impl> MakeImpl(const FontSpec& spec, const ResolvedFace& resolved);
  std::shared_ptr<Impl> impl_;
  FontSpec spec_;
  ResolvedFace resolved_;
  FontMetrics metrics_;
};

// Unicode code point of a Windows-1252 byte.
char32_t CodePointOf1252(unsigned char c);
// The Windows-1252 byte of a code point; `missing` for one the code page has not.
unsigned char Byte1252Of(char32_t c, unsigned char missing = '?');
// A code point as UTF-8.
std::string Utf8Of(char32_t c);
// The code points of a string: UTF-8 (a byte that is no part of a well-formed sequence stands for its
// Windows-1252 character) or Windows-1252.
std::u32string CodePoints(std::string_view text, bool utf8);
// Whether a code point is a control character (C0, DEL or C1), which no face draws.
constexpr bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// ---- lines of text

// How a text is laid out in lines.
struct TextLayout {
  int width = 0;           // the room for a line, in pixels (0: as much as it takes)
  bool wrap = false;       // lines break at spaces to stay within the width
  bool cutWords = false;   // with wrap: a word wider than the room is cut between characters
  bool lineBreaks = true;  // CR, LF and CR LF end a line (a break at the very end starts none); else
                           // they take no room
  int tabStop = 0;         // pixels between tab stops, counted from the line's start (0: a tab takes no room)
};

// A line: the bytes [begin, end) of the text (its break and the space it broke at left out), its width.
struct TextLine {
  size_t begin = 0, end = 0;
  int width = 0;
};
std::vector<TextLine> BreakLines(const Font& font, std::string_view text, const TextLayout& layout);
// The width of one line, tabs going to their stops.
int LineWidth(const Font& font, std::string_view line, int tabStop);
// Draws one line with the top-left of its cell at (x, y), tabs going to their stops; its width.
int DrawLine(const Font& font, Surface& dst, const Region& clip, int x, int y, std::string_view line, int tabStop,
             Pixel color);

// Whether a text laid out so fits a box `height` pixels tall and its layout's width (0: any), and how
// many of its characters had no glyph in any face: what a check of a window's text asks.
struct TextFit {
  bool fits = true;
  int missing = 0;
  int width = 0, height = 0;  // the room it takes
};
TextFit FitText(const Font& font, std::string_view text, int height, const TextLayout& layout);

}  // namespace tavrin::draw
