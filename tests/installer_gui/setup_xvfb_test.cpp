// TavrinSetup on a private X display, its boxes answered by a person's clicks: Exit asks whether to abort
// the installation, and OK to that ends it with nothing changed, although the question before it was
// answered to go on.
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
#include "testsupport/x_screen.h"
#include "testsupport/xvfb.h"
#include "win32/user.h"
#include "win32/window_manager.h"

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

}  // namespace
