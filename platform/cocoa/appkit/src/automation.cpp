// The automation protocol for the Mac windows: each window has its record among the sysroot's windows
// (gui/sysroot_windows.h), so that outside tools find it, and a process with windows serves the window
// core's socket; a listing names each window (role, title, rectangle, state) and its views (class, tag, text), in the
// lines the Win32 side lists its windows in, with what became of each shown view's text when it was last
// drawn (cut, glyphs missing); screenshots and input as the core defines them. What walks
// the windows runs on the main thread, which the serving thread asks and waits for.
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "appkit_internal.h"
#include "gui/automation.h"
#include "gui/screenshot.h"
#include "gui/sysroot_windows.h"

namespace draw = tavrin::draw;
namespace gui = tavrin::gui;
namespace automation = tavrin::gui::automation;
using namespace appkit::detail;

namespace {

constexpr auto kMainThreadWait = std::chrono::seconds(2);

draw::Rect ScreenRect(NSRect inScreen) {
  const int height = gui::TheDesktop().ScreenBounds().height();
  const int left = static_cast<int>(NSMinX(inScreen)), top = height - static_cast<int>(NSMaxY(inScreen));
  return {left, top, left + static_cast<int>(inScreen.size.width), top + static_cast<int>(inScreen.size.height)};
}

std::string TextOf(NSView* view) {
  if (auto* field = dynamic_cast<NSSecureTextField*>(view)) return field->stringValue() ? std::string(field->stringValue()->length(), '*') : "";
  if (auto* control = dynamic_cast<NSControl*>(view)) return control->stringValue() ? control->stringValue()->str() : "";
  if (auto* text = dynamic_cast<NSText*>(view)) return text->string() ? text->string()->str() : "";
  return {};
}

void ListViews(NSView* view, NSWindow* window, int depth, std::vector<std::string>& lines) {
  automation::ListedWindow line;
  line.depth = depth;
  line.handle = reinterpret_cast<uintptr_t>(view);
  line.className = view->className();
  line.id = static_cast<uint64_t>(view->tag());
  line.text = TextOf(view);
  line.rect = ScreenRect(NSOffsetRect(view->FrameInWindow(), window->frame().origin.x, window->frame().origin.y));
  line.visible = window->isVisible() && !view->isHiddenOrHasHiddenAncestor();
  auto* control = dynamic_cast<NSControl*>(view);
  line.enabled = !control || control->isEnabled();
  if (line.visible) {
    // What the view's text came to when it was last drawn.
    line.textChecked = true;
    line.textCut = view->DrawnTextCheck().cut;
    line.missingGlyphs = view->DrawnTextCheck().missing;
  }
  lines.push_back(automation::ListLine(line));
  NSArray* children = view->subviews();
  for (NSUInteger i = 0; i < children->count(); ++i) ListViews(static_cast<NSView*>(children->objectAtIndex(i)), window, depth + 1, lines);
}

// Runs `work` on the main thread and waits for its result (at most a while: a main thread that does not
// turn its loop does not hang the service); nothing when it did not come in time. The work holds what it
// uses by value, and its result is kept with it: run late, after the service gave up, it changes nothing
// of the request it was asked for.
template <class Work>
auto OnMain(Work work) -> std::optional<decltype(work())> {
  using Result = decltype(work());
  if (NSThread::isMainThread_class()) return work();
  auto done = std::make_shared<std::promise<Result>>();
  std::future<Result> finished = done->get_future();
  NSRunLoop::mainRunLoop()->Enqueue([work, done] { done->set_value(work()); }, 0);
  if (finished.wait_for(kMainThreadWait) != std::future_status::ready) return std::nullopt;
  return finished.get();
}

void Type(const std::string& text, uint64_t surface) {
  for (const gui::KeyEvent& key : gui::KeysTyping(text)) gui::TheDesktop().Key(key, surface);
}

void Answer(const automation::Request& request, const std::string& command, automation::Reply& reply, std::string& payload) {
  switch (static_cast<automation::Op>(request.op)) {
    case automation::Op::kList: {
      auto lines = OnMain([] {
        std::string listed;
        for (const std::string& line : appkit::ListWindows()) listed += line + "\n";
        return listed;
      });
      if (!lines) return;
      payload = std::move(*lines);
      reply.found = 1;
      return;
    }
    case automation::Op::kScreenshot: {
      auto* window = reinterpret_cast<NSWindow*>(static_cast<uintptr_t>(request.window));
      const bool screen = request.argument != 0;
      auto png = OnMain([window, screen] {
        // Drawn first, so that what is due shows; pixels are read on the thread that draws them.
        std::vector<uint8_t> shot;
        bool ok = false;
        if (screen) ok = gui::ScreenScreenshot(gui::TheDesktop(), shot);
        else if (NSApp->windows()->containsObject(window) && (window->displayIfNeeded(), true))
          ok = gui::SurfaceScreenshot(gui::TheDesktop(), window->SurfaceId(), shot);
        return ok ? std::optional(std::move(shot)) : std::nullopt;
      });
      if (!png || !*png) return;
      payload.assign((*png)->begin(), (*png)->end());
      reply.found = 1;
      return;
    }
    case automation::Op::kPing:
      reply.found = OnMain([] { return true; }) ? 1 : 0;
      return;
    case automation::Op::kInput: {
      automation::InputCommand input;
      if (!automation::ParseInputCommand(command, input)) return;
      auto* window = reinterpret_cast<NSWindow*>(static_cast<uintptr_t>(request.window));
      auto known = OnMain([window] {
        gui::SurfaceState state;
        const bool shown = NSApp->windows()->containsObject(window) && gui::TheDesktop().State(window->SurfaceId(), state);
        return shown ? std::optional(std::pair(window->SurfaceId(), state)) : std::nullopt;
      });
      if (!known || !*known) return;
      const auto& [surface, state] = **known;
      if (input.verb == automation::InputCommand::Verb::kText) Type(input.text, surface);
      else automation::RunPointerCommand(gui::TheDesktop(), state.rect, input);
      reply.found = 1;
      return;
    }
  }
}

automation::Service& TheService() {
  // Never destroyed: windows may outlive static destruction.
  static auto* service = new automation::Service({.answer = Answer, .answersAlone = {}, .answerAlone = {}, .waitForEnd = {}});
  return *service;
}

}  // namespace

namespace appkit {

std::vector<std::string> ListWindows() {
  std::vector<std::string> lines;
  NSArray* windows = NSApplication::sharedApplication()->windows();
  for (NSUInteger i = 0; i < windows->count(); ++i) {
    auto* window = static_cast<NSWindow*>(windows->objectAtIndex(i));
    automation::ListedWindow line;
    line.handle = reinterpret_cast<uintptr_t>(window);
    line.className = window->className();
    line.text = window->title() ? window->title()->str() : "";
    line.rect = ScreenRect(window->frame());
    line.visible = window->isVisible();
    line.role = window->Role();
    if (line.visible) {
      // Drawn first, so that what is due shows in the check (the title bar's and the toolbar's texts here).
      window->displayIfNeeded();
      line.textChecked = true;
      line.textCut = window->DrawnTextCheck().cut;
      line.missingGlyphs = window->DrawnTextCheck().missing;
    }
    lines.push_back(automation::ListLine(line));
    if (window->contentView()) ListViews(window->contentView(), window, 1, lines);
  }
  return lines;
}

}  // namespace appkit

namespace appkit::detail {

namespace {

std::mutex recordsLock;
std::map<NSWindow*, std::filesystem::path>& Records() {
  static auto* records = new std::map<NSWindow*, std::filesystem::path>;  // windows may outlive statics
  return *records;
}

}  // namespace

void PublishWindow(NSWindow* window) {
  const std::string title = window->title() ? window->title()->str() : "";
  std::lock_guard guard(recordsLock);
  auto [record, added] = Records().try_emplace(window);
  if (added) TheService().Acquire();  // listening before the record is seen, so a finder reaches it at once
  record->second = automation::Publish(reinterpret_cast<uintptr_t>(window), window->className(), title, record->second);
}

void UnpublishWindow(NSWindow* window) {
  {
    std::lock_guard guard(recordsLock);
    auto record = Records().find(window);
    if (record == Records().end()) return;
    automation::Unpublish(record->second);
    Records().erase(record);
  }
  TheService().Release();
}

}  // namespace appkit::detail
