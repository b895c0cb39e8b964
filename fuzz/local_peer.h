// The client end of a local-socket conversation, as the fuzz targets of local services hold it. Header
// only: each target compiles it in.
#pragma once
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fuzz_peer {

// A connection to the stream socket at `path`; aborts when there is none.
inline int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) abort();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) abort();
  return fd;
}

inline bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += static_cast<size_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Connects to the stream socket at `path` and runs `write` on a thread of its own (then ends the writing
// side) while this one reads and drops what comes back, so that neither side waits on a full socket;
// closes the socket. Whether the service ended the connection before 20 s passed without a byte from it
// (else it hangs on the input).
inline bool Converse(const std::string& path, const std::function<void(int)>& write) {
  const int fd = ConnectTo(path);
  std::thread writer([&] {
    write(fd);
    shutdown(fd, SHUT_WR);
  });
  std::vector<uint8_t> sink(65536);
  bool ended = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = recv(fd, sink.data(), sink.size(), 0);
    if (n <= 0) {
      ended = true;
      break;
    }
  }
  shutdown(fd, SHUT_RDWR);
  writer.join();
  close(fd);
  return ended;
}

}  // namespace fuzz_peer
