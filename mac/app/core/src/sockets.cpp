#include "TavrinMac/sockets.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cocoa/bsd.h"

namespace {

std::atomic<int> g_connectTimeoutMs{5000};
std::atomic<int> g_receiveTimeoutMs{1000};
std::atomic<int> g_discoveryTimeoutMs{2000};
std::atomic<int> g_answerTimeoutMs{10000};
thread_local const std::atomic<bool>* t_stop = nullptr;

// A socket numbered 0 would read as "no connection" to every caller: take another number.
int AvoidZero(int fd, int type) {
  if (fd != 0) return fd;
  int other = bsd::socket(AF_INET, type, 0);  // 0 is taken, so this one is not 0
  bsd::close(0);
  return other;
}

}  // namespace

namespace tavrinmac {
void SetConnectTimeoutMs(int ms) { g_connectTimeoutMs = ms; }

void SetDiscoveryTimeoutMs(int ms) { g_discoveryTimeoutMs = ms; }

void SetCommandTimeouts(int receiveMs, int answerMs) {
  g_receiveTimeoutMs = receiveMs;
  g_answerTimeoutMs = answerMs;
}
int CommandReceiveTimeoutMs() { return g_receiveTimeoutMs; }
int CommandAnswerTimeoutMs() { return g_answerTimeoutMs; }

StopWhen::StopWhen(const std::atomic<bool>& stop) : outer_(t_stop) { t_stop = &stop; }
StopWhen::~StopWhen() { t_stop = outer_; }
bool StopAsked() { return t_stop && t_stop->load(); }
}  // namespace tavrinmac

int createUDPSocket() {
  printf("Client: creating socket");
  int fd = bsd::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd >= 0) fd = AvoidZero(fd, SOCK_DGRAM);
  if (fd < 0) {
    printf("Client: socket failed: %d\n", errno);
    fflush(stdout);
    exit(1);
  }
  int on = 1;
  int result = bsd::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  if (result == 0) printf("Success in sock opt");
  else printf("Failed in sock opt %d\n", result);
  const int ms = g_discoveryTimeoutMs;
  timeval timeout{ms / 1000, ms % 1000 * 1000};
  result = bsd::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (result == 0) printf("Success in sock opt");
  else printf("Failed in sock opt %d\n", result);
  return fd;
}

int createTCPSocket(const char* address) {
  int fd = bsd::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0) fd = AvoidZero(fd, SOCK_STREAM);
  if (fd < 0) {
    printf("Client: socket failed: %d\n", errno);
    return 0;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(1341);
  server.sin_addr.s_addr = bsd::inet_addr(address ? address : "");
  const char* text = address ? address : "";
  auto fail = [fd] {
    bsd::close(fd);
    return 0;
  };
  if (!bsd::SetBlocking(fd, false)) return fail();
  if (bsd::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) < 0) {
    if (errno != EINPROGRESS) {
      fprintf(stderr, "Error connecting %d - %s\n", errno, strerror(errno));
      return fail();
    }
    fprintf(stderr, "HERE EINPROGRESS in connect() - selecting %s\n", text);
    // In slices of a receive time-out, so that a stop is seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_connectTimeoutMs.load());
    int ready = 0;
    while (ready == 0 && !tavrinmac::StopAsked()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      ready = bsd::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), g_receiveTimeoutMs.load())));
    }
    if (tavrinmac::StopAsked() && ready <= 0) {
      fprintf(stderr, "Stopped in select() - Cancelling - %s!\n", text);
      bsd::close(fd);
      errno = ECANCELED;
      return 0;
    }
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
      fprintf(stderr, "Timeout in select() - Cancelling - %s!\n", text);
      bsd::close(fd);
      errno = ETIMEDOUT;
      return 0;
    }
    if (ready < 0) {
      fprintf(stderr, "Error connecting %d - %s\n", errno, strerror(errno));
      return fail();
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (bsd::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
      fprintf(stderr, "Error in getsockopt() %d - %s\n", errno, strerror(errno));
      return fail();
    }
    if (error != 0) {
      fprintf(stderr, "Error in delayed connection() %d - %s\n", error, strerror(error));
      fail();
      errno = error;  // what the caller says to the person
      return 0;
    }
  }
  if (!bsd::SetBlocking(fd, true)) return fail();
  return fd;
}
