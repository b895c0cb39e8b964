#include "testsupport/window_look.h"

#include <algorithm>
#include <cstdlib>

#include "draw/png.h"
#include "gui/sysroot_windows.h"
#include "reference_image.h"
#include "testsupport/eventually.h"

namespace tavrin::test {

namespace {

size_t Depth(const std::string& line) { return line.find_first_not_of(' '); }

// A field of a window line after its text (which may hold anything): `key=value`.
std::string FieldAfterText(const std::string& line, const std::string& key) {
  const size_t tail = line.rfind("\" rect=");
  if (tail == std::string::npos) return "";
  const size_t at = line.find(" " + key + "=", tail);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 2;
  return line.substr(start, line.find(' ', start) - start);
}

}  // namespace

std::vector<std::string> ListedWithin(const std::vector<std::string>& listing, const std::string& handle) {
  std::vector<std::string> within;
  for (size_t i = 0; i < listing.size(); ++i) {
    if (Depth(listing[i]) != 0 || listing[i].compare(0, handle.size() + 1, handle + " ") != 0) continue;
    within.push_back(listing[i]);
    for (size_t k = i + 1; k < listing.size() && Depth(listing[k]) > 0 && listing[k].rfind("process ", 0) != 0; ++k)
      within.push_back(listing[k]);
    break;
  }
  return within;
}

std::vector<std::string> CutOrMissingText(const std::vector<std::string>& lines) {
  std::vector<std::string> wrong;
  for (const std::string& line : lines) {
    if (FieldAfterText(line, "visible") != "1") continue;
    const std::string cut = FieldAfterText(line, "cut"), missing = FieldAfterText(line, "missing");
    if (cut == "1" || (!missing.empty() && missing != "0")) wrong.push_back(line);
  }
  return wrong;
}

std::optional<draw::Surface> WindowPicture(uint32_t pid, uint64_t handle) {
  gui::automation::PublishedWindow window;
  window.pid = pid;
  window.handle = handle;
  std::vector<uint8_t> png;
  if (!gui::automation::Screenshot(&window, png)) return std::nullopt;
  return draw::DecodePng(png.data(), png.size());
}

void PaintOver(draw::Surface& picture, const std::vector<ChangingPart>& parts) {
  for (const ChangingPart& part : parts)
    for (int y = std::max(0, part.top); y < std::min(picture.height(), part.bottom); ++y)
      for (int x = std::max(0, part.left); x < std::min(picture.width(), part.right); ++x) picture.set(x, y, 0xFFFF00FF);
}

::testing::AssertionResult SettlesAsReference(const std::function<std::optional<draw::Surface>()>& shoot,
                                              const std::vector<ChangingPart>& changing,
                                              const std::string& referencePath, std::chrono::milliseconds still) {
  const char* update = std::getenv("TAVRIN_UPDATE_REFERENCE");
  const bool updating = update && std::string(update) == "1";
  std::optional<draw::Surface> last, previous;
  const auto take = [&] {
    previous = std::move(last);
    last = shoot();
    if (last) PaintOver(*last, changing);
    return last.has_value();
  };
  // A window still painting what just came is given a while; one that looks otherwise is shown at once
  // after that. A new reference is the picture once it stayed the same for `still` (a program updates
  // some of its look when it is idle).
  if (updating) {
    auto since = std::chrono::steady_clock::now();
    Eventually(
        [&] {
          if (!take()) return false;
          if (!previous || !Alike(*previous, *last, 0)) since = std::chrono::steady_clock::now();
          return std::chrono::steady_clock::now() - since >= still;
        },
        std::chrono::seconds(20));
  } else {
    Eventually([&] { return take() && SameAsReference(*last, referencePath); }, std::chrono::seconds(10));
  }
  if (!last) return ::testing::AssertionFailure() << "no picture of the window for " << referencePath;
  return MatchesReference(*last, referencePath);
}

void ExpectShownWhole(uint32_t pid, const std::string& handle, const std::vector<ChangingPart>& changing,
                      const std::string& referencePath, const std::function<std::vector<std::string>()>& listing) {
  const uint64_t window = std::stoull(handle, nullptr, 16);
  EXPECT_TRUE(SettlesAsReference([&] { return WindowPicture(pid, window); }, changing, referencePath));
  for (const std::string& wrong : CutOrMissingText(ListedWithin(listing(), handle)))
    ADD_FAILURE() << "text cut or without glyphs: " << wrong;
}

}  // namespace tavrin::test
