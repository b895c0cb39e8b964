// A window's frame on a private 1280x1024 Xvfb server, handled by DefWindowProc and driven with real X
// input (XTest): the caption moves it, the border sizes it, the caption buttons, a double click and the
// system menu minimise, maximise and restore it, the X window follows, a window manager's move comes back,
// scroll bars take the mouse, and a window marked WS_EX_TRANSPARENT still takes clicks.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the X headers come after it, their clashing macros undone.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

#include <functional>
#include <string>
#include <vector>

#include "testsupport/eventually.h"
#include "testsupport/menu_idle.h"
#include "testsupport/message_pump.h"
#include "testsupport/sysroot.h"
#include "testsupport/x_screen.h"
#include "testsupport/xvfb.h"
#include "user/controls.h"
#include "user/window_manager.h"
#include "user/windows.h"

namespace {

using tavrin::test::Eventually;
using tavrin::test::PumpUntil;

struct Heard {
  std::vector<WPARAM> sizes;       // WM_SIZE kinds
  std::vector<WORD> scrolls;       // WM_VSCROLL requests
  std::vector<int> trackPositions;  // SB_THUMBTRACK positions
  int enterMoves = 0, exitMoves = 0, closes = 0;
  bool clicked = false;
};
Heard* g_heard = nullptr;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: g_heard->sizes.push_back(wParam); break;
    case WM_ENTERSIZEMOVE: ++g_heard->enterMoves; break;
    case WM_EXITSIZEMOVE: ++g_heard->exitMoves; break;
    case WM_CLOSE: ++g_heard->closes; break;
    case WM_LBUTTONDOWN: g_heard->clicked = true; break;
    case WM_VSCROLL:
      g_heard->scrolls.push_back(LOWORD(wParam));
      if (LOWORD(wParam) == SB_THUMBTRACK) g_heard->trackPositions.push_back(static_cast<short>(HIWORD(wParam)));
      return 0;
    default: break;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class WindowFrameTest : public tavrin::test::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    const std::string xvfb = tavrin::test::XvfbServer::Find();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: frames on X are not tested";
    ASSERT_TRUE(xvfb_.Start(xvfb, 1280, 1024)) << "Xvfb did not start";
    x_ = tavrin::test::OpenXDisplay(xvfb_.name());
    ASSERT_NE(x_, nullptr);
    ASSERT_TRUE(tavrin::win::StartX11Display(xvfb_.name()));
    g_heard = &heard_;
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = FrameProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = "FrameTest";
    RegisterClass(&wc);
  }

  void TearDown() override {
    tavrin::win::StopDisplay();
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    tavrin::test::DiscardMessages();
    UnregisterClass("FrameTest", nullptr);
    g_heard = nullptr;
    if (x_) XCloseDisplay(x_);
    xvfb_.Stop();
    tavrin::win::SetScreenSize(1024, 768);  // as the other tests of this program have it
    SysrootTest::TearDown();
  }

  // A window with a frame of `style`, shown where X shows it and active.
  void Make(DWORD style, RECT rect, DWORD exStyle = 0) {
    hwnd_ = CreateWindowEx(exStyle, "FrameTest", "Framed", style | WS_VISIBLE, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    SetForegroundWindow(hwnd_);
    tavrin::win::PaintPending();
    ASSERT_TRUE(XShowsAt(rect)) << "the X window does not show";
    // Without a window manager the X keys go to the window under the pointer.
    XTestFakeMotionEvent(x_, -1, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, 0);
    XFlush(x_);
  }

  RECT Rect() const {
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    return rect;
  }
  static bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b); }
  static std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

  // The window's X window comes to be mapped at `rect` (or unmapped, when `mapped` is false).
  bool XShowsAt(const RECT& rect, bool mapped = true) {
    return PumpUntil([&] {
      const unsigned long xid = tavrin::test::FindXWindowNamed(x_, "Framed");
      XWindowAttributes a{};
      if (!xid || !XGetWindowAttributes(x_, xid, &a)) return !mapped;
      if (!mapped) return a.map_state != IsViewable;
      return a.map_state == IsViewable && a.x == rect.left && a.y == rect.top && a.width == rect.right - rect.left &&
             a.height == rect.bottom - rect.top;
    });
  }

  // A press at `from`, the pointer moved to `to` in steps, and the release there.
  void Drag(POINT from, POINT to) {
    tavrin::test::WaitXWindowAt(x_, from.x, from.y);
    XTestFakeMotionEvent(x_, -1, from.x, from.y, 0);
    XTestFakeButtonEvent(x_, 1, True, 0);
    for (int step = 1; step <= 4; ++step)
      XTestFakeMotionEvent(x_, -1, from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4, 0);
    XTestFakeButtonEvent(x_, 1, False, 0);
    XFlush(x_);
  }
  void Click(POINT at, int count = 1) {
    tavrin::test::WaitXWindowAt(x_, at.x, at.y);
    XTestFakeMotionEvent(x_, -1, at.x, at.y, 0);
    for (int i = 0; i < count; ++i) {
      XTestFakeButtonEvent(x_, 1, True, 0);
      XTestFakeButtonEvent(x_, 1, False, 0);
    }
    XFlush(x_);
  }
  void Key(KeySym symbol, KeySym modifier = 0) {
    if (modifier) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, modifier), True, 0);
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, symbol), True, 0);
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, symbol), False, 0);
    if (modifier) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, modifier), False, 0);
    XFlush(x_);
  }
  // The centre of a caption button, 0 the close button, 1 maximise, 2 minimise: inside 4 pixels of sizing
  // border, in a 19-pixel caption, 15 by 14 pixels from 2 before its right end, the close button 2 pixels
  // apart from the other two.
  POINT Button(int fromRight) const {
    const RECT r = Rect();
    static const int centres[] = {14, 31, 46};
    return POINT{r.right - centres[fromRight], r.top + 4 + 2 + 7};
  }
  POINT CaptionPoint() const { return POINT{Rect().left + 60, Rect().top + 12}; }
  // Alt+Space, then, once the system menu waits for the person, `inMenu` (which reads its items and
  // presses the next keys).
  void InSystemMenu(const std::function<void()>& inMenu) {
    bool opened = false;
    tavrin::test::OnMenuIdle([&](HWND) {
      if (opened) return;
      opened = true;
      inMenu();
    });
    Key(XK_space, XK_Alt_L);
    EXPECT_TRUE(PumpUntil([&] { return opened; })) << "no system menu";
    tavrin::test::StopMenuIdle();
  }
  bool Grayed(UINT command) { return GetMenuState(GetSystemMenu(hwnd_, FALSE), command, MF_BYCOMMAND) & MF_GRAYED; }

  tavrin::test::XvfbServer xvfb_;
  _XDisplay* x_ = nullptr;
  HWND hwnd_ = nullptr;
  Heard heard_;
};

TEST_F(WindowFrameTest, TheScreenIsTheDisplaysAndWindowsCentreOnIt) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(Same(work, RECT{0, 0, 1280, 994})) << Text(work);  // the taskbar's strip along the bottom
  ASSERT_NO_FATAL_FAILURE(Make(WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300}));
  tavrin::win::CenterWindowOver(hwnd_, nullptr);
  EXPECT_TRUE(XShowsAt(RECT{440, 362, 840, 662})) << Text(Rect());
}

TEST_F(WindowFrameTest, TheCaptionMovesTheWindowAndTheBorderSizesItWithinItsLimits) {
  ASSERT_NO_FATAL_FAILURE(Make(WS_OVERLAPPEDWINDOW, RECT{100, 100, 500, 400}));
  Drag(CaptionPoint(), POINT{CaptionPoint().x + 300, CaptionPoint().y + 200});
  EXPECT_TRUE(XShowsAt(RECT{400, 300, 800, 600})) << Text(Rect());
  EXPECT_EQ(heard_.enterMoves, 1);
  EXPECT_TRUE(PumpUntil([&] { return heard_.exitMoves == 1; }));

  Drag(POINT{799, 450}, POINT{899, 450});  // the right edge
  EXPECT_TRUE(XShowsAt(RECT{400, 300, 900, 600})) << Text(Rect());
  Drag(POINT{401, 599}, POINT{351, 649});  // the bottom-left corner
  EXPECT_TRUE(XShowsAt(RECT{350, 300, 900, 650})) << Text(Rect());
  // Dragged small, the window keeps the smallest size a frame may have.
  Drag(POINT{899, 649}, POINT{360, 310});
  EXPECT_TRUE(XShowsAt(RECT{350, 300, 350 + GetSystemMetrics(SM_CXMINTRACK), 300 + GetSystemMetrics(SM_CYMINTRACK)}))
      << Text(Rect());

  // A frame that does not size has a border that does not either.
  DestroyWindow(hwnd_);
  ASSERT_NO_FATAL_FAILURE(Make(WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{100, 100, 500, 400}));
  Drag(POINT{499, 250}, POINT{599, 250});
  Drag(CaptionPoint(), POINT{CaptionPoint().x + 10, CaptionPoint().y + 10});  // a move after it is seen
  EXPECT_TRUE(XShowsAt(RECT{110, 110, 510, 410})) << Text(Rect());
}

TEST_F(WindowFrameTest, CaptionButtonsMinimiseMaximiseRestoreAndClose) {
  const RECT normal{200, 150, 600, 450};
  ASSERT_NO_FATAL_FAILURE(Make(WS_OVERLAPPEDWINDOW, normal));
  Click(Button(1));  // maximise: the work area, the border outside it
  EXPECT_TRUE(XShowsAt(RECT{-4, -4, 1284, 998})) << Text(Rect());
  EXPECT_TRUE(IsZoomed(hwnd_));
  EXPECT_EQ(heard_.sizes.back(), SIZE_MAXIMIZED);
  // Maximised, the caption moves nothing.
  Drag(POINT{300, 8}, POINT{400, 100});
  Click(Button(1));  // the same button restores
  EXPECT_TRUE(XShowsAt(normal)) << Text(Rect());
  EXPECT_FALSE(IsZoomed(hwnd_));
  EXPECT_EQ(heard_.sizes.back(), SIZE_RESTORED);

  Click(Button(2));  // minimise: off the screen
  EXPECT_TRUE(XShowsAt(normal, false));
  EXPECT_TRUE(IsIconic(hwnd_));
  EXPECT_EQ(heard_.sizes.back(), SIZE_MINIMIZED);
  EXPECT_NE(GetForegroundWindow(), hwnd_);
  ShowWindow(hwnd_, SW_RESTORE);
  EXPECT_TRUE(XShowsAt(normal));
  EXPECT_EQ(heard_.sizes.back(), SIZE_RESTORED);

  // The close button pressed and left before the release closes nothing; clicked, it closes.
  Drag(Button(0), POINT{Button(0).x - 100, Button(0).y + 100});
  EXPECT_TRUE(PumpUntil([&] { return GetCapture() == nullptr; }));
  EXPECT_EQ(heard_.closes, 0);
  Click(Button(0));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd_); }));
  EXPECT_EQ(heard_.closes, 1);
}

TEST_F(WindowFrameTest, ADoubleClickOnTheCaptionMaximisesAndRestores) {
  const RECT normal{200, 150, 600, 450};
  ASSERT_NO_FATAL_FAILURE(Make(WS_OVERLAPPEDWINDOW, normal));
  Click(CaptionPoint(), 2);
  EXPECT_TRUE(XShowsAt(RECT{-4, -4, 1284, 998})) << Text(Rect());
  Click(CaptionPoint(), 2);
  EXPECT_TRUE(XShowsAt(normal)) << Text(Rect());
}

TEST_F(WindowFrameTest, TheSystemMenuMovesSizesMaximisesRestoresAndMinimises) {
  ASSERT_NO_FATAL_FAILURE(Make(WS_OVERLAPPEDWINDOW, RECT{200, 150, 600, 450}));
  // Move: eight pixels an arrow, Return takes the place.
  InSystemMenu([&] {
    EXPECT_TRUE(Grayed(SC_RESTORE)) << "a window in its own size has nothing to restore";
    EXPECT_FALSE(Grayed(SC_MOVE) || Grayed(SC_SIZE) || Grayed(SC_MINIMIZE) || Grayed(SC_MAXIMIZE));
    Key(XK_m);
    for (KeySym arrow : {XK_Right, XK_Right, XK_Right, XK_Down, XK_Down}) Key(arrow);
    Key(XK_Return);
  });
  EXPECT_TRUE(XShowsAt(RECT{224, 166, 624, 466})) << Text(Rect());
  // Size: the first arrow picks the edge, the next move it.
  InSystemMenu([&] {
    Key(XK_s);
    for (KeySym arrow : {XK_Right, XK_Right, XK_Right, XK_Down, XK_Down}) Key(arrow);
    Key(XK_Return);
  });
  EXPECT_TRUE(XShowsAt(RECT{224, 166, 640, 474})) << Text(Rect());
  // Escape puts the window back where it was.
  InSystemMenu([&] {
    Key(XK_m);
    Key(XK_Left);
    Key(XK_Escape);
  });
  EXPECT_TRUE(PumpUntil([&] { return heard_.exitMoves == 3; }));
  EXPECT_TRUE(XShowsAt(RECT{224, 166, 640, 474})) << Text(Rect());

  InSystemMenu([&] { Key(XK_x); });
  EXPECT_TRUE(XShowsAt(RECT{-4, -4, 1284, 998})) << Text(Rect());
  InSystemMenu([&] {
    EXPECT_TRUE(Grayed(SC_MOVE) && Grayed(SC_SIZE) && Grayed(SC_MAXIMIZE)) << "maximised, it moves nowhere";
    EXPECT_FALSE(Grayed(SC_RESTORE));
    Key(XK_r);
  });
  EXPECT_TRUE(XShowsAt(RECT{224, 166, 640, 474})) << Text(Rect());
  InSystemMenu([&] { Key(XK_n); });
  EXPECT_TRUE(XShowsAt(RECT{224, 166, 640, 474}, false));
  EXPECT_TRUE(IsIconic(hwnd_));

  // Close's shortcut, Alt+F4, as the menu says.
  ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
  EXPECT_TRUE(XShowsAt(RECT{224, 166, 640, 474}));
  Key(XK_F4, XK_Alt_L);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd_); }));
  EXPECT_EQ(heard_.closes, 1);
}

TEST_F(WindowFrameTest, AMoveOrSizeTheDisplayMakesItselfIsTakenByTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Make(WS_OVERLAPPEDWINDOW, RECT{200, 150, 600, 450}));
  // What a window manager does when its frame is dragged: the X window moved and sized from outside.
  XMoveResizeWindow(x_, tavrin::test::FindXWindowNamed(x_, "Framed"), 300, 250, 500, 350);
  XFlush(x_);
  EXPECT_TRUE(PumpUntil([&] { return Same(Rect(), RECT{300, 250, 800, 600}); })) << Text(Rect());
  EXPECT_EQ(heard_.sizes.back(), SIZE_RESTORED);
  // The window's own moves afterwards are the display's again.
  SetWindowPos(hwnd_, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(XShowsAt(RECT{100, 100, 600, 450}));
}

TEST_F(WindowFrameTest, ScrollBarsShowWhileThereIsMoreAndTakeTheMouse) {
  ASSERT_NO_FATAL_FAILURE(Make(WS_OVERLAPPEDWINDOW, RECT{100, 100, 500, 400}));
  RECT wide{};
  GetClientRect(hwnd_, &wide);
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
  SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
  RECT narrow{};
  GetClientRect(hwnd_, &narrow);
  EXPECT_EQ(narrow.right, wide.right - GetSystemMetrics(SM_CXVSCROLL)) << "the bar takes its room";
  // The bar along the client area's right edge: arrows 16 high at its ends, the thumb at the top.
  POINT client{0, 0};
  ClientToScreen(hwnd_, &client);
  const int barX = client.x + narrow.right + 8;
  Click(POINT{barX, client.y + narrow.bottom - 8});  // the down arrow
  EXPECT_TRUE(PumpUntil([&] { return !heard_.scrolls.empty() && heard_.scrolls.back() == SB_ENDSCROLL; }));
  EXPECT_EQ(heard_.scrolls.front(), SB_LINEDOWN);
  heard_.scrolls.clear();
  Click(POINT{barX, client.y + narrow.bottom - 40});  // the track below the thumb
  EXPECT_TRUE(PumpUntil([&] { return !heard_.scrolls.empty() && heard_.scrolls.back() == SB_ENDSCROLL; }));
  EXPECT_EQ(heard_.scrolls.front(), SB_PAGEDOWN);
  heard_.scrolls.clear();
  Drag(POINT{barX, client.y + 20}, POINT{barX, client.y + narrow.bottom / 2});  // the thumb halfway down
  EXPECT_TRUE(PumpUntil([&] { return !heard_.scrolls.empty() && heard_.scrolls.back() == SB_ENDSCROLL; }));
  ASSERT_FALSE(heard_.trackPositions.empty());
  EXPECT_GT(heard_.trackPositions.back(), 30);
  EXPECT_LT(heard_.trackPositions.back(), 60);
  EXPECT_EQ(heard_.scrolls[heard_.scrolls.size() - 2], SB_THUMBPOSITION);

  // All of it fits: the bar goes and its room comes back.
  info = SCROLLINFO{sizeof info, SIF_RANGE | SIF_PAGE, 0, 5, 10, 0, 0};
  SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
  RECT again{};
  GetClientRect(hwnd_, &again);
  EXPECT_EQ(again.right, wide.right);
  EXPECT_FALSE(GetWindowLongPtr(hwnd_, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(WindowFrameTest, AChildMarkedTransparentStillTakesTheMouse) {
  ASSERT_NO_FATAL_FAILURE(Make(WS_OVERLAPPEDWINDOW, RECT{100, 100, 500, 400}));
  HWND child = CreateWindowEx(WS_EX_TRANSPARENT, "FrameTest", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 40, hwnd_,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  POINT at{20, 20};
  ClientToScreen(child, &at);
  EXPECT_EQ(WindowFromPoint(at), child);
  Click(at);
  EXPECT_TRUE(PumpUntil([&] { return heard_.clicked; }));
}

}  // namespace
