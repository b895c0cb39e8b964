// The "Please Wait..." window: its life from open to close (also a close that comes first), the one
// window at a time, the disabled main window, and the two kinds' bars and clip.
#include <gtest/gtest.h>

#include <functional>

#include "admin/ui/UIThread.h"
#include "testsupport/message_pump.h"
#include "testsupport/sysroot.h"
#include "user/windows.h"

namespace {

class WaitWindowTest : public tavrin::test::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    main_.CreateEx(0, "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300, nullptr, 0);
    app_.m_pMainWnd = &main_;
  }
  void TearDown() override {
    CloseWaitWindow();
    EXPECT_TRUE(CUIThread::WaitUntilAllEnded(10000));
    app_.m_pMainWnd = nullptr;
    main_.DestroyWindow();
    tavrin::test::DiscardMessages();
    SysrootTest::TearDown();
  }

  // The wait window once it shows.
  static HWND ShownDialog() {
    HWND dialog = nullptr;
    tavrin::test::PumpUntil([&] {
      dialog = g_pWaitThread ? g_pWaitThread->GetDialogHandle() : nullptr;
      return dialog && IsWindowVisible(dialog);
    });
    return dialog;
  }

  CWinApp app_;
  CWnd main_;
};

TEST_F(WaitWindowTest, OpensDisablesTheMainWindowAndClosesCompletely) {
  ASSERT_TRUE(OpenWaitWindow(kWaitProgressMoving));
  ASSERT_NE(g_pWaitThread, nullptr);
  HWND dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_FALSE(main_.IsWindowEnabled()) << "the user cannot reach the main window while it waits";
  CString text;
  CWnd::FromHandle(GetDlgItem(dialog, 1056))->GetWindowText(text);
  EXPECT_EQ(text, "Please Wait...");

  CloseWaitWindow();
  EXPECT_EQ(g_pWaitThread, nullptr);
  EXPECT_EQ(CUIThread::GetLiveCount(), 0) << "the thread's object is gone once the close returns";
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(main_.IsWindowEnabled());
}

TEST_F(WaitWindowTest, ASecondWaitWindowIsRefusedWhileOneIsOpen) {
  ASSERT_TRUE(OpenWaitWindow(kWaitProgressMoving));
  CUIThread* first = g_pWaitThread;
  EXPECT_FALSE(OpenWaitWindow(kWaitAnimation));
  EXPECT_EQ(g_pWaitThread, first);
  EXPECT_EQ(CUIThread::GetLiveCount(), 1);
  CloseWaitWindow();
  EXPECT_TRUE(OpenWaitWindow(kWaitAnimation)) << "a new one opens once the first has gone";
}

TEST_F(WaitWindowTest, ACloseThatComesFirstOrWithNoWindowNeitherCrashesNorWaits) {
  CloseWaitWindow();  // nothing open
  EXPECT_EQ(g_pWaitThread, nullptr);
  // Closed at once, usually before the thread has made its window: the thread closes it as it comes.
  for (int mode : {kWaitProgressStill, kWaitProgressMoving, kWaitAnimation, 7}) {
    for (int round = 0; round < 10; ++round) {
      ASSERT_TRUE(OpenWaitWindow(mode));
      CloseWaitWindow();
      ASSERT_EQ(g_pWaitThread, nullptr);
      ASSERT_EQ(CUIThread::GetLiveCount(), 0);
    }
  }
  EXPECT_TRUE(main_.IsWindowEnabled());
}

TEST_F(WaitWindowTest, EnterAndEscapeLeaveItOpen) {
  ASSERT_TRUE(OpenWaitWindow(kWaitProgressStill));
  HWND dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  for (int key : {VK_RETURN, VK_ESCAPE}) {
    PostMessage(dialog, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
    SendMessage(dialog, WM_COMMAND, key == VK_RETURN ? IDOK : IDCANCEL, 0);
  }
  SendMessage(dialog, WM_NULL, 0, 0);  // its thread has handled what came before
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowVisible(dialog));
}

TEST_F(WaitWindowTest, TheStillBarMovesOnlyWhenToldAndTheRunningBarGoesRoundInTens) {
  ASSERT_TRUE(OpenWaitWindow(kWaitProgressStill));
  HWND dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  HWND bar = GetDlgItem(dialog, 1057);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(SendMessage(dialog, WM_SET_WAIT_PROGRESS, 40, 0), 1);
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 40);
  CloseWaitWindow();

  ASSERT_TRUE(OpenWaitWindow(kWaitProgressMoving));
  dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  bar = GetDlgItem(dialog, 1057);
  // Every position it shows is a multiple of ten from 10 to 100, and it comes back round to 10.
  bool sawHundred = false, wrapped = false;
  ASSERT_TRUE(tavrin::test::PumpUntil([&] {
    const LRESULT position = SendMessage(bar, PBM_GETPOS, 0, 0);
    EXPECT_EQ(position % 10, 0);
    if (position == 100) sawHundred = true;
    if (sawHundred && position == 10) wrapped = true;
    return wrapped;
  })) << "the bar ran 10, 20, ... 100 and started again";
}

TEST_F(WaitWindowTest, TheAnimationWindowPlaysItsClipUntilClosed) {
  ASSERT_TRUE(OpenWaitWindow(kWaitAnimation, "Stopping..."));
  HWND dialog = ShownDialog();
  ASSERT_NE(dialog, nullptr);
  CString text;
  CWnd::FromHandle(GetDlgItem(dialog, 1064))->GetWindowText(text);
  EXPECT_EQ(text, "Stopping...");
  HWND clip = GetDlgItem(dialog, 1063);
  EXPECT_TRUE(SendMessage(clip, ACM_ISPLAYING, 0, 0));
  CloseWaitWindow();
  EXPECT_FALSE(IsWindow(clip));
}

// A window that counts one message, and may close the wait window when it comes.
class Listener : public CWnd {
 public:
  static constexpr UINT kTurn = WM_APP + 9;
  static constexpr UINT kCloseToo = WM_APP + 10;
  static constexpr UINT kMarker = WM_APP + 11;
  int turns = 0, markers = 0;
  std::function<void()> onMarker;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kTurn) ++turns;
    if (message == kMarker) {
      ++markers;
      if (onMarker) onMarker();
    }
    if (message == kCloseToo) CloseWaitWindow();
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// An operation that met the open window is told, once, when that window has closed; one whose window
// is gone by then is not.
TEST_F(WaitWindowTest, AnOperationThatMetTheWindowIsToldOnceItHasClosed) {
  Listener waiting, gone;
  waiting.CreateEx(0, "waiting", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, 0);
  gone.CreateEx(0, "gone", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, 0);
  ASSERT_TRUE(OpenWaitWindow(kWaitProgressMoving));
  EXPECT_FALSE(OpenWaitWindow(kWaitProgressMoving));
  WaitForWaitWindowTurn(waiting.GetSafeHwnd(), Listener::kTurn);
  WaitForWaitWindowTurn(waiting.GetSafeHwnd(), Listener::kTurn);  // asked twice: told once
  WaitForWaitWindowTurn(gone.GetSafeHwnd(), Listener::kTurn);
  gone.DestroyWindow();
  EXPECT_EQ(waiting.turns, 0);
  CloseWaitWindow();
  ASSERT_TRUE(tavrin::test::PumpUntil([&] { return waiting.turns == 1; })) << "nobody told the waiting operation";
  EXPECT_TRUE(OpenWaitWindow(kWaitProgressMoving)) << "the window is free for it";
  CloseWaitWindow();
  waiting.PostMessage(Listener::kMarker);  // after whatever the close posted
  ASSERT_TRUE(tavrin::test::PumpUntil([&] { return waiting.markers == 1; }));
  EXPECT_EQ(waiting.turns, 1);
  waiting.DestroyWindow();
}

// What is posted while the window closes (a command, another operation's answer) waits for the close to
// end: run inside it, it would meet a window neither open nor gone, and one that opens a wait window of
// its own would wait for a close that cannot go on. A handler that closes the window again then finds
// none.
TEST_F(WaitWindowTest, WhatIsPostedWhileTheWindowClosesRunsAfterTheClose) {
  Listener closer;
  closer.CreateEx(0, "closer", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, 0);
  ASSERT_TRUE(OpenWaitWindow(kWaitProgressMoving));
  ASSERT_NE(ShownDialog(), nullptr);
  bool ranInsideTheClose = false;
  closer.onMarker = [&] { ranInsideTheClose = g_pWaitThread != nullptr; };
  closer.PostMessage(Listener::kMarker);
  closer.PostMessage(Listener::kCloseToo);
  CloseWaitWindow();
  EXPECT_EQ(closer.markers, 0) << "dispatched during the close";
  EXPECT_EQ(g_pWaitThread, nullptr);
  ASSERT_TRUE(tavrin::test::PumpUntil([&] { return closer.markers == 1; }));
  EXPECT_FALSE(ranInsideTheClose);
  EXPECT_TRUE(CUIThread::WaitUntilAllEnded(10000));
  EXPECT_TRUE(main_.IsWindowEnabled());
  closer.DestroyWindow();
}

}  // namespace
