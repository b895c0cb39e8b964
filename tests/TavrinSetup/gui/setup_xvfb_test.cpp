// The installers on a private X display, their boxes answered by a person's clicks: TavrinSetup's Exit asks
// whether to abort the installation, and OK to that ends it with nothing changed, although the question
// before it was answered to go on. Every box the installers show has all its text shown whole and looks
// as its reference picture (reference/, TAVRIN_UPDATE_REFERENCE=1 rewrites them).
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the X headers come after it, their clashing macros undone.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installed_programs.h"
#include "testsupport/child_process.h"
#include "testsupport/eventually.h"
#include "testsupport/x_input.h"
#include "testsupport/window_look.h"
#include "testsupport/x_screen.h"
#include "testsupport/xvfb.h"
#include "user/user.h"
#include "user/window_manager.h"

namespace {

using tavrin::test::Eventually;

// A control of a shown box, as the window service lists it: the line after the box's text that names
// the button.
struct Listed {
  bool found = false;
  int left = 0, top = 0, right = 0, bottom = 0;
  int CentreX() const { return (left + right) / 2; }
  int CentreY() const { return (top + bottom) / 2; }
};

// The button titled `button` of the shown box whose text is `text`.
Listed ButtonOfBox(const std::string& text, const std::string& button) {
  const std::vector<std::string> lines = tavrin::win::ListAllWindows();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("class=\"Static\"") == std::string::npos ||
        lines[i].find("text=\"" + text + "\"") == std::string::npos || lines[i].find("visible=1") == std::string::npos)
      continue;
    // The box's children are listed together, a level in under it.
    const size_t depth = lines[i].find_first_not_of(' ');
    size_t first = i;
    while (first > 0 && lines[first - 1].find_first_not_of(' ') == depth) --first;
    for (size_t k = first; k < lines.size() && lines[k].find_first_not_of(' ') == depth; ++k) {
      if (lines[k].find("class=\"Button\"") == std::string::npos || lines[k].find("text=\"" + button + "\"") == std::string::npos)
        continue;
      Listed listed;
      const size_t at = lines[k].find(" rect=");
      listed.found = at != std::string::npos &&
                     std::sscanf(lines[k].c_str() + at, " rect=%d,%d,%d,%d", &listed.left, &listed.top, &listed.right,
                                 &listed.bottom) == 4;
      return listed;
    }
  }
  return {};
}

class SetupOnXvfb : public installed::MediumTest {
 protected:
  void SetUp() override {
    MediumTest::SetUp();
    const std::string xvfb = tavrin::test::XvfbServer::Find();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: TavrinSetup's boxes on X are not tested";
    ASSERT_TRUE(xvfb_.Start(xvfb));
    ASSERT_TRUE(Eventually([&] { return (x_ = tavrin::test::OpenXDisplay(xvfb_.name())) != nullptr; })) << "no Xvfb";
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    xvfb_.Stop();
    MediumTest::TearDown();
  }
  // A click on a button of a shown box, once it is on the screen.
  void Press(const std::string& boxText, const std::string& button) {
    Listed listed;
    ASSERT_TRUE(Eventually([&] { return (listed = ButtonOfBox(boxText, button)).found; })) << boxText;
    tavrin::test::XClickOnScreen(x_, listed.CentreX(), listed.CentreY());
  }

  // A program of the medium or of the installed system, on the display, with more of its environment.
  pid_t StartOnDisplay(const std::vector<std::string>& command, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    tavrin::test::ChildSetup setup;
    setup.Set("DISPLAY", xvfb_.name()).Unset("TAVRIN_MSGBOX_ANSWER").Set("TAVRIN_DISPLAY", "x11");
    for (const auto& [name, value] : more) setup.Set(name, value);
    return tavrin::test::StartChild(command, setup);
  }
  // The shown top-level window of process `pid` that holds a window of that text, once its picture settles:
  // it is the reference `name`, and nothing of its text is cut or without glyphs.
  void Look(const std::string& name, pid_t pid, const std::string& text) {
    SCOPED_TRACE(name);
    tavrin::test::XMovePointer(x_, 0, 0);  // off every window
    std::vector<std::string> lines;
    std::string handle;
    ASSERT_TRUE(Eventually([&] {
      lines = tavrin::win::ListAllWindows();
      std::string top;
      bool ours = false;
      for (const std::string& line : lines) {
        if (line.rfind("process ", 0) == 0) ours = line == "process " + std::to_string(pid);
        else if (ours && line[0] != ' ') top = line.substr(0, line.find(' '));
        else if (ours && !top.empty() && line.find("text=\"" + text + "\"") != std::string::npos &&
                 line.find(" visible=1") != std::string::npos)
          return handle = top, true;
      }
      return false;
    })) << "nothing shows " << text;
    tavrin::test::ExpectShownWhole(static_cast<uint32_t>(pid), handle, {},
                                   std::string(TAVRIN_REFERENCE_DIR) + "/" + name + ".png", tavrin::win::ListAllWindows);
  }
  // The program's exit code once it ended.
  static int Ended(pid_t pid) {
    int status = -1;
    EXPECT_TRUE(Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) << "the program goes on";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  tavrin::test::XvfbServer xvfb_;
  Display* x_ = nullptr;
};

TEST_F(SetupOnXvfb, ExitAsksWhetherToAbortAndOkEndsTheInstallationWithNothingChanged) {
  ASSERT_EQ(installed::RunSetup(), 0) << installed::SetupLog();  // installed once, unattended
  const std::string setup = tavrin::sysroot::MapPath("D:\\Setup\\TavrinSetup.exe").string();
  const pid_t pid = tavrin::test::StartChild(
      {setup, "PATH=D:\\Setup\\"},
      tavrin::test::ChildSetup().Set("DISPLAY", xvfb_.name()).Unset("TAVRIN_MSGBOX_ANSWER").Set("TAVRIN_DISPLAY", "x11"));
  ASSERT_GT(pid, 0);

  // The update question shows; Exit is asked of the dialog behind it (never shown itself).
  const std::string update = "Tavrin Software is Already Present. Press OK to update.";
  ASSERT_TRUE(Eventually([&] { return ButtonOfBox(update, "OK").found; }));
  HWND dialog = FindWindow(nullptr, "TavrinSetup");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog));
  ASSERT_TRUE(PostMessage(dialog, WM_COMMAND, IDCANCEL, 0));

  // The abort question: OK and Cancel, no caption.
  const std::string abort = "Do you want to Abort the Installation ?";
  ASSERT_TRUE(Eventually([&] { return ButtonOfBox(abort, "Cancel").found; }));
  EXPECT_NE(FindWindow("#32770", ""), nullptr);
  Press(abort, "OK");
  ASSERT_TRUE(Eventually([&] { return !ButtonOfBox(abort, "OK").found; }));
  // The update question still waits; OK to it changes nothing now.
  Press(update, "OK");
  int status = -1;
  ASSERT_TRUE(Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the installation ends as cancelled";
  const std::string log = installed::SetupLog();
  EXPECT_EQ(log.find("UnInstallSoftware"), std::string::npos) << log;
  EXPECT_NE(log.find("--------- End of Pelko Setup Application"), std::string::npos) << log;
}

// Every box of the installers, and the uninstaller's About box, which its hidden dialog's system menu opens.
TEST_F(SetupOnXvfb, EveryBoxOfTheInstallersShowsAllItsText) {
  const std::string setup = tavrin::sysroot::MapPath("D:\\Setup\\TavrinSetup.exe").string();
  const std::pair<std::string, std::string> windows98{"TAVRIN_WINDOWS_VERSION", "4.10.1"};

  // Started without its folder; started on Windows 98.
  const std::string noPath = "Start TavrinSetup with \"PATH=\" followed by the folder that holds the installation files.";
  pid_t pid = StartOnDisplay({setup});
  Look("setup_without_path", pid, noPath);
  Press(noPath, "OK");
  EXPECT_EQ(Ended(pid), 1);
  pid = StartOnDisplay({setup, "PATH=D:\\Setup\\"}, {windows98});
  const std::string oldWindows = "This Setup Application Intended for Windows2K/XP";
  Look("setup_old_windows", pid, oldWindows);
  Press(oldWindows, "OK");
  EXPECT_EQ(Ended(pid), 1);

  // Installed once; the update question, and Exit's question over it.
  ASSERT_EQ(installed::RunSetup(), 0) << installed::SetupLog();
  pid = StartOnDisplay({setup, "PATH=D:\\Setup\\"});
  const std::string update = "Tavrin Software is Already Present. Press OK to update.";
  Look("setup_update_question", pid, update);
  HWND dialog = nullptr;
  ASSERT_TRUE(Eventually([&] { return (dialog = FindWindow(nullptr, "TavrinSetup")) != nullptr; }));
  ASSERT_TRUE(PostMessage(dialog, WM_COMMAND, IDCANCEL, 0));
  const std::string abort = "Do you want to Abort the Installation ?";
  Look("setup_abort_question", pid, abort);
  Press(abort, "OK");
  ASSERT_TRUE(Eventually([&] { return !ButtonOfBox(abort, "OK").found; }));
  Press(update, "OK");
  EXPECT_EQ(Ended(pid), 1);

  // The uninstaller on Windows 98, and its About box.
  const std::string uninstall = tavrin::sysroot::MapPath("C:\\WINDOWS\\TavrinUninstall.exe").string();
  pid = StartOnDisplay({uninstall}, {windows98});
  const std::string oldWindowsToo = "This Uninstall Application Intended for Windows2K/XP";
  Look("uninstall_old_windows", pid, oldWindowsToo);
  Press(oldWindowsToo, "OK");
  EXPECT_EQ(Ended(pid), 0);
  pid = StartOnDisplay({uninstall}, {{"TAVRIN_SETUP_PAUSE_MS", "600000"}});  // its road waits meanwhile
  ASSERT_TRUE(Eventually([&] { return (dialog = FindWindow(nullptr, "TavrinUninstall")) != nullptr; }));
  ASSERT_TRUE(PostMessage(dialog, WM_SYSCOMMAND, 16, 0));
  Look("uninstall_about", pid, "TavrinUninstall Version 1.0");
  Press("TavrinUninstall Version 1.0", "OK");
  ASSERT_TRUE(Eventually([&] { return FindWindow(nullptr, "About TavrinUninstall") == nullptr; }));
  ASSERT_TRUE(PostMessage(dialog, WM_COMMAND, IDCANCEL, 0));
  Ended(pid);
}

}  // namespace
