// The Server Manager's dialogs as a person uses them on the X display: a server chosen in the list, the
// command taken from the menu bar with the keyboard, the dialog's controls clicked and typed into; what
// changed read back from the simulated server and from "tavrin-ctl windows".
#include <fstream>
#include <regex>

#include "admin_gui_fixture.h"

namespace admin_gui {
namespace {

constexpr int kConfigured = 94;  // 127.0.0.94: the server whose configuration is changed
constexpr int kUpgraded = 95;    // 127.0.0.95: the server whose firmware is upgraded
constexpr int kRestored = 96;    // 127.0.0.96: the server set back to its factory values
constexpr char kImage[] = "zarnet-update-1.0.0.13.bin";

using ServerDialogsGuiTest = AdminGuiTest;

TEST_F(ServerDialogsGuiTest, ConfigurationShowsTheServersValuesTakesTypedAndPastedAddressesAndSavesNewNames) {
  zarnet::sim::Server& server = StartServer(kConfigured, [](zarnet::sim::ServerOptions& options) {
    options.name = "bench";
    options.gate_way = "127.0.0.254";
  });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.94", 2));

  // The sheet shows once the server's values are in: its name, and its address on the IP page.
  OpenConfiguration();
  Window name, mac;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "Edit" && w.id == 1071 && w.visible; }, &name));
  EXPECT_EQ(name.text, "bench");
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "Static" && w.id == 1071; }, &mac));
  EXPECT_EQ(mac.text, server.configuration().mac_addr);
  Shot("basic");
  // The name before Modify is disabled: drawn on the face colour, not the window's white.
  Window disabledName;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "Edit" && w.id == 1071 && w.visible && !w.enabled; },
                         &disabledName));
  const int px = disabledName.right - 4, py = disabledName.CentreY();
  const auto nameFace = [&](uint32_t colour) {
    return Eventually([&] { return Pixels(px, py, px + 1, py + 1) == std::vector<uint32_t>{colour}; });
  };
  EXPECT_TRUE(nameFace(0xD4D0C8)) << "the disabled name is not on the face colour";
  ASSERT_NO_FATAL_FAILURE(NewName("office-renamed-1234"));
  EXPECT_TRUE(nameFace(0xFFFFFF)) << "the name, enabled, is not white";

  // The addresses as a person types and copies them: the server's address copied into the gateway with
  // Ctrl+C and Ctrl+V, a new one typed with its dots after Ctrl+X took the old one out.
  ASSERT_NO_FATAL_FAILURE(ClickTab("IP Settings"));
  ASSERT_TRUE(ClickControl(1067, "Button"));  // Modify
  Window address, gateway;
  ASSERT_TRUE(Control(1041, "SysIPAddress32", &address)) << "the address stays disabled";
  EXPECT_EQ(address.text, "127.0.0.94");
  ASSERT_TRUE(Control(1043, "SysIPAddress32", &gateway));
  EXPECT_EQ(gateway.text, "127.0.0.254");
  ClickCentre(address);
  Key(XK_c, XK_Control_L);
  ClickCentre(gateway);
  Key(XK_v, XK_Control_L);
  EXPECT_TRUE(Eventually([&] { return Control(1043, "SysIPAddress32", &gateway, 10) && gateway.text == "127.0.0.94"; }))
      << gateway.text;
  ClickCentre(address);
  Key(XK_x, XK_Control_L);
  Type("10.1.2.3");
  EXPECT_TRUE(Eventually([&] { return Control(1041, "SysIPAddress32", &address, 10) && address.text == "10.1.2.3"; }))
      << address.text;
  // Tab enters the Subnet Mask with its first field selected: the mask typed replaces the old one.
  Key(XK_Tab);
  Type("255.255.0.0");
  Window mask;
  EXPECT_TRUE(Eventually([&] { return Control(1042, "SysIPAddress32", &mask, 10) && mask.text == "255.255.0.0"; }))
      << mask.text;
  Shot("addresses-typed");
  ASSERT_TRUE(ClickControl(1068, "Button"));  // Cancel: the server keeps its address
  ASSERT_TRUE(DialogGoes("Server Configuration"));

  // An address with a field emptied: the message, and nothing changes on the server.
  OpenConfiguration();
  ASSERT_NO_FATAL_FAILURE(NewName("lab2"));
  ASSERT_NO_FATAL_FAILURE(ClickTab("IP Settings"));
  ASSERT_TRUE(ClickControl(1067, "Button"));  // Modify
  ASSERT_TRUE(Control(1041, "SysIPAddress32", &address)) << "the address stays disabled";
  EXPECT_EQ(address.text, "127.0.0.94");
  Click(address.right - 6, address.CentreY());  // the last field
  Key(XK_Delete);
  Shot("address-emptied");
  ASSERT_TRUE(ClickControl(1069, "Button"));  // Save
  EXPECT_TRUE(Answered("Enter IP address."));
  EXPECT_TRUE(Dialog("Server Configuration")) << "the dialog went";
  EXPECT_EQ(server.configuration().server_name, "bench");
  ASSERT_TRUE(ClickControl(1068, "Button"));  // Cancel
  ASSERT_TRUE(DialogGoes("Server Configuration"));

  // The new names alone, saved: the program's word, and the server holds each as typed (the field takes
  // 15 characters).
  for (const std::string name : {"office-renamed-1234", "Front_Desk.v2"}) {
    OpenConfiguration();
    ASSERT_NO_FATAL_FAILURE(NewName(name));
    ASSERT_TRUE(ClickControl(1069, "Button"));
    EXPECT_TRUE(Answered("Server  ( 127.0.0.94 ) configuration saved successfully !!"));
    EXPECT_TRUE(DialogGoes("Server Configuration"));
    EXPECT_TRUE(server.WaitUntil([&] { return server.configuration().server_name == name.substr(0, 15); },
                                 std::chrono::seconds(30)))
        << server.configuration().server_name;
    ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.94", 2));
  }
}

TEST_F(ServerDialogsGuiTest, FirmwareUpgradeRunsThroughTheStatusDialogAndRefusesImagesThatDoNotFit) {
  zarnet::sim::Server& server = StartUpgradableServer(kUpgraded, kImage, 100 * 1024);
  std::ofstream(tavrin::sysroot::MapPath("C:\\images\\notes.txt")) << "not an image\n";
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.95", 2));

  // Transfer: the status dialog names the file and follows the server to its result; OK ends it all.
  ASSERT_NO_FATAL_FAILURE(ChooseImage(kImage));
  ASSERT_TRUE(ClickControl(1046, "Button"));  // Transfer
  ASSERT_TRUE(DialogOnScreen("Firmware Upgrade Status")) << "no status dialog";
  EXPECT_TRUE(FindWindow([](const Window& w) { return w.id == 1087 && w.text == std::string("Uploading file : ") + kImage; },
                         nullptr));
  EXPECT_TRUE(TftpServerRuns()) << "no TFTP server while the status shows";
  Shot("status");
  Window ok;
  ASSERT_TRUE(Control(1096, "Button", &ok, 60000)) << "OK does not show";
  Window rows;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.id == 1085 && w.visible && w.rows.size() == 1; }, &rows));
  // The hidden percent column follows the dialog's half-second tick, which a quick upgrade may outrun.
  EXPECT_TRUE(std::regex_match(rows.rows[0].cells, std::regex(R"(1\|127\.0\.0\.95\|(0%|Uploaded - \d+%)\|Upgrade Successful)")))
      << rows.rows[0].cells;
  EXPECT_EQ(server.configuration().fw_version, "1.0.0.13");
  Shot("done");
  ClickCentre(ok);
  EXPECT_TRUE(DialogGoes("Firmware Upgrade Status"));
  EXPECT_TRUE(DialogGoes("Select File"));
  EXPECT_TRUE(Eventually([] { return !TftpServerRuns(); })) << "the TFTP server stays";

  // Found again at its new version, the same image is refused, and so is a file that is no image, each
  // chosen by its path typed into the Open dialog; the TFTP server never starts.
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.95", 2));
  struct Case {
    const char* file;
    const char* refusal;
  } cases[] = {{kImage, "Same FW available on board, update not required !!"},
               {"notes.txt", "This is not a valid FW image. Please select a correct file !!"}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.file);
    ASSERT_NO_FATAL_FAILURE(ChooseImage(each.file, /*typed=*/true));
    ASSERT_TRUE(ClickControl(1046, "Button"));
    EXPECT_TRUE(Answered(each.refusal));
    EXPECT_TRUE(DialogGoes("Select File"));
    EXPECT_FALSE(TftpServerRuns());
    EXPECT_FALSE(Dialog("Firmware Upgrade Status", nullptr, 10));
  }
  EXPECT_EQ(server.restarts(), 1);
}

TEST_F(ServerDialogsGuiTest, FactoryDefaultsAreRestoredAfterTheQuestionBehindTheWaitWindow) {
  zarnet::sim::Server& server = StartServer(kRestored, [](zarnet::sim::ServerOptions& options) {
    options.restart_delay = std::chrono::milliseconds(20);
  });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.96", 2));

  // Cancel on the question sends nothing; OK restores.
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "OK" : "Cancel");
    Key(XK_s, XK_Alt_L);  // Server Manager > Restore Factory Defaults
    Key(XK_r);
    const std::string question = "Restoring factory default values. Do you want to continue?";
    ASSERT_TRUE(Eventually([&] { return BoxShows(question); })) << "no question";
    Shot("question");
    Key(restore ? XK_Return : XK_Escape);
    ASSERT_TRUE(Eventually([&] { return !BoxShows(question); }));
    if (restore) {
      EXPECT_TRUE(Answered("Restore factory default values successful !!"));
    } else {
      EXPECT_EQ(server.restarts(), 0);
    }
  }
  EXPECT_TRUE(server.WaitUntil([&] { return server.restarts() == 1; }, std::chrono::seconds(30))) << server.restarts();
  EXPECT_FALSE(FindWindow([](const Window& w) { return w.text == "Please Wait..." && w.visible; }, nullptr, 10))
      << "the wait window stays";
}

}  // namespace
}  // namespace admin_gui
