// Top-level windows of another process: found by title, queried, restored, shown and brought forward,
// as a second copy of the admin program does with the first copy's window.
#include <algorithm>
#include <thread>

#include "draw/png.h"
#include "gui/automation.h"
#include "peer_process.h"
#include "testsupport/eventually.h"
#include "testsupport/sysroot.h"
#include "user/user.h"
#include "user/window_manager.h"

namespace {

using tavrin::test::PeerProcess;
using tavrin::test::SysrootTest;

class CrossProcessWindowTest : public SysrootTest {};

TEST_F(CrossProcessWindowTest, SecondCopyBringsTheFirstCopysWindowForward) {
  PeerProcess first({"window", "Pelko Admin", "peer-quit"});
  ASSERT_TRUE(first.WaitForLine("ready"));

  HWND frame = FindWindow(nullptr, "Pelko Admin");
  ASSERT_NE(frame, nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(frame, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(first.pid()));
  EXPECT_EQ(FindWindow("peerframe", nullptr), frame);
  char title[32];
  EXPECT_EQ(GetWindowText(frame, title, sizeof title), 11);
  EXPECT_STREQ(title, "Pelko Admin");
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_TRUE(IsIconic(frame));
  EXPECT_FALSE(IsWindowVisible(frame));
  HWND popup = GetLastActivePopup(frame);
  ASSERT_NE(popup, frame);
  EXPECT_EQ(GetParent(popup), frame);

  // What the second copy does before it ends.
  if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
  ShowWindow(frame, SW_SHOW);
  EXPECT_TRUE(SetForegroundWindow(popup));

  EXPECT_FALSE(IsIconic(frame));
  EXPECT_TRUE(IsWindowVisible(frame));
  EXPECT_EQ(GetForegroundWindow(), popup);
  EXPECT_TRUE(first.WaitForLine("frame WM_SHOWWINDOW 1"));
  EXPECT_TRUE(first.WaitForLine("popup WM_ACTIVATE 1"));

  HANDLE quit = OpenEvent(EVENT_MODIFY_STATE, FALSE, "peer-quit");
  ASSERT_NE(quit, nullptr);
  SetEvent(quit);
  EXPECT_TRUE(first.WaitForLine("bye"));
  EXPECT_EQ(first.Wait(), 0);
  CloseHandle(quit);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(FindWindow(nullptr, "Pelko Admin"), nullptr);
  EXPECT_FALSE(ShowWindow(frame, SW_SHOW));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(CrossProcessWindowTest, MessagesPostedToAnotherProcesssWindowReachItsQueue) {
  PeerProcess peer({"window", "Commanded", "commanded-quit"});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  HWND frame = FindWindow(nullptr, "Commanded");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(PostMessage(frame, WM_COMMAND, 32866, 7));
  EXPECT_TRUE(peer.WaitForLine("frame WM_COMMAND 32866 7"));

  HANDLE quit = OpenEvent(EVENT_MODIFY_STATE, FALSE, "commanded-quit");
  ASSERT_NE(quit, nullptr);
  SetEvent(quit);
  EXPECT_EQ(peer.Wait(), 0);
  CloseHandle(quit);
  EXPECT_FALSE(PostMessage(frame, WM_COMMAND, 32866, 0)) << "the window is gone with its process";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The message may end the window before its process answers: the post reached the queue all the same.
TEST_F(CrossProcessWindowTest, APostThatEndsTheWindowIsToldAsDone) {
  constexpr int kWindows = 40;
  PeerProcess peer({"closing-windows", "Closes at once", std::to_string(kWindows)});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  for (int i = 0; i < kWindows; ++i) {
    HWND window = FindWindow(nullptr, "Closes at once");
    ASSERT_NE(window, nullptr) << i;
    EXPECT_TRUE(PostMessage(window, WM_CLOSE, 0, 0)) << i;
    ASSERT_TRUE(tavrin::test::Eventually([&] { return !IsWindow(window); })) << i;
  }
  EXPECT_TRUE(peer.WaitForLine("all closed"));
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(CrossProcessWindowTest, ToolsListAnotherProcesssWindowsAndInjectItsInput) {
  PeerProcess peer({"window", "Listed", "listed-quit"});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  auto lines = tavrin::win::ListAllWindows();
  auto has = [&](const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("class=\"PeerFrame\""));
  EXPECT_TRUE(has("text=\"Peer pop-up\"") && has("visible=1 enabled=1"));
  HWND popup = FindWindow("PeerPopup", nullptr);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(tavrin::win::RemoteInput(popup, "click 30 40"));
  EXPECT_TRUE(peer.WaitForLine("popup WM_LBUTTONDOWN 30 40"));
  EXPECT_TRUE(tavrin::win::RemoteInput(popup, "text o.K"));
  EXPECT_TRUE(peer.WaitForLine("popup WM_CHAR o"));
  EXPECT_TRUE(peer.WaitForLine("popup WM_CHAR ."));
  EXPECT_TRUE(peer.WaitForLine("popup WM_CHAR K"));
  EXPECT_FALSE(tavrin::win::RemoteInput(popup, "dance"));
  std::vector<uint8_t> png;
  ASSERT_TRUE(tavrin::win::RemoteScreenshot(popup, png));
  auto picture = tavrin::draw::DecodePng(png.data(), png.size());
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width(), 1024 * 3 / 4) << "a window placed by default";
  EXPECT_TRUE(tavrin::win::RemoteScreenshot(nullptr, png)) << "the other process's screen";

  HANDLE quit = OpenEvent(EVENT_MODIFY_STATE, FALSE, "listed-quit");
  ASSERT_NE(quit, nullptr);
  SetEvent(quit);
  EXPECT_EQ(peer.Wait(), 0);
  CloseHandle(quit);
}

// A listing asks the other process's controls for their state on the thread that owns them. That thread
// may destroy its last window before it answers: the window goes all the same, and the listing ends.
TEST_F(CrossProcessWindowTest, TheLastWindowGoesWhileAListingWaitsForItsThread) {
  PeerProcess peer({"busy-window", "Busy"});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  std::thread listing([] { tavrin::win::ListAllWindows(); });
  EXPECT_TRUE(peer.WaitForLine("asked"));
  EXPECT_TRUE(peer.WaitForLine("gone")) << "the window's end waited for the listing, which waited for it";
  EXPECT_EQ(peer.Wait(), 0);
  listing.join();
}

// The automation's ping is a look whether the program's user-interface thread answers: it is answered
// by that thread, not by the service beside it, and only once the thread takes its messages again.
TEST_F(CrossProcessWindowTest, APingIsAnsweredOnceTheWindowsThreadTakesItsMessages) {
  namespace automation = tavrin::gui::automation;
  PeerProcess peer({"stalled-window", "Stalled", "stalled-go", "stalled-quit"});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  const automation::Request ping{.magic = automation::kRequestMagic, .op = static_cast<uint32_t>(automation::Op::kPing)};
  automation::Reply reply{};
  EXPECT_FALSE(automation::Ask(static_cast<uint32_t>(peer.pid()), ping, reply, {}, nullptr, 300))
      << "answered while the window's thread takes nothing";
  HANDLE go = OpenEvent(EVENT_MODIFY_STATE, FALSE, "stalled-go");
  ASSERT_NE(go, nullptr);
  SetEvent(go);
  ASSERT_TRUE(peer.WaitForLine("going"));
  reply = {};
  EXPECT_TRUE(automation::Ask(static_cast<uint32_t>(peer.pid()), ping, reply, {}, nullptr, 10000));
  EXPECT_EQ(reply.found, 1);
  EXPECT_EQ(reply.payloadLength, 0u) << "a ping lists nothing";

  HANDLE quit = OpenEvent(EVENT_MODIFY_STATE, FALSE, "stalled-quit");
  ASSERT_NE(quit, nullptr);
  SetEvent(quit);
  EXPECT_EQ(peer.Wait(), 0);
  CloseHandle(go);
  CloseHandle(quit);
}

TEST_F(CrossProcessWindowTest, WindowsOfAKilledProcessAreNotFound) {
  PeerProcess peer({"window", "Doomed", "doomed-quit"});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  HWND frame = FindWindow(nullptr, "Doomed");
  ASSERT_NE(frame, nullptr);
  peer.Kill();
  EXPECT_EQ(FindWindow(nullptr, "Doomed"), nullptr);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(IsIconic(frame));
}

TEST_F(CrossProcessWindowTest, OwnWindowsAreFoundBeforeOtherProcesses) {
  PeerProcess peer({"window", "Shared Title", "shared-quit"});
  ASSERT_TRUE(peer.WaitForLine("ready"));
  tavrin::win::WindowSpec spec;
  spec.className = "Local";
  spec.title = "Shared Title";
  HWND mine = tavrin::win::CreateWindowObject(spec);
  EXPECT_EQ(FindWindow(nullptr, "Shared Title"), mine);
  EXPECT_NE(FindWindow("PeerFrame", "Shared Title"), nullptr);
  EXPECT_FALSE(DestroyWindow(FindWindow("PeerFrame", nullptr))) << "another process's window is not ours to end";
  DestroyWindow(mine);
}

}  // namespace
