// The bundled servers of sim/default.conf (127.0.0.2-4) on ports of the test's own, reached through the
// socket seam; a headless MacUi that records alerts and plays the user in modal runs.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrinMac/ui.h"
#include "cocoa/Foundation.h"
#include "testsupport/sysroot.h"
#include "zarnet/sim/simulator.h"

namespace tavrinmac::test {

class MacTest : public tavrin::test::SysrootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The servers of the bundled configuration, started with short broadcast and restart periods. Unheard,
  // they broadcast where nobody listens until Hear() sends a server's lists to the Mac. A search waits for
  // every one of them to answer (see bsd::AwaitEveryAnswer).
  void StartServers(bool heard = true);
  void Hear(const std::string& address);
  zarnet::sim::Server& server(const std::string& address);
  // The server manager's log lines, in order.
  static std::vector<std::string> ServerLogLines();
  static bool HasLine(const std::vector<std::string>& lines, const std::string& text);
  // Waits until the server manager's log holds the line.
  bool WaitForServerLog(const std::string& text, int timeoutMs = 10000);

  // Picks the Mac's discovery port, held on the servers' addresses for the test.
  void ReserveDiscoveryPort();
  // A TCP listener on a loopback address of its own, where the Mac's connections to that address's port
  // 1341 go (-1 when it cannot be made).
  static int CommandListener(const std::string& address);
  // The same listener with its queue full: the next connection there is never answered (the queued one
  // and the listener are the caller's to close). False when it cannot be made.
  static bool UnansweringListener(const std::string& address, int& listener, int& queued);
  // A command request read from the connection to its "</CMD>" (or the connection's end).
  static std::string ReadRequest(int fd);

  HeadlessUi ui_;
  zarnet::sim::Simulator sim_;
  uint16_t listPort_ = 0;       // where the device lists arrive
  uint16_t discoveryPort_ = 0;  // the Mac's local discovery socket
  uint16_t tftpPort_ = 0;       // where the servers fetch firmware images
  std::vector<int> reserved_;   // the discovery port on 127.0.0.2-4
  NSAutoreleasePool* pool_ = nullptr;
  long liveBefore_ = 0;
};

// In a process of its own (a forked child): no room in the address space for another thread's stack, the
// stacks the process kept from ended threads taken by workers of `holders` that never end. False when
// that could not be brought about.
bool NoRoomForAnotherThread(tavrinmac::Workers& holders);
// `body` in a forked child where NoRoomForAnotherThread holds: its exit code (3 when that could not be
// brought about, 4 for an exception let out), nullopt when it did not end within 30 s.
std::optional<int> WithoutRoomForAnotherThread(const std::function<int()>& body);

}  // namespace tavrinmac::test
