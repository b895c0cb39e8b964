// How a program's window looks to a person, checked from outside through the window service: the text of
// the window and of everything in it shows whole (nothing cut, no character without a glyph), and the
// window's picture is the reference picture kept in the source tree (see reference_image.h).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "draw/surface.h"

namespace tavrin::test {

// The lines of a window listing (as "tavrin-ctl windows" prints it) that belong to the top-level window
// `handle` ("0x..."), that window's own line first: the window and everything in it.
std::vector<std::string> ListedWithin(const std::vector<std::string>& listing, const std::string& handle);
// The shown windows among `lines` whose text the program says was cut or has characters no face has a
// glyph for; empty when all of it shows.
std::vector<std::string> CutOrMissingText(const std::vector<std::string>& lines);

// The picture of the top-level window `handle` of process `pid`, through its window service.
std::optional<draw::Surface> WindowPicture(uint32_t pid, uint64_t handle);

// A part of a picture whose pixels change by themselves (a clock, a moving bar): painted over before a
// comparison, in the picture's own coordinates.
struct ChangingPart {
  int left = 0, top = 0, right = 0, bottom = 0;
};
void PaintOver(draw::Surface& picture, const std::vector<ChangingPart>& parts);

// Takes pictures with `shoot` (the changing parts painted over) until one matches the reference, or, with
// TAVRIN_UPDATE_REFERENCE=1, until they stay alike for `still` and the last is written as the reference.
::testing::AssertionResult SettlesAsReference(const std::function<std::optional<draw::Surface>()>& shoot,
                                              const std::vector<ChangingPart>& changing,
                                              const std::string& referencePath,
                                              std::chrono::milliseconds still = std::chrono::seconds(1));

// The two checks for the top-level window `handle` ("0x...") of process `pid`: its picture settles as the
// reference, then nothing in the window listing (`listing` gives its lines) is cut or without glyphs.
void ExpectShownWhole(uint32_t pid, const std::string& handle, const std::vector<ChangingPart>& changing,
                      const std::string& referencePath, const std::function<std::vector<std::string>()>& listing);

}  // namespace tavrin::test
