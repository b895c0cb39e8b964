// Socket work of the fuzz targets: a poll that a signal does not cut short (libFuzzer's timer interrupts
// the fuzzing process's calls), and the client end of a local-socket conversation. Header only: each
// target compiles it in.
#pragma once
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fuzz_io {

// poll(2) taken up again after a signal, for at most `ms` in all (-1: no limit); what the last poll returned.
inline int Poll(pollfd* fds, nfds_t count, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = ms;
    if (ms >= 0) {
      left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left < 0) left = 0;
    }
    const int n = poll(fds, count, left);
    if (n >= 0 || errno != EINTR) return n;
  }
}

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
    if (n < 0 && errno == EINTR) continue;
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
  std::atomic<bool> written{false};
  std::thread writer([&] {
    write(fd);
    shutdown(fd, SHUT_WR);
    written = true;
  });
  std::vector<uint8_t> sink(65536);
  bool ended = false;
  size_t received = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (Poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = recv(fd, sink.data(), sink.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    received += static_cast<size_t>(n);
  }
  // Told before the caller stops: whether the service still took the input, and what it had answered.
  if (!ended)
    std::fprintf(stderr, "no end of the connection within 20 s: input %s, %zu bytes answered\n",
                 written ? "all sent" : "still being sent", received);
  shutdown(fd, SHUT_RDWR);
  writer.join();
  close(fd);
  return ended;
}

}  // namespace fuzz_io
