#include "testsupport/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace tavrin::test {

HeldPort::HeldPort(Kind kind, const std::string& address) {
  fd_ = ::socket(AF_INET, (kind == kDatagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = ::inet_addr(address.c_str());
  socklen_t length = sizeof local;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0)
    port_ = ntohs(local.sin_port);
}

HeldPort::~HeldPort() {
  if (fd_ >= 0) ::close(fd_);
}

HeldDisplay::HeldDisplay() {
  // Far above the numbers the tests' own X servers take, which count up from 0.
  for (int n = 900; n < 1000 && fd_ < 0; ++n) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    if (std::filesystem::exists(path) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path + 1, path.data(), path.size());  // the abstract name, as X servers bind it
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), length) == 0) {
      fd_ = fd;
      name_ = ":" + std::to_string(n);
    } else {
      ::close(fd);
    }
  }
}

HeldDisplay::~HeldDisplay() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tavrin::test
