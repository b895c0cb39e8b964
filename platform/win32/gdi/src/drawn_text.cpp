// What became of the text each window drew: a small table beside the window table, written by the
// drawing calls on the window's thread and read by the window listing on any thread.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "gdi_internal.h"

namespace tavrin::gdi {

namespace {

// A window's text in its client area and in its frame (caption, menu bar), each counted since it was
// last drawn whole.
struct Drawn {
  std::optional<DrawnText> client, frame;
};

struct DrawnTexts {
  std::mutex lock;
  std::unordered_map<HWND, Drawn> byWindow;
};

DrawnTexts& Table() {
  static auto* table = new DrawnTexts;  // outlives the windows of static objects
  return *table;
}

// The windows this thread is painting, the innermost last (a child painted from inside its parent's paint).
thread_local std::vector<HWND> painting;

}  // namespace

std::optional<DrawnText> DrawnTextOf(HWND hwnd) {
  DrawnTexts& table = Table();
  std::lock_guard hold(table.lock);
  auto found = table.byWindow.find(hwnd);
  if (found == table.byWindow.end()) return std::nullopt;
  const Drawn& drawn = found->second;
  if (!drawn.client) return drawn.frame;
  if (!drawn.frame) return drawn.client;
  DrawnText both{drawn.client->cut || drawn.frame->cut, drawn.client->missing + drawn.frame->missing,
                 drawn.client->shortBy};
  if (!both.shortBy || (drawn.frame->shortBy && *drawn.frame->shortBy < *both.shortBy)) both.shortBy = drawn.frame->shortBy;
  return both;
}

void ForgetDrawnText(HWND hwnd) {
  DrawnTexts& table = Table();
  std::lock_guard hold(table.lock);
  table.byWindow.erase(hwnd);
}

namespace detail {

void NoteDrawnText(const Dc& dc, bool cut, int missing, int shortBy) {
  // A memory DC is a window's picture drawn off screen while that window paints.
  HWND hwnd = dc.kind == Dc::Kind::kWindow ? dc.hwnd : (dc.kind == Dc::Kind::kMemory && !painting.empty() ? painting.back() : nullptr);
  if (!hwnd) return;
  DrawnTexts& table = Table();
  std::lock_guard hold(table.lock);
  Drawn& drawn = table.byWindow[hwnd];
  std::optional<DrawnText>& part = dc.wholeWindow ? drawn.frame : drawn.client;
  if (!part) part.emplace();
  part->cut |= cut;
  if (shortBy > 0 && (!part->shortBy || shortBy < *part->shortBy)) part->shortBy = shortBy;
  part->missing += missing;
}

void FrameDrawingBegins(HWND hwnd) {
  DrawnTexts& table = Table();
  std::lock_guard hold(table.lock);
  if (auto found = table.byWindow.find(hwnd); found != table.byWindow.end()) found->second.frame.reset();
}

void PaintBegins(HWND hwnd, bool whole) {
  painting.push_back(hwnd);
  if (!whole) return;  // a part painted again adds to what the rest showed
  DrawnTexts& table = Table();
  std::lock_guard hold(table.lock);
  if (auto found = table.byWindow.find(hwnd); found != table.byWindow.end()) found->second.client.reset();
}

void PaintEnds(HWND hwnd) {
  for (auto it = painting.rbegin(); it != painting.rend(); ++it)
    if (*it == hwnd) {
      painting.erase(std::next(it).base());
      return;
    }
}

}  // namespace detail
}  // namespace tavrin::gdi
