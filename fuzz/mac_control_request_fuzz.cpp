// What a local client may send TavrinMac's control socket: a stream of messages, any length field, any
// bytes. Each message taken must be whole and within the bound, and its request line taken apart.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "TavrinMac/ui/ControlService.h"
#include "base/local_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  // As much as the socket takes (inputs are small), then its end: a length field naming more fails.
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(pair[1], SHUT_WR);
  tavrin::base::local::Connection connection(pair[0]);
  std::string request;
  size_t taken = 0;
  while (tavrinmac::ui::ReceiveControlMessage(connection, request)) {
    taken += 4 + request.size();
    if (taken > sent || request.size() > (1u << 20)) __builtin_trap();
    const tavrinmac::ui::ControlRequest parsed = tavrinmac::ui::ParseControlRequest(request);
    if (parsed.verb.size() + parsed.argument.size() > request.size()) __builtin_trap();
    if (parsed.verb.find_first_of(" \t\n") != std::string::npos) __builtin_trap();
    if (!parsed.menu.empty() && parsed.verb != "menu") __builtin_trap();
    if (parsed.verb == "menu" && parsed.argument.find('/') != std::string::npos &&
        parsed.menu.size() + 1 + parsed.item.size() != parsed.argument.size())
      __builtin_trap();
  }
  ::close(pair[1]);
  return 0;
}
