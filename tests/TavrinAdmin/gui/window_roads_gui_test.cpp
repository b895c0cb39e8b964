// TavrinAdmin's windows and bars as a person uses them on a 1280x1024 X display: the frame moved by its
// caption and sized by its border and grip, minimised, maximised and restored by its caption buttons, a
// double click and the system menu, dialogs moved, the toolbar and the menus with their prompts in the
// status bar, the focus shown by Tab, disabled labels, the View toggles and the details pane's scroll bars.
#include "admin_gui_fixture.h"
#include "testsupport/window_look.h"

namespace admin_gui {
namespace {

class WindowRoadsGuiTest : public AdminGuiTest {
 protected:
  int ScreenWidth() const override { return 1280; }
  int ScreenHeight() const override { return 1024; }

  static constexpr char kTitle[] = "Pelko Admin";

  // The frame, shown and active, with the keys going to it.
  Window ShownFrame() {
    StartAdmin();
    ShowFrame();
    FocusFrame();
    return Frame();
  }
  bool FrameAt(int left, int top, int right, int bottom) {
    return FindWindow(
        [&](const Window& w) {
          return TopLevel(w, kTitle) && w.left == left && w.top == top && w.right == right && w.bottom == bottom;
        },
        nullptr);
  }
  static std::string Text(const Window& w) {
    return std::to_string(w.left) + "," + std::to_string(w.top) + "," + std::to_string(w.right) + "," +
           std::to_string(w.bottom);
  }
  // The frame's X window is mapped where the listing says the frame is (or is not mapped at all).
  bool XFrameAt(const Window& frame) {
    return Eventually([&] {
      const unsigned long xid = tavrin::test::FindXWindowNamed(x_, kTitle);
      XWindowAttributes a{};
      return xid && XGetWindowAttributes(x_, xid, &a) && a.map_state == IsViewable && a.x == frame.left &&
             a.y == frame.top && a.width == frame.right - frame.left && a.height == frame.bottom - frame.top;
    });
  }
  bool XFrameGone() { return Eventually([&] { return !tavrin::test::XWindowViewable(x_, kTitle); }); }

  // A press, the pointer moved there in steps, and the release.
  void Drag(int fromX, int fromY, int toX, int toY) {
    tavrin::test::WaitXWindowAt(x_, fromX, fromY);
    Move(fromX, fromY);
    XTestFakeButtonEvent(x_, 1, True, 0);
    for (int step = 1; step <= 4; ++step) Move(fromX + (toX - fromX) * step / 4, fromY + (toY - fromY) * step / 4);
    XTestFakeButtonEvent(x_, 1, False, 0);
    XFlush(x_);
    ExpectAnswering("a drag to " + std::to_string(toX) + "," + std::to_string(toY));
  }
  // The centre of a caption button of a window (0 close, 1 maximise, 2 minimise): 4 pixels of sizing
  // border and 2 more, the buttons 15 pixels wide, the close button 2 pixels apart.
  void ClickButton(const Window& w, int which) {
    static const int centres[] = {14, 31, 46};
    Click(w.right - centres[which], w.top + 13);
  }

  // Pixels of the rectangle as dark as text is when enabled (black or navy; gray text is lighter).
  int DarkPixels(int left, int top, int right, int bottom) {
    int dark = 0;
    for (uint32_t p : Pixels(left, top, right, bottom)) dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 0x140;
    return dark;
  }
  // Whether the screen's rectangle comes to differ from `before`.
  // A control's look once all that the program drew of it is on the X screen: the presenter puts what was
  // drawn there only after the burst of painting ended, so the screen can lag the program.
  std::vector<uint32_t> ShownLook(const Window& w) {
    std::vector<uint32_t> shown;
    const uint64_t handle = std::stoull(w.handle, nullptr, 16);
    const bool same = Eventually([&] {
      const auto drawn = tavrin::test::WindowPicture(static_cast<uint32_t>(admin_), handle);
      if (!drawn || drawn->width() != w.right - w.left || drawn->height() != w.bottom - w.top) return false;
      shown = Pixels(w.left, w.top, w.right, w.bottom);
      if (shown.size() != static_cast<size_t>(drawn->width()) * static_cast<size_t>(drawn->height())) return false;
      size_t i = 0;
      for (int y = 0; y < drawn->height(); ++y)
        for (int x = 0; x < drawn->width(); ++x)
          if (shown[i++] != (drawn->at(x, y) & 0xFFFFFF)) return false;
      return true;
    });
    if (!same) ADD_FAILURE() << "what the program drew of control " << w.id << " never showed on the screen";
    return shown;
  }
  bool Changes(const std::vector<uint32_t>& before, int left, int top, int right, int bottom) {
    return Eventually([&] { return Pixels(left, top, right, bottom) != before; });
  }
  bool StatusReads(const std::string& first) {
    std::string panes;
    const bool ok = Eventually([&] {
      panes = StatusPanes();
      return panes.rfind(first + "|", 0) == 0;
    });
    if (!ok) ADD_FAILURE() << "the status bar reads \"" << panes << "\"";
    return ok;
  }
  // Alt+Space and a system menu item's key, once the menu shows.
  void SystemMenu(KeySym item) {
    Key(XK_space, XK_Alt_L);
    ASSERT_TRUE(FindWindow([](const Window& w) { return w.depth == 0 && w.cls == "#32768" && w.visible; }, nullptr))
        << "no system menu";
    Shot("system menu");
    Key(item);
  }
};

TEST_F(WindowRoadsGuiTest, TheSplashTheFrameAndTheTrayIconFindTheDisplaysScreen) {
  StartAdmin();
  // The splash: a window without a frame, over the middle of the screen.
  int splashX = -1, splashY = -1;
  EXPECT_TRUE(Eventually([&] {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return false;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
          a.width > 100 && a.height > 100) {
        splashX = a.x + a.width / 2;
        splashY = a.y + a.height / 2;
      }
    }
    if (children) XFree(children);
    return splashX >= 0;
  })) << "no splash";
  EXPECT_NEAR(splashX, 640, 1);
  EXPECT_NEAR(splashY, 512, 1);
  ShowFrame();
  Shot("frame");
  const Window frame = Frame();
  EXPECT_NEAR((frame.left + frame.right) / 2, 640, 1) << Text(frame);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, 512, 1) << Text(frame);
  Window tray;
  ASSERT_TRUE(TrayIcon(&tray));
  EXPECT_EQ(tray.right, 1278);
  EXPECT_EQ(tray.bottom, 1022);
}

TEST_F(WindowRoadsGuiTest, TheFrameMovesByItsCaptionAndSizesByItsBorderAndGrip) {
  Window frame = ShownFrame();
  Drag(frame.left + 300, frame.top + 10, frame.left + 240, frame.top - 40);
  EXPECT_TRUE(FrameAt(frame.left - 60, frame.top - 50, frame.right - 60, frame.bottom - 50)) << Text(Frame());
  frame = Frame();
  EXPECT_TRUE(XFrameAt(frame)) << "the X window stays behind";
  Shot("moved");

  Drag(frame.right - 2, frame.CentreY(), frame.right + 48, frame.CentreY());  // the right border
  EXPECT_TRUE(FrameAt(frame.left, frame.top, frame.right + 50, frame.bottom)) << Text(Frame());
  frame = Frame();
  Window status;
  ASSERT_TRUE(FindWindow([&](const Window& w) { return w.cls == "msctls_statusbar32" && w.right == frame.right - 4; },
                         &status))
      << "the status bar does not follow";
  Shot("wider");

  Drag(status.right - 3, status.bottom - 3, status.right - 83, status.bottom - 63);  // the grip
  EXPECT_TRUE(FrameAt(frame.left, frame.top, frame.right - 80, frame.bottom - 60)) << Text(Frame());
  EXPECT_TRUE(XFrameAt(Frame()));
  Shot("smaller");
}

TEST_F(WindowRoadsGuiTest, CaptionButtonsADoubleClickAndTheTrayMinimiseMaximiseAndRestore) {
  const Window normal = ShownFrame();
  ClickButton(normal, 1);  // maximise: the work area, the border outside it
  EXPECT_TRUE(FrameAt(-4, -4, 1284, 998)) << Text(Frame());
  Shot("maximised");
  ClickButton(Frame(), 1);  // the same button restores
  EXPECT_TRUE(FrameAt(normal.left, normal.top, normal.right, normal.bottom)) << Text(Frame());

  Click(normal.left + 300, normal.top + 10, 1, 2);
  EXPECT_TRUE(FrameAt(-4, -4, 1284, 998)) << "a double click on the caption maximises";
  Click(300, 8, 1, 2);
  EXPECT_TRUE(FrameAt(normal.left, normal.top, normal.right, normal.bottom)) << Text(Frame());

  ClickButton(normal, 2);  // minimise: into the tray
  EXPECT_TRUE(XFrameGone()) << "the frame stays on the screen";
  Shot("minimised");
  Window tray;
  ASSERT_TRUE(TrayIcon(&tray));
  Click((tray.left + tray.right) / 2, tray.CentreY(), 3);  // a right click brings a minimised frame back
  EXPECT_TRUE(XFrameAt(normal)) << "the tray does not restore the frame";

  ClickButton(normal, 0);  // closed, it goes to the tray and the program stays
  EXPECT_TRUE(XFrameGone());
  EXPECT_EQ(WaitAdmin(0), -1) << "the program ended";
  ShowFrame();
  EXPECT_TRUE(XFrameAt(normal));
}

// The frame sized over the tray icon's place and minimised leaves the icon its clicks: a double click and
// a right click on it each bring the frame back.
TEST_F(WindowRoadsGuiTest, AFrameMinimisedOverTheTrayIconLeavesTheIconItsClicks) {
  ShownFrame();
  Window tray, status;
  ASSERT_TRUE(TrayIcon(&tray));
  const int x = (tray.left + tray.right) / 2, y = tray.CentreY();
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "msctls_statusbar32" && w.visible; }, &status));
  Drag(status.right - 3, status.bottom - 3, std::min(ScreenWidth() - 2, tray.right + 4),
       std::min(ScreenHeight() - 2, tray.bottom + 4));  // the grip
  Window sized;
  ASSERT_TRUE(FindWindow([&](const Window& w) { return TopLevel(w, kTitle) && w.right > x && w.bottom > y; }, &sized))
      << "the frame does not cover the icon: " << Text(Frame());
  for (const unsigned button : {1u, 3u}) {
    SCOPED_TRACE(button == 1 ? "double click" : "right click");
    ClickButton(sized, 2);  // minimise
    ASSERT_TRUE(XFrameGone()) << "the frame stays on the screen";
    Shot("minimised");
    Click(x, y, button, button == 1 ? 2 : 1);
    EXPECT_TRUE(XFrameAt(sized)) << "the tray icon does not bring the frame back";
  }
}

// In the maximised frame the lists' columns take the room the panes give them: a device's long name in the
// device tree and the Connected Clients heading show whole, and the listing says nothing is cut.
TEST_F(WindowRoadsGuiTest, InTheMaximisedFrameTheDeviceNamesAndTheClientsHeadingShowWhole) {
  constexpr char kLongName[] = "Office LaserJet Pro MFP with Duplex Unit";
  StartServer(98, [&](zarnet::sim::ServerOptions& options) {
    zarnet::sim::Device printer;
    printer.port = 1;
    printer.device_class = 7;
    printer.vid = 0x03F0;
    printer.pid = 0x2B18;
    printer.product = kLongName;
    options.devices = {printer};
  });
  const Window normal = ShownFrame();
  ClickButton(normal, 1);  // maximise
  ASSERT_TRUE(FrameAt(-4, -4, 1284, 998)) << Text(Frame());
  ASSERT_NO_FATAL_FAILURE(StartMappingFromTheMenu());
  ASSERT_TRUE(ShownRow({kLongName, "Free"}, nullptr)) << "the device is not listed";
  const auto shownWhole = [&](long listId) {
    // The list (which may show no rows) and its header, the line after it, say nothing is cut.
    return Eventually([&] {
      const std::vector<Window> windows = Windows();
      for (size_t i = 0; i + 1 < windows.size(); ++i)
        if (windows[i].id == listId && windows[i].visible)
          return windows[i].cut != 1 && windows[i + 1].cls == "SysHeader32" && windows[i + 1].cut == 0;
      return false;
    });
  };
  EXPECT_TRUE(shownWhole(1021)) << "the device tree cuts text where it has room";
  Shot("device tree");

  Row icon;
  ASSERT_TRUE(ShownRowWithCell("Server Manager", &icon));
  ClickCentre(icon);
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.98", 2));
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.id == 1088 && w.visible; }, nullptr));
  EXPECT_TRUE(shownWhole(1088)) << "the Connected Clients heading is cut where the pane has room";
  Shot("server manager");
}

TEST_F(WindowRoadsGuiTest, TheSystemMenuMaximisesRestoresMovesSizesAndMinimises) {
  const Window normal = ShownFrame();
  ASSERT_NO_FATAL_FAILURE(SystemMenu(XK_x));
  EXPECT_TRUE(FrameAt(-4, -4, 1284, 998)) << Text(Frame());
  ASSERT_NO_FATAL_FAILURE(SystemMenu(XK_r));
  EXPECT_TRUE(FrameAt(normal.left, normal.top, normal.right, normal.bottom)) << Text(Frame());
  // Move and Size by the keys: eight pixels an arrow; for a size the first arrow picks the edge.
  ASSERT_NO_FATAL_FAILURE(SystemMenu(XK_m));
  for (KeySym arrow : {XK_Left, XK_Left, XK_Up, XK_Return}) Key(arrow);
  EXPECT_TRUE(FrameAt(normal.left - 16, normal.top - 8, normal.right - 16, normal.bottom - 8)) << Text(Frame());
  ASSERT_NO_FATAL_FAILURE(SystemMenu(XK_s));
  for (KeySym arrow : {XK_Down, XK_Down, XK_Return}) Key(arrow);
  EXPECT_TRUE(FrameAt(normal.left - 16, normal.top - 8, normal.right - 16, normal.bottom)) << Text(Frame());
  ASSERT_NO_FATAL_FAILURE(SystemMenu(XK_n));
  EXPECT_TRUE(XFrameGone());
}

TEST_F(WindowRoadsGuiTest, ADialogMovesByItsCaption) {
  ShownFrame();
  Key(XK_h, XK_Alt_L);
  Key(XK_a);
  Window about;
  ASSERT_TRUE(DialogOnScreen("About Pelko", &about));
  Drag(about.left + 60, about.top + 10, about.left + 140, about.top + 70);
  EXPECT_TRUE(FindWindow(
      [&](const Window& w) { return TopLevel(w, "About Pelko") && w.left == about.left + 80 && w.top == about.top + 60; },
      nullptr))
      << "the dialog stays";
  Shot("moved");
  ASSERT_TRUE(ClickControl(1, "Button"));
  EXPECT_TRUE(DialogGoes("About Pelko"));
}

TEST_F(WindowRoadsGuiTest, TheToolbarShowsHoverAndPressedFacesItsTipAndPromptAndRunsItsCommand) {
  ShownFrame();
  Window bar;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "ToolbarWindow32" && w.visible; }, &bar));
  // The first button (Start Device Mapping), past the gripper.
  const int left = bar.left + 8, top = bar.top + 2, right = left + 27, bottom = bar.bottom - 2;
  const int x = (left + right) / 2, y = (top + bottom) / 2;
  const std::vector<uint32_t> plain = Pixels(left, top, right, bottom);
  Move(x, y);
  EXPECT_TRUE(Changes(plain, left, top, right, bottom)) << "no hover face";
  const std::vector<uint32_t> hover = Pixels(left, top, right, bottom);
  Shot("hover");
  EXPECT_TRUE(StatusReads("Start the Device Mapping functionality "));
  EXPECT_TRUE(FindWindow([](const Window& w) { return w.cls == "tooltips_class32" && w.visible && w.text == "Start Device Mapping"; },
                         nullptr))
      << "no tip";
  XTestFakeButtonEvent(x_, 1, True, 0);
  XFlush(x_);
  EXPECT_TRUE(Changes(hover, left, top, right, bottom)) << "no pressed face";
  Shot("pressed");
  XTestFakeButtonEvent(x_, 1, False, 0);
  XFlush(x_);
  ExpectAnswering("the toolbar's click");
  Row keyboard;
  EXPECT_TRUE(ShownRow({"USB Keyboard", "Free"}, &keyboard)) << "device mapping did not start";
  Move(x, bar.bottom + 100);  // off the bar: the message line is idle again
  EXPECT_TRUE(StatusReads("Ready"));
}

TEST_F(WindowRoadsGuiTest, MenuItemsPromptInTheStatusBarAndAClickedItemLeavesTheFrameActive) {
  const Window frame = ShownFrame();
  Key(XK_f, XK_Alt_L);  // File, its first item highlighted
  EXPECT_TRUE(StatusReads("Settings "));
  Key(XK_Down);
  EXPECT_TRUE(StatusReads("Exits the Application "));
  Shot("prompt");
  Key(XK_Escape);
  Key(XK_Escape);
  EXPECT_TRUE(StatusReads("Ready"));

  // View > View ToolBar by the mouse: the caption is drawn active after, and the keys still reach the frame.
  const int captionX = frame.left + 200, captionY = frame.top + 10;
  const std::vector<uint32_t> active = Pixels(captionX, captionY, captionX + 1, captionY + 1);
  Window bar;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "ToolbarWindow32" && w.visible; }, &bar));
  Click(frame.left + 240, frame.top + 30);  // View on the menu bar
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.depth == 0 && w.cls == "#32768" && w.visible; }, nullptr));
  Click(frame.left + 260, frame.top + 50);  // its first item
  EXPECT_TRUE(FindWindow([](const Window& w) { return w.cls == "ToolbarWindow32" && !w.visible; }, nullptr));
  EXPECT_TRUE(Eventually([&] { return Pixels(captionX, captionY, captionX + 1, captionY + 1) == active; }))
      << "the caption is drawn inactive";
  Shot("after the menu");
  Key(XK_v, XK_Alt_L);
  Key(XK_t);
  EXPECT_TRUE(FindWindow([](const Window& w) { return w.cls == "ToolbarWindow32" && w.visible; }, nullptr))
      << "the keys do not reach the frame";
}

TEST_F(WindowRoadsGuiTest, TabShowsTheFocusOnTheButtonItReaches) {
  ShownFrame();
  ASSERT_NO_FATAL_FAILURE(StartMappingFromTheMenu());
  Row keyboard;
  ASSERT_TRUE(ShownRow({"USB Keyboard", "Free"}, &keyboard));
  Key(XK_d, XK_Alt_L);
  Key(XK_p);
  ASSERT_TRUE(DialogOnScreen("Printer AutoConnect"));
  Window save, exit;
  ASSERT_TRUE(Control(1058, "Button", &save));
  ASSERT_TRUE(Control(1059, "Button", &exit));
  const std::vector<uint32_t> saveBefore = ShownLook(save);
  Key(XK_Tab);
  EXPECT_TRUE(Changes(saveBefore, save.left, save.top, save.right, save.bottom)) << "no focus shown on Save";
  Shot("save focused");
  const std::vector<uint32_t> exitBefore = ShownLook(exit);
  Key(XK_Tab);
  EXPECT_TRUE(Changes(exitBefore, exit.left, exit.top, exit.right, exit.bottom)) << "no focus shown on Exit";
  EXPECT_TRUE(Eventually([&] { return Pixels(save.left, save.top, save.right, save.bottom) == saveBefore; }))
      << "Save keeps the focus's look";
  Shot("exit focused");
  Key(XK_Escape);
}

TEST_F(WindowRoadsGuiTest, ALabelLooksDisabledWhileItIsAndDarkOnceEnabled) {
  ShownFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.91", 1));
  ASSERT_NO_FATAL_FAILURE(OpenConfiguration());
  Window label;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.id == 1075 && w.cls == "Static" && w.visible && !w.enabled; }, &label));
  Shot("disabled");
  EXPECT_EQ(DarkPixels(label.left, label.top, label.right, label.bottom), 0) << "the disabled label is drawn dark";
  ASSERT_TRUE(ClickControl(1074, "Button"));  // Modify
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.id == 1075 && w.cls == "Static" && w.enabled; }, nullptr));
  EXPECT_TRUE(Eventually([&] { return DarkPixels(label.left, label.top, label.right, label.bottom) > 20; }))
      << "the enabled label is not drawn dark";
  Shot("enabled");
}

TEST_F(WindowRoadsGuiTest, TheViewTogglesLayOutAndPaintThePanes) {
  ShownFrame();
  Key(XK_v, XK_Alt_L);
  Key(XK_f);  // the navigation pane goes
  Window pane, list;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "#32770" && w.id == 59648 && w.visible; }, &pane))
      << "the functional panel does not take the first column";
  EXPECT_TRUE(FindWindow(
      [&](const Window& w) { return w.id == 1021 && w.visible && w.left == pane.left && w.right == pane.right; }, &list))
      << "the device tree does not fill its pane";
  Shot("no navigation");
  // The tree's header is drawn, not left blank: its text is dark.
  EXPECT_TRUE(Eventually([&] { return DarkPixels(list.left, list.top, list.left + 200, list.top + 20) > 20; }))
      << "the device tree is not painted";
  Key(XK_v, XK_Alt_L);
  Key(XK_f);
  EXPECT_TRUE(FindWindow([](const Window& w) { return w.cls == "SysListView32" && w.id == 59648 && w.visible; }, nullptr))
      << "the navigation pane does not come back";
}

TEST_F(WindowRoadsGuiTest, TheDetailsPaneNeverScrollsItsListFillsItOnceNarrower) {
  const Window frame = ShownFrame();
  Window status;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "msctls_statusbar32" && w.visible; }, &status));
  // The grip taken left: the last column, the details pane, gives up the width.
  Drag(status.right - 3, status.bottom - 3, status.right - 153, status.bottom - 3);
  ASSERT_TRUE(FrameAt(frame.left, frame.top, frame.right - 150, frame.bottom)) << Text(Frame());
  Window details, list;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "#32770" && w.id == 59650 && w.visible; }, &details));
  // The form has no scrolling extent: no bar takes its room, the list spans the narrower pane.
  EXPECT_TRUE(FindWindow(
      [&](const Window& w) {
        return w.id == 1018 && w.visible && w.left >= details.left && w.left <= details.left + 4 &&
               w.right <= details.right && w.right >= details.right - 4;
      },
      &list))
      << Text(Frame());
  Shot("narrow");
  // A click where a bar of the pane would be scrolls nothing.
  Click(details.right - 10, details.bottom - 10);
  EXPECT_TRUE(FindWindow([&](const Window& w) { return w.id == 1018 && w.visible && w.left == list.left; }, nullptr))
      << "the details pane scrolled";
}

}  // namespace
}  // namespace admin_gui
