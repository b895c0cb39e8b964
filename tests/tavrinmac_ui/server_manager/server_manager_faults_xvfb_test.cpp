// Every road of the Server Manager driven through its windows on Xvfb with real X input, against a
// server that fails it the way the simulator's faults do: refused (a status of its own), silent, giving
// garbage (another command's answer, no end tag, cut short) or closing the connection. Each failure is
// said (the alert as a window where the road has one, else a line in the log saying what failed), no
// wait window stays behind, the program goes on answering (the person's watchdog), and the road done
// again once the server is well succeeds.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the key symbols come after it.
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "TavrinMac/sockets.h"
#include "TavrinMac/system_commands.h"
#include "TavrinMac/tftp_service.h"
#include "cocoa/mac_root.h"
#include "server_manager_person.h"
#include "zarnet/sim/faults.h"

namespace tavrinmac::test {
namespace {

using namespace std::chrono_literals;

enum class Road { kRead, kUnlock, kSave, kClients, kRestore, kReset, kUpgrade };

struct FaultCase {
  std::string name;
  Road road;
  const char* fault;               // the simulator's fault, on the road's command
  std::vector<const char*> alerts;  // "title: message" of each alert shown, in order
  const char* line;                // the start of the log line that says what failed; null for none
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name << " (" << c.fault << ")"; }

// Where each road's failure lines start, and the server it asks.
const char* Prefix(Road road) {
  switch (road) {
    case Road::kRead: return "GetServerConfiguration 127.0.0.2: [ ";
    case Road::kUnlock: return "Unlock 127.0.0.3: [ ";
    case Road::kSave: return "SetConfiguration 127.0.0.2: [ ";
    case Road::kClients: return "RefreshClients 127.0.0.2: [ ";
    case Road::kRestore: return "Restore 127.0.0.2: [ ";
    case Road::kReset: return "Reset 127.0.0.2: [ ";
    case Road::kUpgrade: return "UpgradeFirmware 127.0.0.2: [ ";
  }
  return "";
}

int Command(Road road) {
  switch (road) {
    case Road::kRead: return 4;
    case Road::kUnlock: return 3;
    case Road::kSave: return 5;
    case Road::kClients: return 6;
    case Road::kRestore: return 1;
    case Road::kReset: return 2;
    case Road::kUpgrade: return 8;
  }
  return 0;
}

class ServerManagerFaults : public ServerManagerOnXvfb, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    ServerManagerOnXvfb::SetUp();
    SetCommandTimeouts(50, 2000);  // long enough for a busy computer, short for a silent server
  }
  const char* Address() const { return GetParam().road == Road::kUnlock ? "127.0.0.3" : "127.0.0.2"; }
  void AddFault() {
    std::string error;
    auto fault = zarnet::sim::ParseFault(std::string(GetParam().fault) + " command=" + std::to_string(Command(GetParam().road)), &error);
    ASSERT_TRUE(fault) << error;
    server(Address()).AddFault(*fault);
  }
  // The alerts the road shows, each a window, answered as they come.
  void AnswerAlerts() {
    for (const char* alert : GetParam().alerts) {
      const std::string expected = alert;
      const std::string title = expected.substr(0, expected.find(": "));
      std::string text;
      ASSERT_TRUE(AnswerAlert(title, &text)) << "no alert " << expected;
      EXPECT_EQ(title + ": " + text, expected);
    }
  }
  // The road as a person takes it, up to its end; `faulty`: the server fails it.
  void Drive(bool faulty);
  void Upgrade();
};

void ServerManagerFaults::Upgrade() {
  // The image's name has dots and dashes, which the window core's keys do not carry: the panel is
  // answered by the test's sink.
  appkit::SetPanelSink([](bool opening, const std::string&, std::string& path) {
    path = "/Users/Shared/zarnet-update-2.0.0.3.bin";
    return opening;
  });
  ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.2"); }), 3);
}

void ServerManagerFaults::Drive(bool faulty) {
  const FaultCase& c = GetParam();
  switch (c.road) {
    case Road::kRead:
      XClickView(w_->searchButton);
      if (faulty) AnswerAlerts();
      ASSERT_TRUE(Await([&] { return LogShows("Retrieving All Servers Information") && !w_->searchWindow->isVisible(); }));
      return;
    case Road::kUnlock: {
      if (!faulty) {
        // Offered again after the failure: the password typed anew.
        ASSERT_TRUE(Await([&] { return NSApp->modalWindow() == w_->unlockWindow && w_->unlockText->isEnabled(); }));
        XClickView(w_->unlockText);
      } else {
        ClickRow("127.0.0.3");
        ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.3"); }), 1);
        ASSERT_TRUE(Shown(w_->unlockWindow));
      }
      XType("lab");
      ASSERT_TRUE(Await([&] { return w_->unlockOk->isEnabled(); }));
      XClickView(w_->unlockOk);
      if (faulty) {
        AnswerAlerts();
        // Refused or not answered: the window is offered again, ready for a password.
        ASSERT_TRUE(Await([&] {
          return NSApp->modalWindow() == w_->unlockWindow && w_->unlockText->isEnabled() &&
                 w_->unlockText->stringValue()->length() == 0 && w_->unlockCancelButton->isEnabled();
        }));
      }
      return;
    }
    case Road::kSave:
      Rename("127.0.0.2", "zarnet-office", "frontdesk");  // a refused change leaves the old name
      if (faulty) AnswerAlerts();
      ASSERT_TRUE(Await([&] { return !w_->serverConfigWindow->isVisible(); }));
      return;
    case Road::kClients:
      ClickRow("127.0.0.2");
      ASSERT_TRUE(Await([&] { return w_->refreshButton->isEnabled(); }));
      XClickView(w_->refreshButton);
      if (faulty) AnswerAlerts();
      return;
    case Road::kRestore:
    case Road::kReset:
      ClickRow("127.0.0.2");
      ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.2"); }), 4);
      ASSERT_TRUE(AnswerAlert("Pelko Admin"));
      if (faulty) AnswerAlerts();
      return;
    case Road::kUpgrade:
      ClickRow("127.0.0.2");
      Upgrade();
      if (faulty) AnswerAlerts();
      return;
  }
}

TEST_P(ServerManagerFaults, AFailureIsSaidNothingWaitsAndTheRoadThenSucceeds) {
  const FaultCase& c = GetParam();
  StartServers();
  server("127.0.0.2").SetBusy(1, true, "127.0.0.1");
  TftpService tftp("127.0.0.1", tftpPort_);
  tftp.Install();
  std::ofstream(cocoa::MacPath("/Users/Shared/zarnet-update-2.0.0.3.bin")) << std::string(2000, 'I');
  if (c.road == Road::kRead) AddFault();
  const int restarts = server(Address()).restarts();
  Person([&] {
    if (c.road != Road::kRead) {
      SearchByClick();
      AddFault();
    }
    Drive(true);
    if (::testing::Test::HasFatalFailure()) return;
    if (c.line) {
      ASSERT_TRUE(Await([&] { return !LogLine(std::string(Prefix(c.road)) + c.line).empty(); }))
          << "no line " << Prefix(c.road) << c.line;
    }
    // What the road says besides, and what it shows.
    switch (c.road) {
      case Road::kRead:
        ClickRow("127.0.0.2");
        EXPECT_TRUE(Await([&] { return w_->statusText->string()->str() == "\nUnable to Retrieve Information.\nSearch Again.\n"; }));
        break;
      case Road::kSave:
        EXPECT_TRUE(Await([&] { return LogShows(" 127.0.0.2 Configuration Changed Not Success"); }));
        break;
      case Road::kClients:
        if (c.line) {
          EXPECT_TRUE(Await([&] { return w_->clientsTextField->stringValue()->str() == "Unable to Retrieve Information"; }));
        }
        break;
      case Road::kUpgrade:
        EXPECT_TRUE(Await([&] { return LogShows("Unable to Upgrade 127.0.0.2"); }));
        break;
      default:
        break;
    }
    if (c.road != Road::kUnlock) {
      EXPECT_TRUE(NothingWaits());
    }

    // The server well again: the road succeeds. A reset or an upgrade it carried out though its answer
    // went wrong restarts it: the person waits until it is back, as they would.
    zarnet::sim::Server& faulty = server(Address());
    faulty.ClearFaults();
    const bool carriedOut = std::string(c.fault).rfind("silence", 0) != 0 && std::string(c.fault).rfind("early-close", 0) != 0;
    if (carriedOut && c.road == Road::kUpgrade) {
      using State = zarnet::sim::UpgradeStatus::State;
      ASSERT_TRUE(faulty.WaitUntil([&] { return faulty.upgrade().state == State::kSucceeded || faulty.upgrade().state == State::kFailed; }, 20s));
    }
    if (carriedOut && (c.road == Road::kReset || c.road == Road::kUpgrade)) {
      ASSERT_TRUE(faulty.WaitUntil([&] { return faulty.restarts() > restarts && faulty.running(); }, 20s));
    }
    if (c.road == Road::kRead) XClickView(w_->clearButton);
    Drive(false);
    switch (c.road) {
      case Road::kRead:
        EXPECT_TRUE(Await([&] { return LogShows("Retrieved Information from 127.0.0.2 success"); }));
        break;
      case Road::kUnlock:
        EXPECT_TRUE(Await([&] { return LogShows("127.0.0.3 Unlocked\n"); }));
        break;
      case Road::kSave:
        EXPECT_TRUE(Await([&] { return LogShows(" 127.0.0.2 Configuration Changed Succesfully"); }));
        break;
      case Road::kClients:
        EXPECT_TRUE(Await([&] { return w_->clientsTextField->stringValue()->str().find("127.0.0.1  ::  1\n") != std::string::npos; }));
        break;
      case Road::kRestore:
      case Road::kReset:
        EXPECT_TRUE(Await([&] { return LogShows("Reset Server : 127.0.0.2 Done\n"); }));
        break;
      case Road::kUpgrade:
        EXPECT_TRUE(Await([&] { return LogShows("Firmware upgraded at 127.0.0.2"); }));
        break;
    }
    EXPECT_TRUE(NothingWaits());
  });
  serverManager::joinWorkers();
}

// The search: nobody answers; a configuration that never comes, stopped by the person.
TEST_F(ServerManagerOnXvfb, ASearchNobodyAnswersSaysSoAndAStoppedFetchEndsAtOnce) {
  StartServers();
  SetCommandTimeouts(50, 60000);
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
    server(address).AddFault({zarnet::sim::FaultKind::kSilence, zarnet::sim::FaultTarget::kDiscovery});
  Person([&] {
    SearchByClick("Unable to find Servers");
    EXPECT_TRUE(NothingWaits());
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) server(address).ClearFaults();
    // The office server takes the configuration's request and says nothing: Stop ends the search.
    server("127.0.0.2").AddFault({zarnet::sim::FaultKind::kSilence, zarnet::sim::FaultTarget::kCommand, 4});
    XClickView(w_->searchButton);
    ASSERT_TRUE(Shown(w_->searchWindow));
    ASSERT_TRUE(Await([&] { return w_->searchStatusText->stringValue()->str().find("127.0.0.2") != std::string::npos; }));
    XClickView(w_->stopSearchButton);
    ASSERT_TRUE(Await([&] { return LogShows("GetServerConfiguration 127.0.0.2: [ stopped ]"); }, 5s));
    EXPECT_TRUE(NothingWaits());
    EXPECT_EQ(OnMain([&] { return w_->serversTable->numberOfRows(); }), 3);
    // Again, the server well: every configuration comes.
    server("127.0.0.2").ClearFaults();
    XClickView(w_->clearButton);
    SearchByClick();
    EXPECT_TRUE(Await([&] { return LogShows("Retrieved Information from 127.0.0.2 success"); }));
    EXPECT_TRUE(NothingWaits());
  });
  EXPECT_TRUE(windowsUi_->alertLines().empty());
}

// A change of the configuration out to a server that says nothing: Escape (its Cancel) or the close box
// takes the window away at once. The change then fails in the log as it does with the window shown,
// nothing waits, the window stays closed, and the change made again once the server answers goes through.
TEST_F(ServerManagerOnXvfb, TheConfigurationWindowClosedWhileItsChangeIsOutLeavesNothingWaiting) {
  StartServers();
  SetCommandTimeouts(50, 4000);  // the person's steps fit in it, a busy computer's too
  const std::string failed = "SetConfiguration 127.0.0.2: [ ";
  Person([&] {
    SearchByClick();
    for (const char* closer : {"Escape", "the close box"}) {
      SCOPED_TRACE(closer);
      server("127.0.0.2").AddFault({zarnet::sim::FaultKind::kSilence, zarnet::sim::FaultTarget::kCommand, 5});
      ASSERT_NO_FATAL_FAILURE(Rename("127.0.0.2", "zarnet-office", "frontdesk"));
      ASSERT_TRUE(Await([&] { return !w_->setConfigProgress->isHidden(); }));
      if (std::string(closer) == "Escape") XKey(XK_Escape);
      else XClickCloseBox(w_->serverConfigWindow);
      bool closedWhileOut = false;
      ASSERT_TRUE(Await([&] {
        if (w_->serverConfigWindow->isVisible()) return false;
        closedWhileOut = LogLine(failed).empty();  // the change's end says so before it takes the window
        return true;
      }));
      ASSERT_TRUE(closedWhileOut) << "the change had ended before the window was closed";
      EXPECT_TRUE(Await([&] { return LogLine(failed) == failed + "no answer within 4.0 seconds ]"; })) << LogLine(failed);
      EXPECT_TRUE(Await([&] { return LogShows(" 127.0.0.2 Configuration Changed Not Success"); }));
      EXPECT_TRUE(NothingWaits());
      EXPECT_FALSE(OnMain([&] { return w_->serverConfigWindow->isVisible(); })) << "the closed window came back";
      server("127.0.0.2").ClearFaults();
      XClickView(w_->clearButton);  // the next round's lines are its own
      ASSERT_TRUE(Await([&] { return LogLine(failed).empty(); }));
    }

    // The server answers again: the change made anew from the name it still has.
    ASSERT_NO_FATAL_FAILURE(Rename("127.0.0.2", "zarnet-office", "frontdesk"));
    EXPECT_TRUE(Await([&] { return LogShows(" 127.0.0.2 Configuration Changed Succesfully"); }));
    EXPECT_TRUE(NothingWaits());
  });
  serverManager::joinWorkers();
  EXPECT_EQ(server("127.0.0.2").configuration().server_name, "frontdesk");
}

// An unlock out to a server that says nothing: Esc leaves the window working (it has no close box). The
// failure is said in the log, the window offered again for a password, and the unlock then goes through.
TEST_F(ServerManagerOnXvfb, EscWhileAnUnlockIsOutLeavesItsWindowWorkingAndTheUnlockIsOfferedAgain) {
  StartServers();
  SetCommandTimeouts(50, 4000);
  const std::string failed = "Unlock 127.0.0.3: [ ";
  Person([&] {
    SearchByClick();
    server("127.0.0.3").AddFault({zarnet::sim::FaultKind::kSilence, zarnet::sim::FaultTarget::kCommand, 3});
    ClickRow("127.0.0.3");
    ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.3"); }), 1);
    ASSERT_TRUE(Shown(w_->unlockWindow));
    XType("lab");
    ASSERT_TRUE(Await([&] { return w_->unlockOk->isEnabled(); }));
    XClickView(w_->unlockOk);
    ASSERT_TRUE(Await([&] { return !w_->retrieveProgress->isHidden(); }));
    XKey(XK_Escape);
    ASSERT_NO_FATAL_FAILURE(XDragByTitle(w_->unlockWindow, -40, -30));
    EXPECT_TRUE(OnMain([&] {
      return NSApp->modalWindow() == w_->unlockWindow && !w_->retrieveProgress->isHidden() && LogLine(failed).empty();
    })) << "Esc took the window or its unlock away";

    EXPECT_TRUE(Await([&] { return LogLine(failed) == failed + "no answer within 4.0 seconds ]"; })) << LogLine(failed);
    ASSERT_TRUE(Await([&] {
      return NSApp->modalWindow() == w_->unlockWindow && w_->unlockText->isEnabled() &&
             w_->unlockText->stringValue()->length() == 0 && w_->retrieveProgress->isHidden();
    })) << "the window is not offered again";
    CheckAnswering("the failure");

    server("127.0.0.3").ClearFaults();
    XClickView(w_->unlockText);
    XType("lab");
    ASSERT_TRUE(Await([&] { return w_->unlockOk->isEnabled(); }));
    XClickView(w_->unlockOk);
    EXPECT_TRUE(Await([&] { return LogShows("127.0.0.3 Unlocked\n"); }));
    EXPECT_TRUE(NothingWaits());
  });
  serverManager::joinWorkers();
  EXPECT_FALSE(server("127.0.0.3").locked());
}

// Two commands at once: two refreshes run side by side; an upgrade meets one under way and is refused.
TEST_F(ServerManagerOnXvfb, ASecondCommandAtOnceRunsBesideTheFirstOrIsRefusedWithItsLine) {
  StartServers();
  server("127.0.0.2").SetBusy(1, true, "127.0.0.1");
  TftpService tftp("127.0.0.1", tftpPort_);
  tftp.Install();
  std::ofstream(cocoa::MacPath("/Users/Shared/zarnet-update-2.0.0.3.bin")) << std::string(2000, 'I');
  appkit::SetPanelSink([](bool opening, const std::string&, std::string& path) {
    path = "/Users/Shared/zarnet-update-2.0.0.3.bin";
    return opening;
  });
  Person([&] {
    SearchByClick();
    ClickRow("127.0.0.2");
    ASSERT_TRUE(Await([&] { return w_->refreshButton->isEnabled(); }));
    zarnet::sim::Fault slow{zarnet::sim::FaultKind::kDelay, zarnet::sim::FaultTarget::kCommand, 6};
    slow.delay = 400ms;
    server("127.0.0.2").AddFault(slow);
    XClickView(w_->refreshButton);
    XClickView(w_->refreshButton);
    EXPECT_TRUE(Await([&] { return w_->clientsTextField->stringValue()->str().find("127.0.0.1  ::  1\n") != std::string::npos; }));
    serverManager::joinWorkers();
    EXPECT_TRUE(NothingWaits());

    zarnet::sim::Fault slowUpgrade{zarnet::sim::FaultKind::kDelay, zarnet::sim::FaultTarget::kCommand, 8};
    slowUpgrade.delay = 1000ms;
    server("127.0.0.2").AddFault(slowUpgrade);
    ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.2"); }), 3);
    // Under way: the server is marked busy until its answer came.
    ASSERT_TRUE(Await([] {
      ServerNode* node = serverManager::selectedServer();
      const bool busy = node && node->clientsChecked() == 2;
      if (node) node->release();
      return busy;
    }));
    ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.2"); }), 3);
    EXPECT_TRUE(Await([&] { return LogShows("Unable to Upgrade 127.0.0.2"); }));
    EXPECT_TRUE(Await([&] { return LogShows("Firmware upgraded at 127.0.0.2"); }));
    EXPECT_TRUE(NothingWaits());
  });
  serverManager::joinWorkers();
}

// The log saved where it cannot be: said in an alert; saved again where it can.
TEST_F(ServerManagerOnXvfb, ALogThatCannotBeSavedSaysSoAndIsSavedOnceItCan) {
  namespace fs = std::filesystem;
  const fs::path taken = cocoa::MacPath("/Users/Shared/serverlog.txt");
  fs::create_directories(taken);  // a folder where the file should go
  Person([&] {
    SearchByClick("Unable to find Servers");
    for (int attempt = 0; attempt < 2; ++attempt) {
      XClickView(w_->saveButton);
      // The panel opens in /Users/Shared with its path field ready: the name typed after it.
      ASSERT_TRUE(Await([] { return NSApp->modalWindow() && NSApp->modalWindow()->title()->str() == "Save DeviceMapping Log File"; }));
      ASSERT_TRUE(Await([&] { return XViewable("Save DeviceMapping Log File"); }));
      XType("serverlog");
      XKey(XK_Return);
      if (attempt == 0) {
        std::string text;
        ASSERT_TRUE(AnswerAlert("Error:", &text));
        EXPECT_EQ(text, "The log could not be saved in /Users/Shared/serverlog.txt: Is a directory");
        fs::remove(taken);  // the folder taken away
      }
      EXPECT_TRUE(NothingWaits());
    }
    EXPECT_TRUE(Await([&] { return fs::is_regular_file(taken); }));
  });
  std::ifstream in(taken);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Unable to find Servers"), std::string::npos);
}

// The watchdog itself: a main thread that stops answering ends the test, with the threads' stacks.
TEST_F(ServerManagerOnXvfb, TheWatchdogEndsATestWhoseMainThreadStopsAnswering) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Person([] {
                NSRunLoop::mainRunLoop()->Enqueue([] { std::promise<void>().get_future().wait(); }, 0);  // for good
                CheckAnswering("the main thread was made to wait");
              }),
              ::testing::ExitedWithCode(1), "did not answer within [0-9]+ s after the main thread was made to wait");
}

std::vector<FaultCase> Cases() {
  std::vector<FaultCase> cases;
  struct Refusal {
    Road road;
    const char* name;
    const char* status;
    std::vector<const char*> alerts;
  };
  const std::vector<Refusal> refusals = {
      {Road::kRead, "Read", "status number=2", {"Server Response: Invalid Command"}},
      {Road::kUnlock, "Unlock", "status number=3", {"Server Response: Invalid Password - 3(127.0.0.3)(3)"}},
      {Road::kSave, "Save", "status number=2", {"password: wrong pwd", "Server Response: Invalid Command"}},
      {Road::kClients, "Clients", "status number=4", {"Server Response: Device Not Found - 4(127.0.0.2)"}},
      {Road::kRestore, "Restore", "status number=2", {"Server Response: Invalid Command"}},
      {Road::kReset, "Reset", "status number=2", {"Server Response: Invalid Command"}},
      {Road::kUpgrade, "Upgrade", "status number=2", {"Server Response: Invalid Command"}},
  };
  for (const Refusal& r : refusals) {
    cases.push_back({std::string(r.name) + "Refused", r.road, r.status, r.alerts, nullptr});
    for (auto [kind, fault, line] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"Silent", "silence", "no answer within 2.0 seconds ]"},
             {"AnswersAnotherCommand", "wrong-rsp number=9", "the answer is to command 9 ]"},
             {"WithoutEndTag", "missing-end", "the answer ended before its end tag"},
             {"CutShort", "truncate size=20", "the answer ended before its end tag (20 bytes came) ]"},
             {"Closed", "early-close", "the connection closed without an answer ]"}})
      cases.push_back({std::string(r.name) + kind, r.road, fault, {}, line});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Roads, ServerManagerFaults, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavrinmac::test
