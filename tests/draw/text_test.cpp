// Text in one font: code points, control characters, glyphs from other faces; lines, tabs and wrapping.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "draw/text.h"

namespace tavrin::draw {
namespace {

constexpr Pixel kPaper = 0xFFFFFF, kInk = 0x000000;

std::shared_ptr<Font> Sans(int pixels, bool utf8 = false) {
  auto font = Font::Open({.face = "Tahoma", .height = -pixels, .utf8 = utf8});
  EXPECT_NE(font, nullptr);
  return font;
}

// The columns of a surface that hold any ink.
struct Inked {
  int left = -1, right = -1, pixels = 0;
};
Inked InkOf(const Surface& s) {
  Inked ink;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (s.at(x, y) != kPaper) {
        ++ink.pixels;
        if (ink.left < 0 || x < ink.left) ink.left = x;
        ink.right = std::max(ink.right, x + 1);
      }
  return ink;
}

Surface Drawn(const Font& font, std::string_view text, int tabStop = 0) {
  Surface s(200, 30, kPaper);
  DrawLine(font, s, Region(s.bounds()), 0, 0, text, tabStop, kInk);
  return s;
}

// Every face the programs name, Windows' and the Mac's, is a DejaVu face in the weight and slant asked for,
// at the size asked for: a character height (negative) or a cell height (positive).
TEST(TextTest, EveryFaceTheProgramsNameIsADejaVuFaceAtTheAskedSizeWeightAndSlant) {
  struct Case {
    const char* face;
    const char* family;
    const char* file;  // the file's name as far as its style
  } cases[] = {{"Tahoma", "DejaVu Sans", "DejaVuSans"},
               {"Arial", "DejaVu Sans", "DejaVuSans"},
               {"MS Sans Serif", "DejaVu Sans", "DejaVuSans"},
               {"MS Shell Dlg", "DejaVu Sans", "DejaVuSans"},
               {"", "DejaVu Sans", "DejaVuSans"},
               {"Helvetica", "DejaVu Sans", "DejaVuSans"},
               {"Courier New", "DejaVu Sans Mono", "DejaVuSansMono"},
               {"Times", "DejaVu Serif", "DejaVuSerif"},
               {"Times New Roman", "DejaVu Serif", "DejaVuSerif"}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.face);
    const bool serif = std::string(each.family) == "DejaVu Serif";
    for (const auto& [weight, italic, style] :
         {std::tuple{400, false, "Book"}, std::tuple{700, false, "Bold"},
          std::tuple{400, true, serif ? "Italic" : "Oblique"}, std::tuple{700, true, serif ? "Bold Italic" : "Bold Oblique"}}) {
      const auto cell = Font::Open({.face = each.face, .height = 16, .weight = weight, .italic = italic});
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->resolved().family, each.family);
      EXPECT_EQ(cell->resolved().style, style);
      const std::string file = std::filesystem::path(cell->resolved().path).stem().string();
      EXPECT_EQ(file.substr(0, file.find('-')), each.file);
      EXPECT_EQ(cell->metrics().height, 16);
      EXPECT_EQ(cell->metrics().weight, weight);
      const auto character = Font::Open({.face = each.face, .height = -12, .weight = weight, .italic = italic});
      EXPECT_EQ(character->metrics().height - character->metrics().internalLeading, 12);
    }
  }
  // The drawn symbol face of the window buttons and check marks.
  EXPECT_EQ(Font::Open({.face = "Marlett", .height = -13})->resolved().family, "Marlett");
}

TEST(TextTest, ControlCharactersTakeNoRoomAndDrawNothing) {
  auto font = Sans(13);
  EXPECT_EQ(font->Measure("a\tb\r\n\x01\x7F"), font->Measure("ab"));
  // The bytes Windows-1252 leaves undefined are C1 controls.
  for (const char* controls : {"\t", "\r\n", "\x01\x1F\x7F", "\x81\x8D\x8F\x90\x9D"}) {
    EXPECT_EQ(InkOf(Drawn(*font, controls)).pixels, 0) << controls;
    EXPECT_EQ(font->MissingGlyphs(controls), 0);
  }
  EXPECT_EQ(InkOf(Drawn(*font, "x\ny")).pixels, InkOf(Drawn(*font, "xy")).pixels);
}

TEST(TextTest, StringsAreWindows1252OrUtf8AsTheFontWasOpened) {
  auto cp1252 = Sans(13), utf8 = Sans(13, true);
  EXPECT_EQ(utf8->Measure("caf\xC3\xA9 \xE2\x82\xAC"), cp1252->Measure("caf\xE9 \x80"));
  EXPECT_TRUE(Drawn(*utf8, "\xE2\x80\xA2").SamePixels(Drawn(*cp1252, "\x95")));
  // A byte that starts no well-formed sequence stands for its Windows-1252 character.
  EXPECT_EQ(CodePoints("a\xE9z", true), (std::u32string{U'a', 0xE9, U'z'}));
  EXPECT_EQ(CodePoints("\xE2\x82", true), (std::u32string{0xE2, 0x201A}));
  EXPECT_EQ(CodePoints("\xED\xA0\x80", true).size(), 3u) << "a surrogate is no character";
  EXPECT_EQ(CodePoints("\xF0\x9F\x98\x80", true), std::u32string{0x1F600});
}

TEST(TextTest, ACharacterTheFaceLacksComesFromAnotherInstalledFace) {
  auto font = Sans(16, true);
  // U+2336 is in the DejaVu fixed face, not in the sans one.
  const Surface fallback = Drawn(*font, "\xE2\x8C\xB6");
  EXPECT_GT(InkOf(fallback).pixels, 0);
  EXPECT_EQ(font->MissingGlyphs("a\xE2\x8C\xB6z"), 0);
  EXPECT_GT(font->Measure("\xE2\x8C\xB6"), 0);
  // An unassigned code point is in no face: counted, and drawn as the face's box.
  const Surface box = Drawn(*font, "\xCD\xB8");
  EXPECT_EQ(font->MissingGlyphs("a\xCD\xB8z\xCD\xB8"), 2);
  EXPECT_GT(InkOf(box).pixels, 0);
  EXPECT_FALSE(fallback.SamePixels(box));
  // A bold font's borrowed glyph is bold too.
  auto bold = Font::Open({.face = "Tahoma", .height = -16, .weight = 700, .utf8 = true});
  EXPECT_GT(InkOf(Drawn(*bold, "\xE2\x8C\xB6")).pixels, InkOf(fallback).pixels);
}

TEST(TextTest, TabsGoToTheirStopsFromTheLineStart) {
  auto font = Sans(13);
  const int stop = 40;
  ASSERT_LT(font->Measure("ab"), stop);
  EXPECT_EQ(LineWidth(*font, "ab\tc", stop), stop + font->Measure("c"));
  EXPECT_EQ(LineWidth(*font, "ab\t\tc", stop), 2 * stop + font->Measure("c"));
  EXPECT_EQ(LineWidth(*font, "ab\tc", 0), font->Measure("abc"));
  const Inked c = InkOf(Drawn(*font, "\tc", stop));
  EXPECT_GE(c.left, stop);
  EXPECT_LT(c.left, stop + 4);
  Surface small(10, 10, kPaper);
  EXPECT_EQ(DrawLine(*font, small, Region(small.bounds()), 0, 0, "ab\tc", stop, kInk), stop + font->Measure("c"));
}

std::vector<std::string> Texts(std::string_view text, const std::vector<TextLine>& lines) {
  std::vector<std::string> out;
  for (const TextLine& line : lines) out.emplace_back(text.substr(line.begin, line.end - line.begin));
  return out;
}

TEST(TextTest, LineBreaksEndLinesAndABreakAtTheEndStartsNone) {
  auto font = Sans(13);
  const std::string text = "one\r\ntwo\nthree\rfour\n";
  const auto lines = BreakLines(*font, text, {});
  EXPECT_EQ(Texts(text, lines), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(lines[2].width, font->Measure("three"));
  EXPECT_EQ(Texts("a\n\nb", BreakLines(*font, "a\n\nb", {})), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(BreakLines(*font, "", {}).size(), 1u);
  EXPECT_EQ(BreakLines(*font, text, {.lineBreaks = false}).size(), 1u);
}

TEST(TextTest, WrappingBreaksAtSpacesAndCutsOnlyWhenAsked) {
  auto font = Sans(13);
  const std::string text = "alpha beta gamma";
  const int room = font->Measure("alpha beta");
  EXPECT_EQ(Texts(text, BreakLines(*font, text, {.width = room, .wrap = true})),
            (std::vector<std::string>{"alpha beta", "gamma"}));
  EXPECT_EQ(Texts(text, BreakLines(*font, text, {.width = room - 1, .wrap = true})),
            (std::vector<std::string>{"alpha", "beta", "gamma"}));
  // Each paragraph wraps on its own.
  EXPECT_EQ(Texts("alpha beta\ngamma", BreakLines(*font, "alpha beta\ngamma", {.width = room, .wrap = true})),
            (std::vector<std::string>{"alpha beta", "gamma"}));
  const std::string word = "abcdefghijklmnop";
  const int narrow = font->Measure("abcdef");
  EXPECT_EQ(BreakLines(*font, word, {.width = narrow, .wrap = true}).size(), 1u);
  const auto cut = BreakLines(*font, word, {.width = narrow, .wrap = true, .cutWords = true});
  ASSERT_GE(cut.size(), 3u);
  EXPECT_EQ(Texts(word, cut)[0], "abcdef");
  for (const TextLine& line : cut) EXPECT_LE(line.width, narrow);
  // A cut never splits a UTF-8 character.
  auto utf8 = Sans(13, true);
  const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  for (const TextLine& line : BreakLines(*utf8, accents, {.width = utf8->Measure("\xC3\xA9\xC3\xA9"), .wrap = true, .cutWords = true}))
    EXPECT_EQ((line.end - line.begin) % 2, 0u);
}

TEST(TextTest, FitTellsWhetherTextIsWithinItsBoxAndWhatHadNoGlyph) {
  auto font = Sans(13, true);
  const int line = font->metrics().height;
  const std::string text = "Enter the path\tand press";
  const TextLayout layout{.width = LineWidth(*font, text, 32), .tabStop = 32};
  EXPECT_TRUE(FitText(*font, text, line, layout).fits);
  EXPECT_FALSE(FitText(*font, text, line, {.width = layout.width - 1, .tabStop = 32}).fits);
  EXPECT_FALSE(FitText(*font, "one\ntwo", line, {}).fits) << "the second line is below the box";
  EXPECT_TRUE(FitText(*font, "one\ntwo\n", 2 * line, {}).fits);
  const TextFit wrapped = FitText(*font, "alpha beta gamma", 0, {.width = font->Measure("alpha beta"), .wrap = true});
  EXPECT_TRUE(wrapped.fits);
  EXPECT_EQ(wrapped.height, 2 * line);
  EXPECT_EQ(FitText(*font, "x\xCD\xB8", line, {}).missing, 1);
}

}  // namespace
}  // namespace tavrin::draw
