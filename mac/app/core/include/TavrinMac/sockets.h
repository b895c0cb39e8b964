// The sockets the server manager opens: the discovery datagram socket and one command connection to a
// server's TCP port 1341. Both go through the bsd seam, so tests and demos stay on loopback.
#pragma once
#include <atomic>

// An IPv4 datagram socket with broadcast allowed and a 2-second receive time-out (SetDiscoveryTimeoutMs), not bound. A process
// that cannot make one cannot work: it ends with status 1 after its console line.
int createUDPSocket();
// A blocking connection to the address's port 1341, made within the connect time-out (5 s); 0 for any
// failure, with the socket closed. Descriptor 0 is never handed out.
int createTCPSocket(const char* address);

namespace tavrinmac {
// The connect time-out of createTCPSocket, in milliseconds (tests shorten it).
void SetConnectTimeoutMs(int ms);
// The receive time-out of the discovery socket (2 s; tests shorten it).
void SetDiscoveryTimeoutMs(int ms);
// A command connection waits at most `receiveMs` for each part of an answer, and the whole answer must
// have come within `answerMs` (1 s and 10 s; tests shorten them).
void SetCommandTimeouts(int receiveMs, int answerMs);
int CommandReceiveTimeoutMs();
int CommandAnswerTimeoutMs();

// Connects a stream socket of the caller's to the address's port 1341 the way createTCPSocket does: within
// the connect time-out, ended by a stop, its lines on standard error. False with errno set.
bool ConnectCommandPort(int fd, const char* address);

// While one lives, the calling thread's connects and command exchanges end, failed, once `stop` holds
// (or the stop of one living around it): they look at it at least once a receive time-out. A Stop of the
// person's, or the program's end, reaches a worker this way.
class StopWhen {
 public:
  explicit StopWhen(const std::atomic<bool>& stop);
  ~StopWhen();
  StopWhen(const StopWhen&) = delete;
  StopWhen& operator=(const StopWhen&) = delete;

 private:
  friend bool StopAsked();
  const std::atomic<bool>& stop_;
  const StopWhen* outer_;
};
// Whether the calling thread's work was asked to stop.
bool StopAsked();
}  // namespace tavrinmac
