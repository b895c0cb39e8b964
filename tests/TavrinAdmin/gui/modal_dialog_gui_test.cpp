// A modal dialog holds its owner: while it shows, what a person clicks behind it (the frame's toolbar, its
// lists, its navigation pane) does nothing, and the keys stay with the dialog.
#include "admin_gui_fixture.h"

namespace admin_gui {
namespace {

constexpr int kHeld = 97;  // 127.0.0.97: the server whose configuration is open

class ModalDialogGuiTest : public AdminGuiTest {
 protected:
  // The Server Manager's toolbar buttons in their order (a separator after Search).
  enum class Button { kSearch, kUnlock, kUpgrade, kConfiguration, kRestore };

  struct Point {
    int x, y;
  };
  // The centre of a button: past the gripper, 31 pixels each, the separator 8.
  Point ButtonCentre(Button button) {
    Window bar;
    EXPECT_TRUE(FindWindow([](const Window& w) { return w.cls == "ToolbarWindow32" && w.visible; }, &bar));
    const int index = static_cast<int>(button);
    return Point{bar.left + 8 + 15 + index * 31 + (index > 0 ? 8 : 0), (bar.top + bar.bottom) / 2};
  }
  // The button under the pointer names `command` in its tip or its prompt in the status bar (the buttons
  // are where this test clicks them).
  bool ButtonNames(Button button, const std::string& command) {
    const Point at = ButtonCentre(button);
    Move(at.x, at.y + 100);  // off the bar first: each tip shows anew
    Move(at.x, at.y);
    return Eventually([&] {
      if (StatusPanes().find(command) != std::string::npos) return true;
      for (const Window& w : Windows())
        if (w.cls == "tooltips_class32" && w.visible && w.text.find(command) != std::string::npos) return true;
      return false;
    });
  }
  void ClickButton(Button button, int count = 1) {
    const Point at = ButtonCentre(button);
    Click(at.x, at.y, 1, count);
  }
  int ShownTopLevels(const char* caption) {
    int shown = 0;
    for (const Window& w : Windows()) shown += TopLevel(w, caption) && w.visible;
    return shown;
  }
  // The rows of the shown lists (the log's) that end in `text`.
  int LogLinesEndingIn(const std::string& text) {
    int lines = 0;
    for (const Window& w : Windows())
      if (w.visible)
        for (const Row& row : w.rows)
          lines += row.cells.size() >= text.size() && row.cells.compare(row.cells.size() - text.size(), text.size(), text) == 0;
    return lines;
  }
};

TEST_F(ModalDialogGuiTest, BehindTheServerConfigurationNothingTakesTheMouseAndTheKeysStayWithTheDialog) {
  zarnet::sim::Server& held = StartServer(kHeld, [](zarnet::sim::ServerOptions& options) {
    options.restart_delay = std::chrono::milliseconds(20);
  });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.97", 2));
  // The buttons are where the test clicks them.
  EXPECT_TRUE(ButtonNames(Button::kSearch, "Search Servers"));
  EXPECT_TRUE(ButtonNames(Button::kConfiguration, "Server Configuration"));
  EXPECT_TRUE(ButtonNames(Button::kRestore, "Restore Factory Defaults"));
  Row other;
  ASSERT_TRUE(ServerRow("127.0.0.91", 2, &other));
  Row navigation;
  ASSERT_TRUE(ShownRowWithCell("Device Mapping", &navigation)) << "no Device Mapping icon";

  OpenConfiguration();
  Window frame = Frame();
  EXPECT_FALSE(frame.enabled) << "the dialog leaves its frame enabled";
  const int answeredByOther = office_->commands_answered();
  Shot("configuration");

  // The toolbar's Server Configuration, another server's row, the toolbar's Restore Factory Defaults and
  // the navigation pane's Device Mapping, each clicked behind the dialog.
  ClickButton(Button::kConfiguration);
  ClickCentre(other);
  ClickButton(Button::kRestore);
  ClickCentre(navigation);
  ClickCentre(navigation, 2);
  // A click on the dialog's tab shows its page: the clicks before it were handled.
  ASSERT_NO_FATAL_FAILURE(ClickTab("IP Settings"));
  Shot("clicked behind");
  EXPECT_FALSE(BoxShows("Restoring factory default values. Do you want to continue?")) << "the restore asks";
  EXPECT_EQ(ShownTopLevels("Server Configuration"), 1) << "a second configuration dialog";
  EXPECT_FALSE(WaitWindowShows()) << "another server's details are fetched";
  EXPECT_EQ(office_->commands_answered(), answeredByOther) << "the other server was asked";
  EXPECT_TRUE(FindWindow([](const Window& w) { return w.id == 1016 && w.visible; }, nullptr, 10))
      << "the view switched to Device Mapping";
  // The keys still go to the dialog: Alt+C is its Cancel.
  Key(XK_c, XK_Alt_L);
  EXPECT_TRUE(DialogGoes("Server Configuration")) << "the keys do not reach the dialog";
  EXPECT_EQ(held.restarts(), 0) << "the server was restored behind the dialog";
  EXPECT_TRUE(FindWindow([](const Window& w) { return w.id == 1016 && w.visible; }, nullptr, 10))
      << "the view switched to Device Mapping";
  EXPECT_EQ(held.configuration().server_name, held.options().name);
}

// A double click on the toolbar's Search, then one more click while it runs: one search, one line in the
// log when it ends.
TEST_F(ModalDialogGuiTest, ClicksOnSearchWhileTheSearchRunsStartNoSecondOne) {
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SearchFromTheMenu());
  ASSERT_NO_FATAL_FAILURE(WaitForTheSearch());
  const int found = LogLinesEndingIn("Server(s) Found");
  ASSERT_TRUE(ButtonNames(Button::kSearch, "Search Servers"));
  ClickButton(Button::kSearch, 2);
  ASSERT_TRUE(DialogOnScreen("Searching for Servers...")) << "the search does not start";
  ClickButton(Button::kSearch);
  Shot("searching");
  EXPECT_EQ(ShownTopLevels("Searching for Servers..."), 1) << "a second search";
  ASSERT_TRUE(DialogGoes("Searching for Servers...")) << "the search goes on";
  EXPECT_FALSE(Dialog("Searching for Servers...", nullptr, 1000)) << "a second search";
  EXPECT_EQ(LogLinesEndingIn("Server(s) Found"), found + 1);
}

}  // namespace
}  // namespace admin_gui
