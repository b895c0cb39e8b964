// TavrinAdmin's keyboard as a person uses it on the X display: the keys reach the window that has the
// focus wherever the pointer rests, and the keys that open context menus open the lists' menus.
#include "admin_gui_fixture.h"

namespace admin_gui {
namespace {

class KeyboardGuiTest : public AdminGuiTest {
 protected:
  bool MenuShows(int ms = 30000) {
    return FindWindow([](const Window& w) { return w.depth == 0 && w.cls == "#32768" && w.visible; }, nullptr, ms);
  }
};

// With the frame hidden, the tray's menu starts and stops mapping; the stop's question comes up with the
// pointer on no window of the program, and Enter answers it.
TEST_F(KeyboardGuiTest, EnterAnswersAQuestionAskedFromTheTrayWhereverThePointerRests) {
  StartAdmin();
  Window tray;
  ASSERT_TRUE(TrayIcon(&tray));
  auto fromTheTray = [&](KeySym item) {
    Click((tray.left + tray.right) / 2, tray.CentreY(), 3);
    ASSERT_TRUE(MenuShows()) << "no menu from the tray";
    Key(item);
  };
  ASSERT_NO_FATAL_FAILURE(fromTheTray(XK_s));  // Start Device Mapping
  ASSERT_TRUE(Eventually([&] { return StatusPanes().find("127.0.0.9") != std::string::npos; })) << StatusPanes();
  ASSERT_NO_FATAL_FAILURE(fromTheTray(XK_o));  // Stop Device Mapping
  ASSERT_TRUE(Eventually([&] { return BoxShows(kStopQuestion); })) << "the stop asks nothing";
  Window box;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.depth == 0 && w.cls == "#32770" && w.visible; }, &box));
  ASSERT_TRUE(Eventually([&] { return OnScreen(box.right - box.left, box.bottom - box.top); }));
  Move(1023, 767);  // a corner of the bare screen
  Shot("question");
  Key(XK_Return);
  EXPECT_TRUE(Eventually([&] { return !BoxShows(kStopQuestion); })) << "Enter did not answer the question";
  EXPECT_TRUE(Eventually([&] { return StatusPanes().find("127.0.0.9") == std::string::npos; })) << "mapping goes on";
}

// Shift+F10 and the Menu key open the context menu of the list that has the focus, as a right click on
// it does: the device tree's and the log's.
TEST_F(KeyboardGuiTest, ShiftF10AndTheMenuKeyOpenTheFocusedListsContextMenu) {
  Row keyboard;
  ASSERT_NO_FATAL_FAILURE(MapAndFindTheKeyboard(&keyboard));
  Row logLine;
  ASSERT_TRUE(ShownRow({"Started Device Mapping Functionality."}, &logLine)) << "no log line";
  for (const Row& row : {keyboard, logLine}) {
    ClickCentre(row);
    for (KeySym modifier : {static_cast<KeySym>(XK_Shift_L), static_cast<KeySym>(0)}) {
      Key(modifier ? XK_F10 : XK_Menu, modifier);
      ASSERT_TRUE(MenuShows()) << (modifier ? "Shift+F10" : "the Menu key") << " opened no menu";
      Shot(modifier ? "shift-f10" : "menu-key");
      Key(XK_Escape);
      ASSERT_TRUE(Eventually([&] { return !MenuShows(10); })) << "the menu stays";
    }
  }
}

}  // namespace
}  // namespace admin_gui
