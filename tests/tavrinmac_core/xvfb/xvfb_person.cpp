#include "xvfb_person.h"

#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the X headers come after it.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "gui/automation.h"
#include "gui/desktop.h"
#include "testsupport/child_process.h"
#include "testsupport/sanitizers.h"
#include "../on_main.h"
#include "testsupport/x_input.h"
#include "testsupport/x_screen.h"

namespace tavrinmac::test {

void XvfbPerson::StartXvfb(const std::string& subject) {
  const std::string xvfb = tavrin::test::XvfbServer::Find();
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: " << subject << " on the X display is not tested";
  ASSERT_TRUE(xvfb_.Start(xvfb)) << "Xvfb did not start";
  x_ = tavrin::test::OpenXDisplay(xvfb_.name());
  ASSERT_NE(x_, nullptr);
  ASSERT_TRUE(appkit::StartX11Display(xvfb_.name()));
}

void XvfbPerson::KeepScreenIfFailed(const std::string& prefix) {
  if (!x_ || !::testing::Test::HasFailure()) return;
  std::string name = prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
  for (char& c : name) c = c == '/' ? '_' : c;  // a parameterised test's name has its instance after a slash
  ADD_FAILURE() << "the screen at the failure: " << tavrin::test::KeepXScreen(x_, name);
}

void XvfbPerson::StopXvfb() {
  appkit::StopDisplay();
  if (x_) XCloseDisplay(x_);
  x_ = nullptr;
  xvfb_.Stop();
}

namespace {

// The main thread has stopped answering: the test fails, with what every thread is doing, and the
// process ends (a frozen main thread would hold the test to its time-out).
[[noreturn]] void Unanswered(const char* what) {
  const auto limit = std::chrono::duration_cast<std::chrono::seconds>(tavrin::test::kAnswerAllowance).count();
  ADD_FAILURE() << "the main thread did not answer within " << limit << " s after " << what << "; the threads:";
  fprintf(stderr, "the main thread did not answer within %lld s after %s\n", static_cast<long long>(limit), what);
  fprintf(stderr, "%s\n", tavrin::test::ThreadStacks(getpid()).c_str());
  fflush(nullptr);
  // Ended at once, past the sanitizers' end-of-process checks too: they would report the threads the frozen
  // test leaves behind and end with an exit code of their own.
  syscall(SYS_exit_group, 1);
  _exit(1);
}

}  // namespace

void XvfbPerson::CheckAnswering(const char* step) {
  namespace automation = tavrin::gui::automation;
  automation::Request request{.magic = automation::kRequestMagic, .op = static_cast<uint32_t>(automation::Op::kPing)};
  automation::Reply reply{};
  // The service waits 2 s for the main thread, then answers that it did not come; asked again until the
  // build's allowance has gone (a sanitizer's is longer). A little more for the service itself.
  const auto deadline = std::chrono::steady_clock::now() + tavrin::test::kAnswerAllowance;
  do {
    if (automation::Ask(static_cast<uint32_t>(getpid()), request, reply, {}, nullptr, 4000)) return;
  } while (std::chrono::steady_clock::now() < deadline);
  Unanswered(step);
}

void XvfbPerson::Person(const std::function<void()>& body) {
  std::atomic<bool> done{false};
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);  // the watchdog's debugger may look at this process
  std::thread person([&] {
    t_unanswered = Unanswered;
    body();
    CheckAnswering("the person's last step");
    for (int i = 0; i < 50 && OnMain([] { return NSApp->modalWindow() != nullptr; }); ++i)
      OnMain([] { return (NSApp->abortModal(), 0); });
    done = true;
    NSRunLoop::mainRunLoop()->Enqueue([] {}, 0);
  });
  appkit::RunMainLoopUntil([&] { return done.load(); }, 120);
  person.join();
}

bool XvfbPerson::Await(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!OnMain(condition)) {  // a look the main thread must answer in time
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the next look; the main thread runs meanwhile
  }
  CheckAnswering("a wait");
  return true;
}

bool XvfbPerson::XViewable(const std::string& title) { return tavrin::test::XWindowViewable(x_, title); }

std::pair<int, int> XvfbPerson::OnX(NSWindow* window, NSPoint at) {
  return OnMain([&] {
    const int height = tavrin::gui::TheDesktop().ScreenBounds().height();
    const NSPoint screen = window->convertBaseToScreen(at);
    return std::pair<int, int>(static_cast<int>(screen.x), height - static_cast<int>(screen.y));
  });
}

void XvfbPerson::XMoveTo(NSWindow* window, NSPoint at) {
  const auto [x, y] = OnX(window, at);
  tavrin::test::XMovePointer(x_, x, y);
  CheckAnswering("a movement of the pointer");
}

void XvfbPerson::XClickAt(NSWindow* window, NSPoint at, unsigned button) {
  const auto [x, y] = OnX(window, at);
  tavrin::test::XClickOnScreen(x_, x, y, button);
  CheckAnswering("a click");
}

void XvfbPerson::XDoubleClickAt(NSWindow* window, NSPoint at) {
  const auto [x, y] = OnX(window, at);
  tavrin::test::XClickOnScreen(x_, x, y);
  tavrin::test::XClickOnScreen(x_, x, y);
  CheckAnswering("a double click");
}

void XvfbPerson::XDragAt(NSWindow* window, NSPoint from, NSPoint to) {
  const auto [fromX, fromY] = OnX(window, from);
  const auto [toX, toY] = OnX(window, to);
  tavrin::test::XDragOnScreen(x_, fromX, fromY, toX, toY);
  CheckAnswering("a drag");
}

void XvfbPerson::XKey(unsigned long symbol, unsigned long modifier) {
  tavrin::test::XPressKey(x_, symbol, modifier);
  CheckAnswering("a key");
}

void XvfbPerson::XType(const std::string& text) {
  EXPECT_TRUE(tavrin::test::XType(x_, text)) << "no key types some character of \"" << text << "\"";
  CheckAnswering("typing");
}

bool XvfbPerson::TabTo(NSWindow* window, NSResponder* responder, int most) {
  for (int i = 0; i < most; ++i) {
    NSResponder* before = OnMain([&] { return window->firstResponder(); });
    if (before == responder) return true;
    XKey(XK_Tab);
    if (!Await([&] { return window->firstResponder() != before; }, std::chrono::seconds(5))) return false;
  }
  return OnMain([&] { return window->firstResponder() == responder; });
}

void XvfbPerson::ChooseFromMenuBar(const std::string& menu, const std::string& item) {
  struct Place {
    NSInteger title = -1, titles = 0, downs = -1;
  };
  // Where the title stands in the bar, and how many enabled items come before the item in its menu.
  const Place place = OnMain([&] {
    Place at;
    NSMenu* bar = NSApp->mainMenu();
    at.titles = bar ? bar->numberOfItems() : 0;
    for (NSInteger i = 0; i < at.titles && at.title < 0; ++i) {
      NSMenu* sub = bar->itemAtIndex(i)->submenu();
      if (!sub || !sub->title() || sub->title()->str() != menu) continue;
      at.title = i;
      NSInteger enabled = 0;
      for (NSInteger j = 0; j < sub->numberOfItems(); ++j) {
        NSMenuItem* entry = sub->itemAtIndex(j);
        if (!sub->ItemEnabled(entry)) continue;
        if (entry->title() && entry->title()->str() == item) {
          at.downs = enabled;
          break;
        }
        ++enabled;
      }
    }
    return at;
  });
  ASSERT_GE(place.title, 0) << "no menu \"" << menu << "\" in the menu bar";
  ASSERT_GE(place.downs, 0) << "\"" << item << "\" is not an enabled item of \"" << menu << "\"";
  XKey(XK_F2, XK_Control_L);
  ASSERT_TRUE(Await([] { return NSMenu::MenuBarTitleLit() == 0 && !NSMenu::ShownMenuWindow(); }))
      << "Control-F2 did not put the keys on the menu bar";
  // The shorter way round to the title.
  const bool right = place.title <= place.titles - place.title;
  for (NSInteger lit = 0; lit != place.title;) {
    XKey(right ? XK_Right : XK_Left);
    lit = (lit + (right ? 1 : place.titles - 1)) % place.titles;
    ASSERT_TRUE(Await([&] { return NSMenu::MenuBarTitleLit() == lit; }));
  }
  XKey(XK_Down);
  ASSERT_TRUE(Await([&] {
    NSWindow* shown = NSMenu::ShownMenuWindow();
    return shown && shown->title()->str() == menu;
  })) << "Down did not open \"" << menu << "\"";
  ASSERT_TRUE(Await([&] { return XViewable(menu); }));
  for (NSInteger i = 0; i < place.downs; ++i) XKey(XK_Down);
  XKey(XK_Return);
  ASSERT_TRUE(Await([] { return !NSMenu::ShownMenuWindow() && NSMenu::MenuBarTitleLit() == -1; }))
      << "Return did not choose \"" << item << "\"";
}

}  // namespace tavrinmac::test
