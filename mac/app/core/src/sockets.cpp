#include "TavrinMac/sockets.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cocoa/bsd.h"

namespace {

std::atomic<int> g_connectTimeoutMs{5000};
std::atomic<int> g_receiveTimeoutMs{1000};
std::atomic<int> g_discoveryTimeoutMs{2000};
std::atomic<int> g_answerTimeoutMs{10000};
thread_local const tavrinmac::StopWhen* t_stop = nullptr;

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

StopWhen::StopWhen(const std::atomic<bool>& stop) : stop_(stop), outer_(t_stop) { t_stop = this; }
StopWhen::~StopWhen() { t_stop = outer_; }
bool StopAsked() {
  for (const StopWhen* scope = t_stop; scope; scope = scope->outer_)
    if (scope->stop_.load()) return true;
  return false;
}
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

namespace tavrinmac {
bool ConnectCommandPort(int fd, const char* address) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(1341);
  server.sin_addr.s_addr = bsd::inet_addr(address ? address : "");
  const char* text = address ? address : "";
  // The wait in slices of a receive time-out, so that a stop is seen.
  auto waiting = [text] { fprintf(stderr, "HERE EINPROGRESS in connect() - selecting %s\n", text); };
  const bsd::ConnectWait wait{.timeoutMs = g_connectTimeoutMs,
                              .sliceMs = g_receiveTimeoutMs,
                              .stop = tavrinmac::StopAsked,
                              .waiting = waiting};
  switch (bsd::ConnectWithin(fd, reinterpret_cast<sockaddr*>(&server), sizeof server, wait)) {
    case bsd::ConnectEnd::kConnected: return true;
    case bsd::ConnectEnd::kStopped: fprintf(stderr, "Stopped in select() - Cancelling - %s!\n", text); break;
    case bsd::ConnectEnd::kTimedOut: fprintf(stderr, "Timeout in select() - Cancelling - %s!\n", text); break;
    case bsd::ConnectEnd::kFailed: break;
  }
  return false;
}
}  // namespace tavrinmac

int createTCPSocket(const char* address) {
  int fd = bsd::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0) fd = AvoidZero(fd, SOCK_STREAM);
  if (fd < 0) {
    printf("Client: socket failed: %d\n", errno);
    return 0;
  }
  if (tavrinmac::ConnectCommandPort(fd, address)) return fd;
  const int error = errno;  // what the caller says to the person
  bsd::close(fd);
  errno = error;
  return 0;
}
