// The server manager's roads against the bundled servers: discovery, unlock, configuration, client
// refresh, factory restore and firmware upgrade through the TFTP service.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "TavrinMac/serverManager.h"
#include "TavrinMac/sockets.h"
#include "TavrinMac/system_commands.h"
#include "cocoa/bsd.h"
#include "cocoa/mac_root.h"
#include "testsupport/child_process.h"
#include "testsupport/eventually.h"
#include "testsupport/sanitizers.h"
#include "mac_fixture.h"
#include "TavrinMac/tftp_service.h"

namespace tavrinmac::test {
namespace {

using namespace std::chrono_literals;

class ServerManagerTest : public MacTest {
 protected:
  void SetUp() override {
    MacTest::SetUp();
    manager_ = alloc<serverManager>()->init();
    manager_->awakeFromNib();
  }
  void TearDown() override {
    serverManager::joinWorkers();
    manager_->release();
    MacTest::TearDown();
  }
  // A search from the main window's toolbar; returns once its window closed.
  void Search() { serverManager::searchServers_class(nullptr); }
  int RowOf(const std::string& address) {
    for (int row = 0; row < serverManager::numberOfServers(); ++row)
      if (serverManager::serverCellText("3", row) == address) return row;
    return -1;
  }
  ServerNode* Select(const std::string& address) {
    const int row = RowOf(address);
    EXPECT_GE(row, 0) << address;
    serverManager::setSelectedRow(row);
    manager_->serversTableClick(nullptr);
    ServerNode* node = serverManager::selectedServer();
    if (node) node->release();  // the list keeps it
    return node;
  }
  ServerManagerView View() {
    std::lock_guard guard(serverManager::lock());
    return serverManager::view();
  }
  serverManager* manager_ = nullptr;
};

TEST_F(ServerManagerTest, SearchFindsTheServersAndFetchesTheirConfigurations) {
  StartServers();
  Search();
  auto lines = ServerLogLines();
  EXPECT_TRUE(HasLine(lines, "Found  - 3 - servers"));
  EXPECT_TRUE(HasLine(lines, "Retrieving All Servers Information"));
  ASSERT_EQ(serverManager::numberOfServers(), 3);
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    EXPECT_TRUE(HasLine(lines, std::string("Retrieved Information from ") + address + " success"));
    const int row = RowOf(address);
    ASSERT_GE(row, 0);
    EXPECT_EQ(serverManager::serverCellText("0", row), std::to_string(row));
  }
  const int lab = RowOf("127.0.0.3");
  EXPECT_EQ(serverManager::serverCellText("1", lab), "Zarnet - 1");
  EXPECT_EQ(serverManager::serverCellText("2", lab), "00:1B:5A:00:00:03");  // from the stored configuration
  EXPECT_EQ(serverManager::serverCellText("4", lab), "Locked");
  EXPECT_EQ(serverManager::serverCellText("4", RowOf("127.0.0.2")), "Unlocked");
  EXPECT_EQ(serverManager::serverCellText("9", lab), "-----");
  EXPECT_EQ(loop.load(), 0);

  // The chosen server's commands follow its lock; its configuration text stops before the table.
  ServerNode* office = Select("127.0.0.2");
  ASSERT_NE(office, nullptr);
  EXPECT_EQ(office->serverChecked(), 1);
  ServerManagerView v = View();
  EXPECT_TRUE(v.configItems && v.upgradeItems && v.restoreItems && v.refreshItem);
  EXPECT_FALSE(v.unlockItems);
  EXPECT_NE(v.statusText.find("server_name=zarnet-office"), std::string::npos);
  EXPECT_EQ(v.statusText.find("[ConnectionTable]"), std::string::npos);
  Select("127.0.0.3");
  v = View();
  EXPECT_TRUE(v.unlockItems);
  EXPECT_FALSE(v.configItems || v.upgradeItems || v.restoreItems);
  EXPECT_EQ(configGlobal.load(), 0);
  serverManager::setSelectedRow(-1);
  manager_->serversTableClick(nullptr);
  v = View();
  EXPECT_TRUE(v.searchItems);
  EXPECT_FALSE(v.unlockItems || v.configItems || v.refreshItem);
}

// A server whose answer comes long after the search's window of quiet, as on a busy computer, is still
// found: the tests' searches wait for every server they started.
TEST_F(ServerManagerTest, ASearchOfTheTestsWaitsForEveryServerItStarted) {
  StartServers();
  zarnet::sim::Fault slow;
  slow.kind = zarnet::sim::FaultKind::kDelay;
  slow.target = zarnet::sim::FaultTarget::kDiscovery;
  slow.delay = 1000ms;  // two windows
  server("127.0.0.3").AddFault(slow);
  Search();
  EXPECT_TRUE(HasLine(ServerLogLines(), "Found  - 3 - servers"));
  EXPECT_GE(RowOf("127.0.0.3"), 0);
}

TEST_F(ServerManagerTest, ASearchWithoutServersSaysSoWithoutAnAlert) {
  Search();
  EXPECT_TRUE(HasLine(ServerLogLines(), "Unable to find Servers"));
  EXPECT_EQ(serverManager::numberOfServers(), 0);
  EXPECT_TRUE(ui_.alerts().empty());
  EXPECT_EQ(loop.load(), 0);
}

// No thread can be made for the search's worker: said in the log, and no window waits for a worker that
// never ran.
TEST_F(ServerManagerTest, WithoutRoomForAThreadASearchSaysSoAndLeavesNoWindowRunning) {
#ifdef TAVRIN_SANITIZED
  GTEST_SKIP() << "the sanitizers' own address space cannot be limited";
#else
  EXPECT_EQ(WithoutRoomForAnotherThread([&] {
              Search();  // returns: no modal run waits for the worker
              return HasLine(ServerLogLines(), "No thread could be made: the request was not done") && loop == 0 ? 0 : 5;
            }),
            0);
#endif
}

TEST_F(ServerManagerTest, ASilentOrBrokenServerEndsItsFetchWithALineSayingWhatFailed) {
  using zarnet::sim::FaultKind;
  StartServers();
  SetCommandTimeouts(50, 1500);
  server("127.0.0.2").AddFault({FaultKind::kSilence, zarnet::sim::FaultTarget::kCommand, 4});
  zarnet::sim::Fault cut{FaultKind::kTruncate, zarnet::sim::FaultTarget::kCommand, 4};
  cut.size = 30;
  server("127.0.0.3").AddFault(cut);
  server("127.0.0.4").AddFault({FaultKind::kEarlyClose, zarnet::sim::FaultTarget::kCommand, 4});
  Search();  // returns: the search's window has gone
  const auto lines = ServerLogLines();
  EXPECT_TRUE(HasLine(lines, "GetServerConfiguration 127.0.0.2: [ no answer within 1.5 seconds ]"));
  EXPECT_TRUE(HasLine(lines, "GetServerConfiguration 127.0.0.3: [ the answer ended before its end tag (30 bytes came) ]"));
  EXPECT_TRUE(HasLine(lines, "GetServerConfiguration 127.0.0.4: [ the connection closed without an answer ]"));
  EXPECT_EQ(loop.load(), 0);
  EXPECT_EQ(ui_.modalRuns(tavrinmac::View::kSearchWindow), 0);
  ASSERT_NE(Select("127.0.0.2"), nullptr);
  EXPECT_EQ(View().statusText, "\nUnable to Retrieve Information.\nSearch Again.\n");

  // The faults cleared, the next search gets every configuration.
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) server(address).ClearFaults();
  Search();
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
    EXPECT_TRUE(HasLine(ServerLogLines(), std::string("Retrieved Information from ") + address + " success"));
}

TEST_F(ServerManagerTest, StopWhileAConfigurationIsAwaitedEndsTheSearchAtOnce) {
  StartServers();
  SetCommandTimeouts(50, 60000);
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
    server(address).AddFault({zarnet::sim::FaultKind::kSilence, zarnet::sim::FaultTarget::kCommand, 4});
  // The person presses Stop once the first configuration is awaited.
  std::thread person;
  ui_.SetModalHook([&](tavrinmac::View window) {
    if (window != tavrinmac::View::kSearchWindow) return;
    person = std::thread([&] {
      ui_.WaitUntil([&] { return View().searchStatusText.find("Searching") != std::string::npos; }, 20000);
      manager_->stopServerSearch(nullptr);
    });
  });
  const auto start = std::chrono::steady_clock::now();
  Search();
  person.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  const auto lines = ServerLogLines();
  EXPECT_TRUE(HasLine(lines, "Found  - 3 - servers"));
  int stopped = 0;
  for (const auto& line : lines) stopped += line.rfind("GetServerConfiguration 127.0.0.", 0) == 0 && line.find(": [ stopped ]") != std::string::npos;
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(HasLine(lines, "Search stopped: 2 servers not asked"));
  EXPECT_EQ(loop.load(), 0);
}

TEST_F(ServerManagerTest, AClientTableLongerThanTheFieldShowsItsFirstClientsAndSaysHowMany) {
  // A server whose connection table names ten thousand computers.
  const int listener = CommandListener("127.0.0.9");
  ASSERT_GE(listener, 0);
  std::string reply = "<RSP=6>\n<STATUS=0>\n</STATUS>\n<DATA>\n[ConnectionTable]\n";
  for (int i = 0; i < 10000; ++i)
    reply += "port_no" + std::to_string(i) + "=" + std::to_string(i % 14 + 1) + "\nclient_ip" + std::to_string(i) +
             "=10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "\n";
  reply += "</DATA>\n</RSP>";
  std::thread peer([&] {
    int c = accept(listener, nullptr, nullptr);
    ReadRequest(c);
    for (size_t at = 0; at < reply.size();) {
      ssize_t n = send(c, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(c);
  });
  ServerNode* node = alloc<ServerNode>()->init();
  char address[16] = "127.0.0.9";
  node->setRecvIpAddres(address);
  serverManager::refreshClientsThread(node);
  peer.join();
  close(listener);
  const std::string shown = View().clientsText;
  EXPECT_EQ(shown.rfind("10.0.0.0  ::  1\n", 0), 0u) << shown;
  EXPECT_NE(shown.find("10.0.0.15  ::  2\n"), std::string::npos);
  EXPECT_NE(shown.find("(10000 clients; the first 16 shown)\n"), std::string::npos);
  EXPECT_EQ(node->clientsCount(), 16);
  EXPECT_TRUE(HasLine(ServerLogLines(), "RefreshClients 127.0.0.9: 10000 clients, the first 16 shown"));
  node->release();
}

TEST_F(ServerManagerTest, UnlockTakesThePasswordAfterARefusedOne) {
  StartServers();
  Search();
  ServerNode* lab = Select("127.0.0.3");
  ASSERT_NE(lab, nullptr);
  int runs = 0;
  bool offeredBeforeTheServerAgreed = true;
  ui_.SetModalHook([&](tavrinmac::View window) {
    if (window != tavrinmac::View::kUnlockWindow) return;
    ++runs;
    if (runs == 2) {
      std::lock_guard guard(serverManager::lock());
      offeredBeforeTheServerAgreed = serverManager::view().configItems;
    }
    serverManager::unlockTextDidChange("   ");
    EXPECT_FALSE(View().unlockOkEnabled);  // blanks only
    serverManager::unlockTextDidChange(runs == 1 ? "wrong" : "lab");
    EXPECT_TRUE(View().unlockOkEnabled);
    manager_->unlockOkAction(nullptr);
  });
  manager_->unlockAction(nullptr);
  serverManager::joinWorkers();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(offeredBeforeTheServerAgreed);  // a refused password unlocks nothing
  EXPECT_EQ(ui_.alertLines(), std::vector<std::string>{"Server Response Invalid Password - 3(127.0.0.3)(3)"});
  EXPECT_TRUE(HasLine(ServerLogLines(), "127.0.0.3 Unlocked\n"));
  EXPECT_FALSE(server("127.0.0.3").locked());
  EXPECT_EQ(lab->passwordSet(), 0);
  EXPECT_EQ(serverManager::serverCellText("4", RowOf("127.0.0.3")), "Unlocked");
  EXPECT_TRUE(View().configItems);
  EXPECT_EQ(ui_.modalRuns(tavrinmac::View::kUnlockWindow), 0);

  // A server without password is not offered the window.
  Select("127.0.0.2");
  manager_->unlockAction(nullptr);
  EXPECT_EQ(ui_.alertLines().back(), "Server Manager: Unable to Unlock, password Not Set");
}

TEST_F(ServerManagerTest, RenameChangesTheRecordOnlyOnceTheServerAgreed) {
  StartServers();
  Search();
  ServerNode* office = Select("127.0.0.2");
  ASSERT_NE(office, nullptr);
  manager_->serverConfiguration(nullptr);
  {
    std::lock_guard guard(serverManager::lock());
    ConfigForm& f = serverManager::form();
    EXPECT_EQ(f.basicSettingsText, "zarnet-office");
    EXPECT_EQ(f.ipConfigText, "DHCP");
    EXPECT_NE(f.informationText.find("ServerName: zarnet-office"), std::string::npos);
    f.modifyBasicSettings = true;
    f.basicSettingsText = "front-desk";
  }
  ui_.SetAlertAnswer(1);  // Cancel: nothing sent, nothing changed
  manager_->serverConfigOkAction(nullptr);
  EXPECT_STREQ(office->getConfigurationData()->server_name, "zarnet-office");
  ui_.SetAlertAnswer(0);
  manager_->serverConfigOkAction(nullptr);
  ASSERT_TRUE(WaitForServerLog(" 127.0.0.2 Configuration Changed Succesfully"));
  serverManager::joinWorkers();
  EXPECT_EQ(server("127.0.0.2").configuration().server_name, "front-desk");
  EXPECT_STREQ(office->getConfigurationData()->server_name, "front-desk");

  // A server that cannot be reached keeps its record as it was.
  {
    std::lock_guard guard(serverManager::lock());
    serverManager::form().modifyBasicSettings = true;
    serverManager::form().basicSettingsText = "unreachable";
  }
  server("127.0.0.2").Stop();
  manager_->serverConfigOkAction(nullptr);
  ASSERT_TRUE(WaitForServerLog(" 127.0.0.2 Configuration Failed by Network"));
  serverManager::joinWorkers();
  EXPECT_STREQ(office->getConfigurationData()->server_name, "front-desk");

  // Nothing to change, and an invalid address.
  manager_->serverConfigOkAction(nullptr);
  EXPECT_EQ(ui_.alertLines().back(), "Pelko Admin No Modifications !!!");
  {
    std::lock_guard guard(serverManager::lock());
    serverManager::form().modifyIPSettings = true;
    serverManager::form().ipAddressText = "192.168.0.256";
  }
  manager_->serverConfigOkAction(nullptr);
  EXPECT_EQ(ui_.alertLines().back(),
            "Alert The subnet mask must consist of 4 numbers from 0 to 255, separated by periods.");
}

TEST_F(ServerManagerTest, RefreshListsTheClientsAndRestoreGivesTheFactorySettings) {
  StartServers();
  server("127.0.0.2").SetBusy(1, true, "127.0.0.1");
  Search();
  ServerNode* office = Select("127.0.0.2");
  ASSERT_NE(office, nullptr);
  EXPECT_EQ(View().checkingText, "") << "nothing is read for a server merely chosen";
  manager_->refreshClientsMenuAction(nullptr);
  EXPECT_EQ(View().checkingText, "Please Wait..");  // while its clients are read
  EXPECT_TRUE(View().checkingShown);
  serverManager::joinWorkers();
  EXPECT_EQ(View().checkingText, "") << "the wait beside the clients stays once they came";
  EXPECT_FALSE(View().checkingShown);
  const std::string clients = View().clientsText;
  EXPECT_NE(clients.find("127.0.0.1  ::  1\n"), std::string::npos) << clients;
  EXPECT_NE(clients.find("127.0.0.1  ::  2\n"), std::string::npos) << clients;
  EXPECT_EQ(office->clientsCount(), 2);
  EXPECT_EQ(office->clientsChecked(), 1);

  // Restore: the server takes its factory settings and, as its status asks, is reset.
  zarnet::sim::Server& sim = server("127.0.0.2");
  ui_.SetAlertAnswer(0);
  manager_->restoreFactorySettings(nullptr);
  serverManager::joinWorkers();
  EXPECT_EQ(ui_.alertLines().back(), "Pelko Admin Restore Factory Settings");
  EXPECT_EQ(sim.configuration().server_name, "zarnet-office");
  EXPECT_TRUE(sim.WaitUntil([&] { return sim.restarts() > 0 && sim.running(); }, 5s));

  // A server whose last connection failed is refused further commands.
  server("127.0.0.2").Stop();
  manager_->refreshClientsMenuAction(nullptr);
  ASSERT_TRUE(WaitForServerLog("127.0.0.2: Refresh Failed"));
  serverManager::joinWorkers();
  manager_->restoreFactorySettings(nullptr);
  EXPECT_TRUE(HasLine(ServerLogLines(), "127.0.0.2:Restore Failed"));
}

TEST_F(ServerManagerTest, FirmwareGoesThroughTheTftpServiceWithoutAShell) {
  StartServers();
  // The Mac's TFTP service, as the program has it: the TFTP server stand-in serving its TFTP folder.
  namespace fs = std::filesystem;
  const fs::path folder = cocoa::MacPath(kTftpRoot);
  TftpService tftp("127.0.0.1", tftpPort_);
  tftp.Install();
  // An older image of the same name is already there.
  const std::string name = "zarnet-update-2.0.0.3.bin";
  std::ofstream(folder / name) << "old image";
  const std::string image(3000, 'I');
  std::ofstream(cocoa::MacPath("/Users/Shared/" + name)) << image;

  Search();
  ASSERT_NE(Select("127.0.0.2"), nullptr);
  ui_.QueueFile("/Users/Shared/" + name);
  manager_->upgradeFirmware(nullptr);
  serverManager::joinWorkers();
  // Logged once the server has fetched the image: the fetch is over by then.
  ASSERT_TRUE(HasLine(ServerLogLines(), "Firmware upgraded at 127.0.0.2"));
  zarnet::sim::Server& office = server("127.0.0.2");
  using State = zarnet::sim::UpgradeStatus::State;
  ASSERT_TRUE(office.WaitUntil([&] { auto s = office.upgrade().state; return s == State::kSucceeded || s == State::kFailed; }, 10s));
  ASSERT_EQ(office.upgrade().state, zarnet::sim::UpgradeStatus::State::kSucceeded) << office.upgrade().message;
  const std::vector<uint8_t> served = office.upgrade().image;
  EXPECT_EQ(std::string(served.begin(), served.end()), image);  // not the older file of that name
  EXPECT_EQ(office.configuration().fw_version, "2.0.0.3");
  EXPECT_TRUE(tftp.serving());  // restarted for the upgrade
  EXPECT_TRUE(fs::exists(cocoa::MacPath(HomeDirectory() + "/Desktop/" + name)));
  EXPECT_EQ(fs::status(folder / name).permissions() & fs::perms::others_read, fs::perms::others_read);

  // Cancelled panel: nothing; a server whose last connection failed: refused with a log line.
  ui_.QueueFile("");
  manager_->upgradeFirmware(nullptr);
  office.Stop();
  ui_.SetAlertAnswer(0);
  ui_.QueueFile("/Users/Shared/" + name);
  manager_->upgradeFirmware(nullptr);
  serverManager::joinWorkers();
  ASSERT_FALSE(ui_.alertLines().empty());
  EXPECT_NE(ui_.alertLines().back().find("ERROR: Upgrade Firmware: connect failed:"), std::string::npos);
  ui_.QueueFile("/Users/Shared/" + name);
  manager_->upgradeFirmware(nullptr);
  EXPECT_TRUE(HasLine(ServerLogLines(), "Unable to Upgrade 127.0.0.2"));
}

TEST_F(ServerManagerTest, UnlockAndUpgradeOfAServerThatNeverAcceptsEndAtTheConnectTimeOutOrAtTheProgramsEnd) {
  // A listener whose queue is full stands for the server.
  int listener, queued;
  ASSERT_TRUE(UnansweringListener("127.0.0.9", listener, queued));
  ServerNode* locked = alloc<ServerNode>()->init();
  char address[16] = "127.0.0.9";
  locked->setRecvIpAddres(address);
  locked->setPwd(1);
  {
    std::lock_guard guard(serverManager::lock());
    serverManager::serversArray()->addObject(locked);
  }
  locked->release();  // the list keeps it
  serverManager::setSelectedRow(0);
  const std::string name = "zarnet-update-2.0.0.3.bin";
  std::ofstream(cocoa::MacPath("/Users/Shared/" + name)) << std::string(100, 'I');
  using Clock = std::chrono::steady_clock;
  const auto patient = tavrin::test::Patient(5s);

  SetConnectTimeoutMs(300);
  ui_.SetModalHook([&](tavrinmac::View window) {
    if (window != tavrinmac::View::kUnlockWindow) return;
    serverManager::unlockTextDidChange("lab");
    manager_->unlockOkAction(nullptr);
  });
  auto began = Clock::now();
  manager_->unlockAction(nullptr);  // returns once its window has closed
  serverManager::joinWorkers();
  EXPECT_LT(Clock::now() - began, patient);
  EXPECT_TRUE(HasLine(ServerLogLines(), "127.0.0.9 Unlocked Failed by Network"));

  locked->setClientChecked(1);  // as a command road that reached it would
  ui_.SetAlertAnswer(0);
  ui_.QueueFile("/Users/Shared/" + name);
  began = Clock::now();
  manager_->upgradeFirmware(nullptr);
  serverManager::joinWorkers();
  EXPECT_LT(Clock::now() - began, patient);
  ASSERT_FALSE(ui_.alertLines().empty());
  EXPECT_EQ(ui_.alertLines().back(), "ERROR: Upgrade Firmware: connect failed: 110 [ Connection timed out ]");

  // With no time-out near, the program's end does not wait for the connect.
  SetConnectTimeoutMs(600000);
  locked->setClientChecked(1);
  ui_.QueueFile("/Users/Shared/" + name);
  manager_->upgradeFirmware(nullptr);
  began = Clock::now();
  serverManager::stopWorkers();
  EXPECT_LT(Clock::now() - began, patient);
  EXPECT_EQ(ui_.alertLines().back(), "ERROR: Upgrade Firmware: connect failed: 125 [ Operation canceled ]");
  close(queued);
  close(listener);
}

TEST_F(ServerManagerTest, AnUpgradeWhoseImageTheServerNeverFetchedIsNotLoggedAsDone) {
  StartServers();
  // The TFTP service where the servers do not look: the server takes the command, its fetch goes nowhere.
  TftpService tftp("127.0.0.1", zarnet::sim::FreeLoopbackPort(SOCK_DGRAM));
  tftp.Install();
  SetFetchStartTimeoutMs(300);
  const std::string name = "zarnet-update-2.0.0.3.bin";
  std::ofstream(cocoa::MacPath("/Users/Shared/" + name)) << std::string(1000, 'I');
  Search();
  ASSERT_NE(Select("127.0.0.4"), nullptr);
  ui_.QueueFile("/Users/Shared/" + name);
  manager_->upgradeFirmware(nullptr);
  serverManager::joinWorkers();
  const auto lines = ServerLogLines();
  EXPECT_FALSE(HasLine(lines, "Firmware upgraded at 127.0.0.4"));
  EXPECT_TRUE(HasLine(lines, "UpgradeFirmware 127.0.0.4: [ the server did not fetch the image within 0.3 seconds ]"));
  EXPECT_TRUE(HasLine(lines, "Unable to Upgrade 127.0.0.4"));
  SetFetchStartTimeoutMs(10000);
}

}  // namespace
}  // namespace tavrinmac::test
