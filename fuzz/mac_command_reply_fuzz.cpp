// The Mac command client's reading of an answer as a server may send it: any bytes, for any command,
// then the connection's end. Whatever arrives, the exchange ends, says what it got, and every position
// and copy stays within the bytes that came.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "TavrinMac/serverManager.h"
#include "TavrinMac/ui.h"
#include "cocoa/bsd.h"

namespace {

// Alerts answered at once and forgotten: a run of millions keeps nothing.
class QuietUi : public tavrinmac::MacUi {
 public:
  int Alert(const tavrinmac::AlertText&) override { return 0; }
  void Changed(tavrinmac::View) override {}
  int RunModal(tavrinmac::View) override { return 0; }
  void EndModal(tavrinmac::View, int) override {}
  void OrderOut(tavrinmac::View) override {}
  std::string ChooseFile(const std::string&) override { return {}; }
  std::string ChooseSaveFile(const std::string&, const std::string&) override { return {}; }
};

// The reset a status 1 asks for goes to a loopback port that refuses at once.
int SetUp() {
  static QuietUi ui;
  tavrinmac::SetUi(&ui);
  int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(refusing, reinterpret_cast<sockaddr*>(&at), sizeof at);  // bound, never listening
  socklen_t length = sizeof at;
  ::getsockname(refusing, reinterpret_cast<sockaddr*>(&at), &length);
  bsd::MapPort(1341, ntohs(at.sin_port), "127.0.0.1");
  return refusing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int refusing = SetUp();
  (void)refusing;
  if (size < 1) return 0;
  const int command = 1 + data[0] % 8;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  // The whole answer waits in the socket, then its end: the reader never waits for more.
  const size_t answer = size - 1;
  size_t sent = 0;
  while (sent < answer) {
    ssize_t n = ::send(pair[1], data + 1 + sent, answer - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(pair[1], SHUT_WR);
  NSAutoreleasePool* pool = alloc<NSAutoreleasePool>()->init();
  iproduct_string* product = serverManager::set_command(command, command == 7 ? "1" : "x", pair[0], "127.0.0.1");
  const CommandExchange& x = serverManager::lastExchange();
  if (x.success && (!x.answered || !x.failure.empty())) __builtin_trap();  // said both ways
  if (!x.success && x.failure.empty()) __builtin_trap();                  // a failure that says nothing
  if (x.length > sent) __builtin_trap();
  if (product && (command != 7 || strnlen(product->text, sizeof product->text) >= sizeof product->text)) __builtin_trap();
  if (command == 6 && x.success) {
    conn_table entries[16];
    serverManager::get_cTable(0, x.data.c_str(), entries);
    if (devcount < 0 || devcount > 16) __builtin_trap();
  }
  if (command == 4 && x.success) free(serverManager::add_to_struct(x.data.c_str(), '4'));
  {
    std::lock_guard guard(serverManager::lock());
    serverManager::logsArray()->removeAllObjects();  // the reset's lines
  }
  pool->drain();
  ::close(pair[1]);
  return 0;
}
