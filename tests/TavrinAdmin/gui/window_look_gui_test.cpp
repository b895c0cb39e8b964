// Every window TavrinAdmin shows, in its main states, reached as a person reaches it on the X display: the
// text of the window and of everything in it shows whole (nothing cut, every character with a glyph), and
// the window looks as its reference picture (reference/, TAVRIN_UPDATE_REFERENCE=1 rewrites them). The
// parts that change by themselves (the clock, the log's times, a moving bar) are painted over.
#include <algorithm>
#include <sstream>

#include "admin_gui_fixture.h"
#include "testsupport/window_look.h"
#include "winsys/registry.h"
#include "zarnet/sim/faults.h"

namespace admin_gui {
namespace {

using tavrin::test::ChangingPart;

class WindowLookGuiTest : public AdminGuiTest {
 protected:
  using Changing = std::function<std::vector<ChangingPart>(const std::vector<Window>& within)>;

  // The shown top-level window that `matches`, once its picture settles: it is the reference `name`, and
  // nothing of its text or its controls' is cut or without glyphs. `changing` names the parts (in screen
  // coordinates) painted over.
  void Look(const std::string& name, const std::function<bool(const Window&)>& matches, const Changing& changing = {},
            bool restThePointer = true) {
    SCOPED_TRACE(name);
    if (restThePointer) RestThePointer();
    Window top;
    ASSERT_TRUE(FindWindow([&](const Window& w) { return w.depth == 0 && w.visible && matches(w); }, &top)) << "no window";
    LookAt(name, top, changing);
  }
  // The same for the shown top-level window that holds a window of that text (a box, a window without a
  // caption).
  void LookHolding(const std::string& name, const std::string& text, const Changing& changing = {}) {
    SCOPED_TRACE(name);
    RestThePointer();
    Window top;
    ASSERT_TRUE(Eventually([&] {
      Window shown;
      for (const Window& w : Windows()) {
        if (w.depth == 0) shown = w;
        else if (shown.visible && w.visible && w.text == text) return top = shown, true;
      }
      return false;
    })) << "nothing shows " << text;
    LookAt(name, top, changing);
  }
  void LookAt(const std::string& name, const Window& top, const Changing& changing) {
    std::vector<ChangingPart> parts;
    if (changing)
      for (ChangingPart part : changing(Within(top))) {
        part.left -= top.left, part.right -= top.left, part.top -= top.top, part.bottom -= top.top;
        parts.push_back(part);
      }
    tavrin::test::ExpectShownWhole(static_cast<uint32_t>(admin_), top.handle, parts,
                                   std::string(TAVRIN_REFERENCE_DIR) + "/" + name + ".png", [] {
                                     std::vector<std::string> lines;
                                     std::istringstream listing(Listing());
                                     for (std::string line; std::getline(listing, line);) lines.push_back(line);
                                     return lines;
                                   });
    Shot(name);
  }

  // The windows of the listing from the top-level window `top` down.
  std::vector<Window> Within(const Window& top) {
    std::vector<Window> within;
    bool in = false;
    for (const Window& w : Windows()) {
      if (w.depth == 0) in = w.handle == top.handle;
      if (in) within.push_back(w);
    }
    return within;
  }
  // Where the windows that match show, as parts to paint over.
  static std::vector<ChangingPart> PartsOf(const std::vector<Window>& within, const std::function<bool(const Window&)>& matches) {
    std::vector<ChangingPart> parts;
    for (const Window& w : within)
      if (w.visible && matches(w)) parts.push_back({w.left, w.top, w.right, w.bottom});
    return parts;
  }

  // The pointer on the frame's title, where nothing changes its look under it; the keys typed go to the
  // program's window under it (the display has no window manager to give a window the keyboard).
  void RestThePointer() {
    for (const Window& w : Windows())
      if (IsFrame(w) && w.visible) return Move(w.left + 40, w.top + 8);
  }

  // The splash picture as the X display shows it.
  void LookAtTheSplash() {
    ::Window splash = 0;
    ASSERT_TRUE(Eventually([&] { return (splash = XWindowOfSize(400, 240)) != 0; })) << "no splash";
    // It may go between two looks: a window gone is no error that ends the test.
    const auto quiet = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::function<std::optional<tavrin::draw::Surface>()> shoot = [&]() -> std::optional<tavrin::draw::Surface> {
      XImage* image = XGetImage(x_, splash, 0, 0, 400, 240, AllPlanes, ZPixmap);
      if (!image) return std::nullopt;
      tavrin::draw::Surface picture = tavrin::test::SurfaceOfXImage(image);
      XDestroyImage(image);
      return picture;
    };
    // (shown for well under a second, one picture drawn whole)
    EXPECT_TRUE(tavrin::test::SettlesAsReference(shoot, {}, std::string(TAVRIN_REFERENCE_DIR) + "/splash.png",
                                                 std::chrono::milliseconds(50)));
    XSync(x_, False);
    XSetErrorHandler(quiet);
  }

  static bool IsFrame(const Window& w) { return w.depth == 0 && w.text == "Pelko Admin"; }
  static bool IsMenu(const Window& w) { return w.cls == "#32768"; }
  // The pop-up menu just opened, then closed with Esc.
  void LookAtMenu(const std::string& name) {
    Look(name, IsMenu);
    Key(XK_Escape);
    ASSERT_TRUE(Eventually([&] { return !FindWindow([](const Window& w) { return w.visible && IsMenu(w); }, nullptr, 10); }))
        << name << " stays";
  }

  // The status bar's clock and the log's times change by themselves.
  static std::vector<ChangingPart> ClockAndLog(const std::vector<Window>& within) {
    std::vector<ChangingPart> parts = PartsOf(within, [](const Window& w) { return w.cls == "msctls_statusbar32"; });
    for (ChangingPart& bar : parts) bar.left = bar.right - (bar.right - bar.left) / 3 + 14;
    // The logs' rows under their headings: the times, and lines whose order the network decides.
    for (ChangingPart rows : PartsOf(within, [](const Window& w) { return w.id == 1001 || w.id == 1002; })) {
      rows.top += 22;
      parts.push_back(rows);
    }
    return parts;
  }
};

TEST_F(WindowLookGuiTest, TheSplashFrameMenusAndAboutBoxShowAllTheirText) {
  // The lab's server comes after the office's, so that their rows come in one order.
  zarnet::sim::Server& lab = sim_.server(1);
  lab.Stop();
  StartAdmin();
  ASSERT_NO_FATAL_FAILURE(LookAtTheSplash());
  ASSERT_NO_FATAL_FAILURE(ShowFrame());
  Look("frame_started", IsFrame, ClockAndLog);
  // The device tree and the details list within their panes.
  const std::vector<Window> windows = Windows();
  for (size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].id != 1021 && windows[i].id != 1018) continue;
    size_t pane = i;
    while (pane > 0 && windows[pane].depth >= windows[i].depth) --pane;
    EXPECT_LE(windows[i].right, windows[pane].right) << windows[i].id << " is wider than its pane";
    EXPECT_LE(windows[i].bottom, windows[pane].bottom) << windows[i].id << " is taller than its pane";
  }

  // Device Mapping: the servers and their devices, the printer's details.
  ASSERT_NO_FATAL_FAILURE(StartMappingFromTheMenu());
  ASSERT_TRUE(ShownRow({"127.0.0.91", "Loaded Successfully"}, nullptr));
  ASSERT_TRUE(ShownRow({"Cruzer Blade", "Busy"}, nullptr));
  std::string error;
  ASSERT_TRUE(lab.Start(&error)) << error;
  ASSERT_TRUE(ShownRow({"USB Keyboard", "Free"}, nullptr));
  Row printer;
  ASSERT_TRUE(ShownRow({kPrinterName, "Free"}, &printer));
  Click(printer.left + 30, (printer.top + printer.bottom) / 2);
  ASSERT_TRUE(ShownRow({"Product Name: Office LaserPrinter 1020"}, nullptr));
  Look("frame_device_mapping", IsFrame, ClockAndLog);

  // The printer's row menu, the details' and the log's.
  Click(printer.left + 30, (printer.top + printer.bottom) / 2, 3);
  LookAtMenu("menu_device_row");
  Window log;
  ASSERT_TRUE(Control(1001, "SysListView32", &log));
  Click(log.left + 40, log.bottom - 10, 3);
  LookAtMenu("menu_log");
  Row navigation;
  ASSERT_TRUE(ShownRowWithCell("Device Mapping", &navigation));
  ClickCentre(navigation);
  Click((navigation.left + navigation.right) / 2, navigation.bottom - 4, 3);
  LookAtMenu("menu_device_mapping");

  // The menu bar's pop-ups, from the keyboard.
  ASSERT_NO_FATAL_FAILURE(FocusFrame());
  for (const auto& [key, name] : {std::pair{XK_f, "menu_file"}, std::pair{XK_n, "menu_functions"},
                                  std::pair{XK_d, "menu_bar_device_mapping"}, std::pair{XK_v, "menu_view"},
                                  std::pair{XK_h, "menu_help"}}) {
    Key(key, XK_Alt_L);
    LookAtMenu(name);
    Key(XK_Escape);  // the bar itself
  }

  // Help > About.
  ASSERT_NO_FATAL_FAILURE(FocusFrame());
  Key(XK_h, XK_Alt_L);
  Key(XK_a);
  Look("about", [](const Window& w) { return w.text == "About Pelko"; }, [](const std::vector<Window>& within) {
    return PartsOf(within, [](const Window& w) { return w.id == 1059; });  // the installed program's version
  });
  Key(XK_Return);
  ASSERT_TRUE(DialogGoes("About Pelko"));

  // The frame closed to the tray, whose icon has the menu.
  const Window frame = Frame();
  Click(frame.right - 12, frame.top + 12);
  ASSERT_TRUE(FindWindow([](const Window& w) { return IsFrame(w) && !w.visible; }, nullptr));
  Window tray;
  ASSERT_TRUE(TrayIcon(&tray));
  Click((tray.left + tray.right) / 2, tray.CentreY(), 3);
  LookAtMenu("menu_tray");
}

TEST_F(WindowLookGuiTest, TheServerManagersFrameSearchMenusAndBoxesShowAllTheirText) {
  StartAdmin();
  ShowFrame();
  // The search: its list once the office's server answered (the countdown above it changes).
  ASSERT_NO_FATAL_FAILURE(SearchFromTheMenu());
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.id == 1050 && w.visible && w.rows.size() == 1; }, nullptr));
  Look("server_search", [](const Window& w) { return w.text == "Searching for Servers..."; },
       [](const std::vector<Window>& within) { return PartsOf(within, [](const Window& w) { return w.id == 1049; }); });
  ASSERT_NO_FATAL_FAILURE(WaitForTheSearch());

  // The server chosen: its details and clients beside the list.
  Row server;
  ASSERT_TRUE(ServerRow("127.0.0.91", 1, &server));
  ClickCentre(server);
  ASSERT_TRUE(ShownRow({"Server name: "}, nullptr));
  ASSERT_TRUE(DetailsShown("127.0.0.91"));
  // (the details came first and the wait window goes after them: a click before it went would be lost)
  Window clients;
  ASSERT_TRUE(Control(1088, "SysListView32", &clients));
  Click(clients.left + 40, clients.bottom - 10);
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.id == 1088 && w.visible && w.focused; }, nullptr));
  Look("frame_server_manager", IsFrame, ClockAndLog);

  // The row's menu, the details' and the menu bar's Server Manager.
  Click((server.left + server.right) / 2, (server.top + server.bottom) / 2, 3);
  LookAtMenu("menu_server_row");
  Window details;
  ASSERT_TRUE(Control(1019, "SysListView32", &details));
  Click(details.left + 40, details.bottom - 10, 3);
  LookAtMenu("menu_details");
  ASSERT_NO_FATAL_FAILURE(FocusFrame());
  Key(XK_s, XK_Alt_L);
  LookAtMenu("menu_bar_server_manager");
  Key(XK_Escape);

  // Restore Factory Defaults asks first.
  Key(XK_s, XK_Alt_L);
  Key(XK_r);
  const std::string question = "Restoring factory default values. Do you want to continue?";
  LookHolding("box_restore_question", question);
  Key(XK_Escape);
  ASSERT_TRUE(Eventually([&] { return !BoxShows(question); }));
}

TEST_F(WindowLookGuiTest, TheWaitWindowConfigurationPagesUnlockAndTheirBoxesShowAllTheirText) {
  zarnet::sim::Server& open = StartServer(94, [](zarnet::sim::ServerOptions& options) { options.name = "bench"; });
  StartServer(93, [](zarnet::sim::ServerOptions& options) {
    options.password_enable = true;
    options.password = "lab";
  });
  // (answers that trickle in, then are held, keep the wait window up)
  network_ += ";receive=" + std::to_string(tavrin::test::Patient(std::chrono::milliseconds(100)).count()) +
              ";answer=60000;pause=50";
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SearchUntilListed(3));

  // The server's details come a few bytes at a time behind the wait window, whose bar moves; their end is
  // held until the window was looked at.
  for (const char* spec : {"split chunk=8 delay_ms=50 command=4", "hold command=4"}) {
    std::string error;
    const std::optional<zarnet::sim::Fault> fault = zarnet::sim::ParseFault(spec, &error);
    ASSERT_TRUE(fault) << error;
    open.AddFault(*fault);
  }
  Row row;
  ASSERT_TRUE(ServerRow("127.0.0.94", 3, &row));
  ClickCentre(row);
  ASSERT_TRUE(WaitWindowShows(30000)) << "no wait window";
  LookHolding("wait_progress", "Please Wait...",
              [](const std::vector<Window>& within) { return PartsOf(within, [](const Window& w) { return w.id == 1057; }); });
  open.ClearFaults();
  ASSERT_TRUE(WaitWindowGoes());

  // Server Configuration: each page, and the word for an address left unfinished.
  ASSERT_NO_FATAL_FAILURE(OpenConfiguration());
  const auto configuration = [](const Window& w) { return w.text == "Server Configuration"; };
  Look("configuration_basic", configuration);
  // The property sheet leaves the Information box's right border in sight.
  Window dialog, box, sheet;
  ASSERT_TRUE(Dialog("Server Configuration", &dialog));
  for (const Window& w : Within(dialog)) {
    if (w.cls == "Button" && w.text == "&Information " && w.visible) box = w;
    if (w.cls == "TavrinMfcWnd" && w.depth == 1 && w.visible) sheet = w;
  }
  ASSERT_TRUE(box.visible && sheet.visible) << "no Information box or property sheet";
  EXPECT_LE(box.right, sheet.left) << "the sheet covers the Information box";
  ASSERT_NO_FATAL_FAILURE(ClickTab("Password"));
  Look("configuration_password", configuration);
  ASSERT_NO_FATAL_FAILURE(ClickTab("IP Settings"));
  Look("configuration_ip_settings", configuration);
  ASSERT_TRUE(ClickControl(1067, "Button"));  // Modify
  Window address;
  ASSERT_TRUE(Control(1041, "SysIPAddress32", &address));
  Click(address.right - 6, address.CentreY());
  Key(XK_Delete);
  ASSERT_TRUE(ClickControl(1069, "Button"));  // Save
  LookHolding("box_enter_ip_address", "Enter IP address.");
  EXPECT_TRUE(Answered("Enter IP address."));
  ASSERT_TRUE(ClickControl(1068, "Button"));  // Cancel
  ASSERT_TRUE(DialogGoes("Server Configuration"));

  // Unlock: the password hidden as it is typed, and the word for a wrong one.
  ASSERT_TRUE(ServerRow("127.0.0.93", 3, &row));
  ClickCentre(row);
  ASSERT_TRUE(DetailsShown("127.0.0.93"));
  Key(XK_s, XK_Alt_L);
  Key(XK_u);
  ASSERT_TRUE(DialogOnScreen("PassWord"));
  Type("wrong");
  Look("unlock", [](const Window& w) { return w.text == "PassWord"; });
  Key(XK_Return);
  LookHolding("box_unlock_failed", "Unlock Failed!!");
  EXPECT_TRUE(Answered("Unlock Failed!!"));
  ASSERT_TRUE(DialogGoes("PassWord"));
}

TEST_F(WindowLookGuiTest, TheFirmwareWindowsAndTheirBoxShowAllTheirText) {
  constexpr char kImage[] = "zarnet-update-1.0.0.13.bin";
  StartUpgradableServer(95, kImage, 4096);
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.95", 2));

  // Select File, and Transfer before a file is chosen: "&" shows as written.
  Key(XK_s, XK_Alt_L);
  Key(XK_f);
  ASSERT_TRUE(DialogOnScreen("Select File"));
  const auto selectFile = [](const Window& w) { return w.text == "Select File"; };
  Look("select_file", selectFile);
  // Cancel held down: its pressed face; let go away from it, it does nothing.
  Window cancel;
  ASSERT_TRUE(Control(1047, "Button", &cancel));
  Move((cancel.left + cancel.right) / 2, cancel.CentreY());
  XTestFakeButtonEvent(x_, 1, True, 0);
  XFlush(x_);
  Look("select_file_cancel_held", selectFile, {}, false);
  RestThePointer();
  XTestFakeButtonEvent(x_, 1, False, 0);
  XFlush(x_);
  ASSERT_TRUE(Dialog("Select File"));
  ASSERT_TRUE(ClickControl(1046, "Button"));  // Transfer
  LookHolding("box_enter_the_path", "Enter the path & press Transfer button.");
  EXPECT_TRUE(Answered("Enter the path & press Transfer button."));

  // Browse: the Open dialog in the images' folder, then the image chosen.
  ASSERT_TRUE(ClickControl(1083, "Button"));
  ASSERT_TRUE(DialogOnScreen("Open"));
  for (const std::string& entry : {std::string("[..]"), std::string("[images]")}) {
    Row row;
    ASSERT_TRUE(Entry(entry, &row)) << "no entry " << entry;
    ClickCentre(row, 2);
  }
  Row image;
  ASSERT_TRUE(Entry(kImage, &image));
  Look("open_images", [](const Window& w) { return w.text == "Open"; });
  ClickCentre(image, 2);
  ASSERT_TRUE(DialogGoes("Open"));
  ASSERT_TRUE(FindWindow([&](const Window& w) { return w.id == 1044 && w.text == std::string("C:\\images\\") + kImage; }, nullptr));
  Look("select_file_chosen", selectFile);

  // The upgrade's status once it is over: "&OK" in Cancel's place.
  ASSERT_TRUE(ClickControl(1046, "Button"));
  ASSERT_TRUE(DialogOnScreen("Firmware Upgrade Status"));
  Window ok;
  ASSERT_TRUE(Control(1096, "Button", &ok, 60000)) << "OK does not show";
  Look("upgrade_status_done", [](const Window& w) { return w.text == "Firmware Upgrade Status"; });
  ClickCentre(ok);
  EXPECT_TRUE(DialogGoes("Firmware Upgrade Status"));
}

TEST_F(WindowLookGuiTest, TheDeviceMappingDialogsLogFileDialogsSettingsAndStopShowAllTheirText) {
  // The office's printer as an earlier connect left it set up, so that Printer Auto Connect lists it.
  const std::string key = std::string("SOFTWARE\\Tavrin\\Printers\\") + kPrinterName;
  const WORD vid = 0x03F0, pid = 0x2B17, rev = 0x0100;
  ASSERT_EQ(tavrin::registry::SetDword(HKEY_LOCAL_MACHINE, key, "DeviceIP", 127u | (static_cast<DWORD>(kOffice) << 24)),
            ERROR_SUCCESS);
  ASSERT_EQ(tavrin::registry::SetDword(HKEY_LOCAL_MACHINE, key, "DevicePort", 1), ERROR_SUCCESS);
  ASSERT_EQ(tavrin::registry::SetValue(HKEY_LOCAL_MACHINE, key, "Rev", REG_BINARY, &rev, 2), ERROR_SUCCESS);
  ASSERT_EQ(tavrin::registry::SetValue(HKEY_LOCAL_MACHINE, key, "Pid", REG_BINARY, &pid, 2), ERROR_SUCCESS);
  ASSERT_EQ(tavrin::registry::SetValue(HKEY_LOCAL_MACHINE, key, "Vid", REG_BINARY, &vid, 2), ERROR_SUCCESS);
  ASSERT_EQ(tavrin::registry::SetDword(HKEY_LOCAL_MACHINE, key, "AutoReconnect", 0), ERROR_SUCCESS);
  fs::copy_file(PELKOSETTINGS_DLL, tavrin::sysroot::MapPath("C:\\WINDOWS\\PelkoSettings.dll"),
                fs::copy_options::overwrite_existing);
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(StartMappingFromTheMenu());
  ASSERT_TRUE(ShownRow({kPrinterName, "Free"}, nullptr));

  // Printer Auto Connect and its row's menu.
  Key(XK_d, XK_Alt_L);
  Key(XK_p);
  ASSERT_TRUE(DialogOnScreen("Printer AutoConnect"));
  Window printers;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.id == 1030 && w.visible && w.rows.size() == 1; }, &printers));
  const auto autoConnect = [](const Window& w) { return w.text == "Printer AutoConnect"; };
  Look("printer_auto_connect", autoConnect);
  Click(printers.rows[0].left + 60, (printers.rows[0].top + printers.rows[0].bottom) / 2, 3);
  LookAtMenu("menu_auto_connect");
  ASSERT_TRUE(ClickControl(1059, "Button"));  // Exit
  ASSERT_TRUE(DialogGoes("Printer AutoConnect"));

  // The log saved to a file: the dialog, its word for OK without a file, and the Save As dialog.
  Window log;
  ASSERT_TRUE(Control(1001, "SysListView32", &log));
  Click(log.left + 40, log.bottom - 10, 3);
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.visible && IsMenu(w); }, nullptr));
  Key(XK_s);  // Save to File
  ASSERT_TRUE(DialogOnScreen("Select File"));
  Look("select_log_file", [](const Window& w) { return w.text == "Select File"; });
  ASSERT_TRUE(ClickControl(1, "Button"));  // OK
  LookHolding("box_enter_the_file_path", "Please Enter the file path !!");
  EXPECT_TRUE(Answered("Please Enter the file path !!"));
  ASSERT_TRUE(ClickControl(1045, "Button"));  // Browse
  ASSERT_TRUE(DialogOnScreen("Save As"));
  Look("save_as", [](const Window& w) { return w.text == "Save As"; });
  Key(XK_Escape);
  ASSERT_TRUE(DialogGoes("Save As"));
  ASSERT_TRUE(ClickControl(2, "Button"));  // Cancel
  ASSERT_TRUE(DialogGoes("Select File"));

  // File > Settings: the settings library's dialog.
  ASSERT_NO_FATAL_FAILURE(FocusFrame());
  Key(XK_f, XK_Alt_L);
  Key(XK_s);
  ASSERT_TRUE(DialogOnScreen("Pelko Settings"));
  Look("settings", [](const Window& w) { return w.text == "Pelko Settings"; });
  ASSERT_TRUE(ClickControl(1, "Button"));
  ASSERT_TRUE(DialogGoes("Pelko Settings"));

  // Stop Device Mapping asks first; the wait window's picture plays while the mapping stops.
  ASSERT_NO_FATAL_FAILURE(FocusFrame());
  ASSERT_NO_FATAL_FAILURE(StopMappingFromTheMenu());
  LookHolding("box_stop_question", kStopQuestion);
  Key(XK_Return);
  // The spinner's clip gives its grey background way to the window's colour.
  Window spinner;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.id == 1063 && w.visible; }, &spinner)) << "no spinner";
  const std::vector<uint32_t> around = Pixels(spinner.left, spinner.top, spinner.right, spinner.bottom);
  EXPECT_EQ(std::count(around.begin(), around.end(), 0xC0C0C0u), 0) << "the spinner sits on a grey square";
  LookHolding("wait_animation", "Please Wait...",
              [](const std::vector<Window>& within) { return PartsOf(within, [](const Window& w) { return w.id == 1063; }); });
}

}  // namespace
}  // namespace admin_gui
