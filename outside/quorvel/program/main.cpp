// quorvelNHCI [--data-port PORT]: the Mac kernel driver stand-in as a process of its own. It serves the
// driver's IOKit service on run/iokit.sock of the sysroot until SIGINT or SIGTERM, and connects to the
// servers' device data on PORT (3240). Network settings come from TAVRIN_MAC_NET (see cocoa/bsd.h).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/signals.h"
#include "quorvel/quorvelNHCI.h"

namespace {

bool ParsePort(const char* text, uint16_t* port) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*text < '0' || *text > '9' || *end || value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t dataPort = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data-port" && i + 1 < argc && ParsePort(argv[i + 1], &dataPort)) {
      ++i;
    } else {
      fprintf(stderr, "usage: %s [--data-port PORT]\n", argv[0]);
      return 2;
    }
  }
  tavrin::base::signals::BlockStopSignals();  // before any thread starts

  cocoa::iokit::Host host;
  auto driver = std::make_shared<quorvel::Driver>(host);
  if (dataPort) driver->SetDataPort(dataPort);
  host.Register(driver);
  std::string error;
  if (!host.Start(&error)) {
    fprintf(stderr, "quorvelNHCI: %s\n", error.c_str());
    return 1;
  }
  printf("quorvelNHCI: running\n");
  fflush(stdout);
  tavrin::base::signals::WaitForStopSignal();
  // Devices first: that fails the transfers the host's connection threads may be waiting on.
  driver->DisconnectAll();
  host.Stop();
  driver->DisconnectAll();  // any connected meanwhile
  printf("quorvelNHCI: stopped\n");
  return 0;
}
