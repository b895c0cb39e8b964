// The stand-in TCP transport's connections, shared by its requests and their work on the socket (tdi.cpp)
// and by the scheme that decides which thread carries a connection's work (tdi_carry.cpp).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "internal.h"

namespace tavrin::wdk::tdi {

// Bytes read from the socket ahead of the receives that take them: one recv() of up to this much serves
// many small receives (the bus driver posts 10,240 bytes at a time).
extern std::atomic<size_t> g_readAhead;

struct Address;

// Who carries a connection's work (its requests, receives and socket). Its network thread does, unless a
// thread that waits in the kernel for one of its requests does it meanwhile (a helper, see CarryWhileWaiting):
// then the network thread sleeps away from the socket. A helper whose wait is over hands the work to another
// waiting thread, or leaves it for a moment (kAway) to come back with its next wait; the network thread takes
// it back when something needs it, or when no helper came back within the grace.
enum class Driver { kNetwork, kHelper, kAway };

struct Connection {
  std::mutex lock;
  std::deque<PIRP> requests;  // connect, send, disconnect: in order
  std::deque<PIRP> receives;
  bool busy = false;  // a request of `requests` is being carried out (by its driver or in line)
  int fd = -1;
  int wake = -1;  // eventfd of the network thread: new requests, cancel, close, work handed back
  int grace = -1;  // timerfd: the network thread looks whether a helper that left has come back
  bool graceArmed = false;
  std::chrono::steady_clock::time_point leftAt;  // when the last helper left
  bool asleep = false;  // the driver waits in poll: only then does a new request need its eventfd
  bool closing = false;
  Driver driver = Driver::kNetwork;
  int helperWake = -1;  // the helper's eventfd while one drives
  std::deque<int> standby;  // eventfds of threads waiting for this connection's work to be theirs
  int helpers = 0;  // threads that may still touch the connection from a wait: it lives until they are done
  std::condition_variable helpersDone;
  Address* address = nullptr;  // associated
  PFILE_OBJECT addressFile = nullptr;  // referenced while associated
  PVOID context = nullptr;  // the ConnectionContext attribute
  std::thread thread;
  // Threads using `fd` outside the lock (a send, a poll, a read ahead); a socket closed meanwhile is only
  // shut down, and closed by the last of them, so its number is not reused under them.
  int fdUsers = 0;
  std::vector<int> retired;
  uint64_t generation = 0;  // counts the sockets closed: a read ahead from an older one is dropped
  uint64_t serial = 0;  // tells it from a later connection at the same address
  // The work in progress, whoever drives: a send under way (taken from `requests`), and what the socket
  // last said.
  PIRP sending = nullptr;
  bool readable = false;  // the last read filled the room it had: more may be waiting
  bool writable = true;  // the last send did not find the socket full
  // Read ahead, served to the receives in order; only the driver fills and drains it.
  std::unique_ptr<uint8_t[]> ahead;
  size_t aheadSize = 0, aheadStart = 0, aheadEnd = 0;
  enum class End { kNone, kClosed, kBroken } end = End::kNone;  // how the stream ended, after the bytes ahead

  size_t Buffered() const { return aheadEnd - aheadStart; }
};

// What one turn at a connection's work came to (see TakeTurn).
enum class Turn { kWorked, kWait, kNetworkOnly, kClosing };

// The connection this thread drives (its network thread, or a helper).
extern thread_local Connection* t_networkOf;
// The connection this thread last sent on, the one whose work it may carry while it waits: only its address
// and serial, so that a thread keeps nothing of a connection once it is closed.
extern thread_local const Connection* t_sentOn;
extern thread_local uint64_t t_sentOnSerial;
// That connection while it is open (tdi.cpp); null once it is closed, also when another took its address.
std::shared_ptr<Connection> FindOpenConnection(const Connection* c, uint64_t serial);

// A connection's work (tdi.cpp).
void Signal(int eventfd);
void Finish(PIRP irp, NTSTATUS status, ULONG_PTR information);
ULONG_PTR SentSoFar(PIRP irp);
int TakeFdLocked(Connection* c);
void GiveFdBackLocked(Connection* c);
void CloseSocketLocked(Connection* c, bool abort);
void FailReceivesLocked(Connection* c, NTSTATUS status);
Turn TakeTurn(Connection* c, std::unique_lock<std::mutex>& guard, bool network, short* events);

// Who carries it (tdi_carry.cpp).
void WakeLocked(Connection* c, bool always = false);
void NetworkLoop(Connection* c);
bool CarryWhileWaiting(int wake, std::chrono::steady_clock::time_point deadline, bool standBy, bool (*over)(void*),
                       void* context);

}  // namespace tavrin::wdk::tdi
