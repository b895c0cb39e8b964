// The X11 display on a private Xvfb server, driven with real X input through XTest.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the X headers come after it, their clashing macros undone.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Bool
#undef Status
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "draw/surface.h"
#include "testsupport/eventually.h"
#include "testsupport/message_pump.h"
#include "testsupport/sysroot.h"
#include "testsupport/x_input.h"
#include "testsupport/x_screen.h"
#include "testsupport/xvfb.h"
#include "user/window_manager.h"
#include "user/windows.h"


namespace {

using Clock = std::chrono::steady_clock;
using tavrin::test::Eventually;
using tavrin::test::PumpUntil;

bool g_clicked = false;
POINT g_click{};

LRESULT CALLBACK ClickProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    g_clicked = true;
    g_click = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class X11DisplayTest : public tavrin::test::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    const std::string xvfb = tavrin::test::XvfbServer::Find();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: the X11 display is not tested";
    ASSERT_TRUE(xvfb_.Start(xvfb)) << "Xvfb did not start";
    x_ = XOpenDisplay(xvfb_.name().c_str());
    ASSERT_NE(x_, nullptr);
    tavrin::win::SetScreenSize(1024, 768);
    ASSERT_TRUE(tavrin::win::StartX11Display(xvfb_.name()));
  }

  void TearDown() override {
    tavrin::win::StopDisplay();
    if (hwnd_) DestroyWindow(hwnd_);
    if (x_) XCloseDisplay(x_);
    xvfb_.Stop();
    SysrootTest::TearDown();
  }

  ::Window FindXWindow(const std::string& title) { return tavrin::test::FindXWindowNamed(x_, title); }

  // A window class of the white background.
  static void Register(const char* name, WNDPROC proc) {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = name;
    RegisterClass(&wc);
  }

  tavrin::test::XvfbServer xvfb_;
  Display* x_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(X11DisplayTest, WindowAppearsWithItsTitleSizeAndPixelsAndTakesXTestClicks) {
  Register("XvfbTest", ClickProc);
  hwnd_ = CreateWindowEx(0, "XvfbTest", "On Xvfb", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 240, 160, nullptr,
                         nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd_, nullptr);
  tavrin::win::PaintPending();

  ::Window xid = 0;
  ASSERT_TRUE(Eventually([&] { return (xid = FindXWindow("On Xvfb")) != 0; }));
  XWindowAttributes attributes{};
  ASSERT_TRUE(Eventually([&] {
    XGetWindowAttributes(x_, xid, &attributes);
    return attributes.map_state == IsViewable;
  }));
  EXPECT_EQ(attributes.width, 240);
  EXPECT_EQ(attributes.height, 160);
  EXPECT_EQ(attributes.x, 100);
  EXPECT_EQ(attributes.y, 80);

  tavrin::draw::Surface surface;
  ASSERT_TRUE(tavrin::win::CaptureWindow(hwnd_, surface));
  auto same = [&] {
    XImage* image = XGetImage(x_, xid, 0, 0, 240, 160, AllPlanes, ZPixmap);
    if (!image) return false;
    bool equal = true;
    for (int y = 0; y < 160 && equal; ++y)
      for (int x = 0; x < 240 && equal; ++x)
        equal = (XGetPixel(image, x, y) & 0xFFFFFF) == (surface.at(x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return equal;
  };
  EXPECT_TRUE(Eventually(same)) << "XGetImage shows the window's surface";

  // A real X click in the client area: 4 pixels of frame and a 19-pixel caption above it.
  XTestFakeMotionEvent(x_, -1, 100 + 50, 80 + 60, 0);
  XTestFakeButtonEvent(x_, 1, True, 0);
  XTestFakeButtonEvent(x_, 1, False, 0);
  XFlush(x_);
  ASSERT_TRUE(PumpUntil([] { return g_clicked; })) << "the XTest click came back as WM_LBUTTONDOWN";
  EXPECT_EQ(g_click.x, 50 - 4);
  EXPECT_EQ(g_click.y, 60 - 4 - 19);
}

// The X windows stack as the Win32 windows do: an owned pop-up stays over its owner when the owner comes
// to the front over another window.
TEST_F(X11DisplayTest, XWindowsStackAsTheWindowsDoWithOwnedPopUpsOverTheirOwners) {
  Register("XvfbStack", DefWindowProc);
  HWND owner = CreateWindowEx(0, "XvfbStack", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  HWND owned = CreateWindowEx(0, "XvfbStack", "Owned", WS_POPUP | WS_BORDER | WS_VISIBLE, 150, 120, 120, 80, owner,
                              nullptr, nullptr, nullptr);
  HWND other = CreateWindowEx(0, "XvfbStack", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 100, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner && owned && other);
  tavrin::win::PaintPending();
  using Names = std::vector<std::string>;
  Names seen;
  auto stacksAs = [&](const Names& expected) {  // bottom first
    return Eventually([&] { return (seen = tavrin::test::MappedXWindowNames(x_)) == expected; });
  };
  auto text = [&] {
    std::string all;
    for (auto& name : seen) all += name + " ";
    return all;
  };
  EXPECT_TRUE(stacksAs({"Owner", "Owned", "Other"})) << text();
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(stacksAs({"Other", "Owner", "Owned"})) << text();
  SetWindowPos(owner, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(stacksAs({"Owner", "Owned", "Other"})) << text();
  DestroyWindow(other);
  DestroyWindow(owned);
  DestroyWindow(owner);
}

// What the windows of the modal test heard of the mouse and the keys.
struct HeardMessage {
  HWND hwnd;
  UINT message;
};
std::vector<HeardMessage> g_heard;

LRESULT CALLBACK HearingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEMOVE) ||
      (message >= WM_NCLBUTTONDOWN && message <= WM_NCRBUTTONUP) || (message >= WM_KEYFIRST && message <= WM_KEYLAST))
    g_heard.push_back(HeardMessage{hwnd, message});
  return DefWindowProc(hwnd, message, wParam, lParam);
}

bool HeardAny(HWND hwnd) {
  return std::any_of(g_heard.begin(), g_heard.end(), [&](const HeardMessage& heard) { return heard.hwnd == hwnd; });
}
bool Heard(HWND hwnd, UINT message) {
  return std::any_of(g_heard.begin(), g_heard.end(),
                     [&](const HeardMessage& heard) { return heard.hwnd == hwnd && heard.message == message; });
}

// A window that a modal dialog disabled takes neither the mouse nor the keys, in its frame or in any of its
// children, and a click on it brings the dialog forward; a click queued for it before it was disabled
// goes nowhere either. Real X input throughout.
TEST_F(X11DisplayTest, AWindowAModalDialogDisabledTakesNoInputAndAClickOnItBringsTheDialogForward) {
  Register("XvfbHearing", HearingProc);
  HWND owner = CreateWindowEx(0, "XvfbHearing", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(0, "XvfbHearing", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 20, 120, 60, owner, nullptr,
                              nullptr, nullptr);
  HWND dialog = CreateWindowEx(0, "XvfbHearing", "Dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 500, 80, 200, 120, owner,
                               nullptr, nullptr, nullptr);
  HWND other = CreateWindowEx(0, "XvfbHearing", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 400, 200, 120, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner && child && dialog && other);
  tavrin::win::PaintPending();
  RECT inChild, caption, inOther;
  GetWindowRect(child, &inChild);
  GetWindowRect(owner, &caption);
  GetWindowRect(other, &inOther);
  const POINT childAt{(inChild.left + inChild.right) / 2, (inChild.top + inChild.bottom) / 2};
  const POINT captionAt{caption.left + 60, caption.top + 10};
  const POINT otherAt{(inOther.left + inOther.right) / 2, (inOther.top + inOther.bottom) / 2};
  const auto click = [&](POINT at) {
    tavrin::test::XClickOnScreen(x_, static_cast<int>(at.x), static_cast<int>(at.y));
    XFlush(x_);
  };
  // A click on the other window, on the same thread: once it is heard, what came before it was handled.
  const auto handledSoFar = [&] {
    click(otherAt);
    return PumpUntil([&] { return Heard(other, WM_LBUTTONUP); });
  };

  // Enabled, the child takes clicks and keys.
  click(childAt);
  ASSERT_TRUE(PumpUntil([&] { return Heard(child, WM_LBUTTONDOWN); })) << "no click reaches the enabled window";
  SetFocus(child);
  tavrin::test::XPressKey(x_, 'a');
  ASSERT_TRUE(PumpUntil([&] { return Heard(child, WM_KEYDOWN); })) << "no key reaches the enabled window";

  // The dialog shows, its owner disabled; the person turns to another window.
  SetForegroundWindow(dialog);
  EnableWindow(owner, FALSE);
  EXPECT_EQ(GetFocus(), nullptr) << "the focus stays in the disabled window";
  SetFocus(child);
  EXPECT_EQ(GetFocus(), nullptr) << "the focus goes into a disabled window";
  SetForegroundWindow(other);

  // A click on the child or on the owner's caption reaches nothing behind the dialog and brings the dialog
  // forward; the owner does not become active.
  for (const POINT at : {childAt, captionAt}) {
    g_heard.clear();
    click(at);
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == dialog; })) << "the dialog does not come forward";
    ASSERT_TRUE(handledSoFar());
    EXPECT_FALSE(HeardAny(child));
    EXPECT_FALSE(HeardAny(owner));
    SetForegroundWindow(other);
  }

  // Keys while the disabled owner is the active window (another thread's window disabled it) go nowhere.
  SetForegroundWindow(owner);
  g_heard.clear();
  tavrin::test::XPressKey(x_, 'b');
  ASSERT_TRUE(handledSoFar());
  EXPECT_FALSE(HeardAny(child));
  EXPECT_FALSE(HeardAny(owner));

  // A click queued while the owner was enabled, which its thread takes only after the owner was disabled
  // (the second click of a double click on a button that opens a dialog), goes nowhere.
  EnableWindow(owner, TRUE);
  g_heard.clear();
  click(childAt);
  // (what the display thread asks while the click comes is answered; nothing is taken from the queue)
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  MSG queued;
  while (!PeekMessage(&queued, child, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE) && Clock::now() < deadline)
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  ASSERT_EQ(queued.message, static_cast<UINT>(WM_LBUTTONUP)) << "the click is not queued";
  EnableWindow(owner, FALSE);
  ASSERT_TRUE(handledSoFar());
  EXPECT_FALSE(HeardAny(child));

  DestroyWindow(other);
  DestroyWindow(dialog);
  DestroyWindow(owner);
}

// A minimised window shows nowhere and takes no clicks where it was: a click there reaches the window
// beneath.
TEST_F(X11DisplayTest, AMinimisedWindowLetsTheClicksWhereItWasReachTheWindowBeneath) {
  Register("XvfbBeneath", HearingProc);
  HWND beneath = CreateWindowEx(0, "XvfbBeneath", "Beneath", WS_POPUP | WS_VISIBLE, 700, 600, 60, 40, nullptr, nullptr,
                                nullptr, nullptr);
  HWND over = CreateWindowEx(0, "XvfbBeneath", "Over", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 600, 400, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_TRUE(beneath && over);
  tavrin::win::PaintPending();
  ShowWindow(over, SW_MINIMIZE);
  ASSERT_TRUE(Eventually([&] { return !tavrin::test::XWindowViewable(x_, "Over"); })) << "the minimised window shows";
  g_heard.clear();
  for (const unsigned button : {1u, 3u}) tavrin::test::XClickOnScreen(x_, 730, 620, button);
  XFlush(x_);
  EXPECT_TRUE(PumpUntil([&] { return Heard(beneath, WM_LBUTTONUP) && Heard(beneath, WM_RBUTTONUP); }))
      << "the clicks do not reach the window beneath";
  EXPECT_FALSE(HeardAny(over));
  DestroyWindow(over);
  DestroyWindow(beneath);
}

}  // namespace
