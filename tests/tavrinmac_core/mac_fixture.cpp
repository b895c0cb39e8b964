#include "mac_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "TavrinMac/serverManager.h"
#include "TavrinMac/sockets.h"
#include "TavrinMac/system_commands.h"
#include "cocoa/bsd.h"
#include "testsupport/child_process.h"
#include "testsupport/eventually.h"
#include "testsupport/sanitizers.h"
#include "zarnet/sim/config.h"

namespace tavrinmac::test {

void MacTest::SetUp() {
  SysrootTest::SetUp();
  pool_ = alloc<NSAutoreleasePool>()->init();
  SetUi(&ui_);
  bsd::ResetNetwork();
  bsd::SetBindAddress("127.0.0.1");
  bsd::SetBroadcastAddress("127.0.0.2,127.0.0.3,127.0.0.4");
  listPort_ = zarnet::sim::FreeLoopbackPort(SOCK_DGRAM);
  ASSERT_NE(listPort_, 0);
  ReserveDiscoveryPort();
  ASSERT_NE(discoveryPort_, 0);
  tftpPort_ = zarnet::sim::FreeLoopbackPort(SOCK_DGRAM);
  bsd::MapPort(6000, listPort_);
  bsd::MapPort(1341, discoveryPort_);
  SetConnectTimeoutMs(2000);
  SetCommandTimeouts(100, 5000);
  SetDiscoveryTimeoutMs(500);
  SetServiceRestartPauseMs(0);
  liveBefore_ = cocoa::LiveObjectCount();
}

void MacTest::ReserveDiscoveryPort() {
  // The Mac binds 127.0.0.1 at the port and asks 127.0.0.2-4 at the same port: held there too, so that
  // no simulator of a test beside this one takes it on those addresses and answers this test's search.
  for (int attempt = 0; attempt < 50 && !discoveryPort_; ++attempt) {
    const uint16_t port = zarnet::sim::FreeLoopbackPort(SOCK_DGRAM);
    if (!port) continue;
    std::vector<int> held;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
      int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(port);
      at.sin_addr.s_addr = ::inet_addr(address);
      if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
        held.push_back(s);
      } else if (s >= 0) {
        ::close(s);
      }
    }
    if (held.size() == 3) {
      discoveryPort_ = port;
      reserved_ = held;
    } else {
      for (int s : held) ::close(s);
    }
  }
}

int MacTest::CommandListener(const std::string& address) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = ::inet_addr(address.c_str());
  socklen_t length = sizeof at;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    if (listener >= 0) ::close(listener);
    return -1;
  }
  bsd::MapPort(1341, ntohs(at.sin_port), address);
  return listener;
}

bool MacTest::UnansweringListener(const std::string& address, int& listener, int& queued) {
  listener = CommandListener(address);
  queued = -1;
  sockaddr_in at{};
  socklen_t length = sizeof at;
  if (listener < 0 || ::listen(listener, 0) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
    return false;
  queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return queued >= 0 && ::connect(queued, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}

bool NoRoomForAnotherThread(tavrinmac::Workers& holders) {
  int never[2];
  if (::pipe(never) != 0) return false;
  long kb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) kb = std::stol(line.substr(7));
  rlimit tight{static_cast<rlim_t>(kb) * 1024 + 2 * 1024 * 1024, RLIM_INFINITY};
  if (kb <= 0 || ::setrlimit(RLIMIT_AS, &tight) != 0) return false;
  for (int i = 0; i < 64; ++i) {
    const bool room = holders.Start([fd = never[0]] {
      char byte;
      (void)!::read(fd, &byte, 1);
    });
    if (!room) return true;
  }
  return false;
}

std::optional<int> WithoutRoomForAnotherThread(const std::function<int()>& body) {
  const pid_t child = tavrin::test::ForkChild();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    tavrinmac::Workers holders;
    if (!NoRoomForAnotherThread(holders)) _exit(3);
    try {
      _exit(body());
    } catch (...) {
      _exit(4);
    }
  }
  return tavrin::test::WaitForExit(child, std::chrono::seconds(30));
}

std::string MacTest::ReadRequest(int fd) {
  char buffer[1024];
  std::string got;
  while (got.find("</CMD>") == std::string::npos) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

void MacTest::TearDown() {
  serverManager::joinWorkers();
  sim_.Stop();
  {
    std::lock_guard guard(serverManager::lock());
    serverManager::serversArray()->removeAllObjects();
    serverManager::logsArray()->removeAllObjects();
    serverManager::view() = ServerManagerView{};
    serverManager::form() = ConfigForm{};
  }
  serverManager::setSelectedRow(-1);
  loop = 0;
  SetServiceHandler("tftp", nullptr);
  SetConnectTimeoutMs(5000);
  SetCommandTimeouts(1000, 10000);
  SetDiscoveryTimeoutMs(2000);
  SetUi(nullptr);
  bsd::ResetNetwork();
  for (int s : reserved_) ::close(s);
  reserved_.clear();
  pool_->drain();
  SysrootTest::TearDown();
}

void MacTest::StartServers(bool heard) {
  std::string error;
  auto config = zarnet::sim::LoadConfigFile(SIM_DEFAULT_CONF, &error);
  ASSERT_TRUE(config) << error;
  const uint16_t nowhere = heard ? 0 : zarnet::sim::FreeLoopbackPort(SOCK_DGRAM);
  for (zarnet::sim::ServerOptions options : config->servers) {
    options.command_port = 0;
    options.data_port = 0;
    options.broadcast_address = "127.0.0.1";
    options.broadcast_port = heard ? listPort_ : nowhere;
    options.broadcast_period = std::chrono::milliseconds(50);
    options.restart_delay = std::chrono::milliseconds(50);
    options.folder = root().string();
    options.tftp_port = tftpPort_;
    sim_.AddServer(options);
  }
  ASSERT_TRUE(sim_.Start(&error)) << error;
  // A search's window of quiet ends only once every server has answered: on a busy computer a server's
  // answer may come well after the window (a server told to keep quiet costs the bound).
  bsd::AwaitEveryAnswer(tavrin::test::Patient(std::chrono::seconds(2)));
  for (size_t i = 0; i < sim_.size(); ++i) {
    zarnet::sim::Server& s = sim_.server(i);
    bsd::MapPort(1341, s.command_port(), s.address());
    bsd::MapPort(3240, s.data_port(), s.address());
  }
}

void MacTest::Hear(const std::string& address) { server(address).SetBroadcastDestination("127.0.0.1", listPort_); }

zarnet::sim::Server& MacTest::server(const std::string& address) {
  for (size_t i = 0; i < sim_.size(); ++i)
    if (sim_.server(i).address() == address) return sim_.server(i);
  throw std::runtime_error("no server at " + address);
}

std::vector<std::string> MacTest::ServerLogLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < serverManager::numberOfLogLines(); ++i) lines.push_back(serverManager::logCellText("2", i));
  return lines;
}

bool MacTest::HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& line : lines)
    if (line == text) return true;
  return false;
}

bool MacTest::WaitForServerLog(const std::string& text, int timeoutMs) {
  return ui_.WaitUntil([&] { return HasLine(ServerLogLines(), text); }, timeoutMs);
}

}  // namespace tavrinmac::test
