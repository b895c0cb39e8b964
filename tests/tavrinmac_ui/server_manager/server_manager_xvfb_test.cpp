// The Server Manager's windows on a private Xvfb display, used as a person uses them: real X clicks and
// keys against the bundled servers on loopback. The person acts from a thread of its own while the main
// thread turns the run loop, also inside the modal runs of the search and unlock windows and the alerts.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the key symbols come after it.
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TavrinMac/system_commands.h"
#include "cocoa/mac_root.h"
#include "TavrinMac/tftp_service.h"
#include "gui/desktop.h"
#include "server_manager_person.h"

namespace tavrinmac::test {
namespace {

using namespace std::chrono_literals;

TEST_F(ServerManagerOnXvfb, ALockedServerIsUnlockedWithThePasswordTypedAfterAWrongOne) {
  StartServers();
  Person([&] {
    SearchByClick();
    ClickRow("127.0.0.3");
    ASSERT_TRUE(Await([&] { return w_->unlockHeaderMenuItem->isEnabled(); }));
    ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.3"); }), 1);  // Unlock
    ASSERT_TRUE(Shown(w_->unlockWindow));
    ASSERT_TRUE(Await([&] { return w_->unlockWindow->firstResponder() == w_->unlockText; }));
    EXPECT_EQ(OnMain([&] { return w_->unlockDisplay->stringValue()->str(); }), "Unlocking 127.0.0.3");
    EXPECT_FALSE(OnMain([&] { return w_->unlockOk->isEnabled(); }));

    XType("wrong");
    ASSERT_TRUE(Await([&] { return w_->unlockOk->isEnabled(); }));
    XClickView(w_->unlockOk);
    ASSERT_TRUE(AnswerAlert("Server Response"));
    // Offered again, ready for another password.
    ASSERT_TRUE(Await([&] {
      return NSApp->modalWindow() == w_->unlockWindow && w_->unlockText->isEnabled() &&
             w_->unlockText->stringValue()->length() == 0 && w_->unlockCancelButton->isEnabled();
    }));
    EXPECT_TRUE(server("127.0.0.3").locked());

    XClickView(w_->unlockText);
    XType("lab");
    ASSERT_TRUE(Await([&] { return w_->unlockOk->isEnabled(); }));
    XClickView(w_->unlockOk);
    ASSERT_TRUE(Await([&] { return LogShows("127.0.0.3 Unlocked\n"); }));
    ASSERT_TRUE(Await([&] { return !w_->unlockWindow->isVisible() && NSApp->modalWindow() == nullptr; }));
    EXPECT_TRUE(Await([&] { return Cell(w_->serversTable, "4", RowOf("127.0.0.3")) == "Unlocked"; }));
    EXPECT_TRUE(OnMain([&] { return w_->serverConfigHeaderMenuItem->isEnabled(); }));
  });
  EXPECT_FALSE(server("127.0.0.3").locked());
  EXPECT_EQ(windowsUi_->alertLines(), std::vector<std::string>{"Server Response Invalid Password - 3(127.0.0.3)(3)"});
}

// The name's field takes the editing keys a person uses: Shift with the arrows selects, Command (the PC's
// Ctrl) with C, X and V copies, cuts and pastes through the display's clipboard, with Z undoes, with A
// selects all; Home and Delete.
TEST_F(ServerManagerOnXvfb, TheNameFieldTakesTheEditingKeysAndTheDisplaysClipboard) {
  StartServers();
  Person([&] {
    SearchByClick();
    ASSERT_NO_FATAL_FAILURE(EditName("127.0.0.2", "zarnet-office"));
    auto shows = [&](const std::string& text) {
      return Await([&] { return w_->basicSettingsText->stringValue()->str() == text; });
    };
    auto clipboardHolds = [&](const std::string& text) {
      return Await([&] { return tavrin::gui::TheDesktop().ClipboardText() == text; });
    };
    for (int i = 0; i < 6; ++i) XKey(XK_Left, XK_Shift_L);
    XKey(XK_c, XK_Control_L);
    EXPECT_TRUE(clipboardHolds("office"));
    XKey(XK_Home);
    XKey(XK_v, XK_Control_L);
    XType("_");
    EXPECT_TRUE(shows("office_zarnet-office"));
    XKey(XK_z, XK_Control_L);
    EXPECT_TRUE(shows("officezarnet-office")) << "undo takes the typing back";
    XKey(XK_a, XK_Control_L);
    XKey(XK_x, XK_Control_L);
    EXPECT_TRUE(shows(""));
    EXPECT_TRUE(clipboardHolds("officezarnet-office"));
    XKey(XK_v, XK_Control_L);
    XKey(XK_Home);
    for (int i = 0; i < 6; ++i) XKey(XK_Delete);
    EXPECT_TRUE(shows("zarnet-office"));
    XClickView(w_->serverConfigCancel);
    ASSERT_TRUE(Await([&] { return !w_->serverConfigWindow->isVisible(); }));
  });
  EXPECT_EQ(server("127.0.0.2").configuration().server_name, "zarnet-office");
}

TEST_F(ServerManagerOnXvfb, TheConfigurationWindowRenamesAServer) {
  StartServers();
  Person([&] {
    SearchByClick();
    Rename("127.0.0.2", "zarnet-office", "Front_Desk.v2");
    ASSERT_TRUE(Await([&] { return LogShows(" 127.0.0.2 Configuration Changed Succesfully"); }));
    ASSERT_TRUE(Await([&] { return !w_->serverConfigWindow->isVisible(); }));
  });
  EXPECT_EQ(server("127.0.0.2").configuration().server_name, "Front_Desk.v2");
  EXPECT_EQ(windowsUi_->alertLines(), std::vector<std::string>{"Pelko Admin Changing configuration settings for 127.0.0.2"});
}

TEST_F(ServerManagerOnXvfb, ClientsAreRefreshedFirmwareIsUpgradedAndFactorySettingsRestored) {
  StartServers();
  server("127.0.0.2").SetBusy(1, true, "127.0.0.1");
  namespace fs = std::filesystem;
  TftpService tftp("127.0.0.1", tftpPort_);
  tftp.Install();
  const std::string name = "zarnet-update-2.0.0.3.bin";
  fs::create_directories(cocoa::MacPath("/Users/Shared"));
  std::ofstream(cocoa::MacPath("/Users/Shared/" + name)) << std::string(2000, 'I');
  std::string asked;
  appkit::SetPanelSink([&](bool opening, const std::string& title, std::string& path) {
    asked = title;
    path = "/Users/Shared/" + name;
    return opening;
  });
  zarnet::sim::Server& office = server("127.0.0.2");
  Person([&] {
    SearchByClick();
    ClickRow("127.0.0.2");
    ASSERT_TRUE(Await([&] { return w_->refreshButton->isEnabled(); }));
    XClickView(w_->refreshButton);
    ASSERT_TRUE(Await([&] {
      return w_->clientsTextField->stringValue() &&
             w_->clientsTextField->stringValue()->str().find("127.0.0.1  ::  1\n") != std::string::npos;
    }));

    ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.2"); }), 3);  // Upgrade Firmware
    ASSERT_TRUE(Await([&] { return LogShows("Firmware upgraded at 127.0.0.2"); }));
    // The server fetches the image once it has answered, and restarts with it.
    using State = zarnet::sim::UpgradeStatus::State;
    ASSERT_TRUE(office.WaitUntil([&] { auto s = office.upgrade().state; return s == State::kSucceeded || s == State::kFailed; }, 10s));
    EXPECT_EQ(office.upgrade().state, State::kSucceeded) << office.upgrade().message;
    EXPECT_EQ(office.configuration().fw_version, "2.0.0.3");
    ASSERT_TRUE(office.WaitUntil([&] { return office.restarts() == 1 && office.running(); }, 10s));

    ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.2"); }), 4);  // Restore Factory Settings
    ASSERT_TRUE(AnswerAlert("Pelko Admin"));
    // Restored, and reset as its answer asked.
    EXPECT_TRUE(office.WaitUntil([&] { return office.restarts() == 2 && office.running(); }, 10s));
  });
  serverManager::joinWorkers();
  EXPECT_EQ(asked, "Choose a File to upgrade Firmware");
  EXPECT_EQ(windowsUi_->alertLines(), std::vector<std::string>{"Pelko Admin Restore Factory Settings"});
  tftp.Stop();
}

}  // namespace
}  // namespace tavrinmac::test
