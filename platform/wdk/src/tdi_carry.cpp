// Which thread carries a stand-in TCP connection's work: its network thread, or a thread that waits in the
// kernel for one of the connection's requests (see CarryWhileWaiting), handed from one to the other.
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "tdi_connection.h"
#include "wdk/tdi.h"

using namespace tavrin::wdk::internal;

namespace tavrin::wdk::tdi {

thread_local Connection* t_networkOf = nullptr;
thread_local const Connection* t_sentOn = nullptr;
thread_local uint64_t t_sentOnSerial = 0;

namespace {

// How long a helper's work waits for it to come back before the network thread takes it.
std::atomic<int64_t> g_graceNs{1'000'000};

// The work of a connection that no driver carries goes to a thread waiting for it, else to the network thread.
void HandOffLocked(Connection* c) {
  if (!c->standby.empty() && !c->closing) {
    c->driver = Driver::kHelper;
    c->helperWake = c->standby.front();
    c->standby.pop_front();
  } else {
    c->driver = Driver::kNetwork;
    c->helperWake = -1;
  }
  c->asleep = false;
  Signal(c->driver == Driver::kHelper ? c->helperWake : c->wake);
}

// Sleeps until the socket is ready for `events` (none: not watched), `wake` is written, `other` (when
// given) is readable, or `timeout` (none when null) passes; `driver`: the connection's driver sleeps, so that
// a new request wakes it. Entered and left with the lock held. Returns whether `other` fired.
bool SleepOnSocket(Connection* c, std::unique_lock<std::mutex>& guard, short events, int wake, int other,
                   const timespec* timeout, bool driver = true) {
  const int fd = events ? c->fd : -1;
  if (fd >= 0) TakeFdLocked(c);
  if (driver) c->asleep = true;
  guard.unlock();
  pollfd p[3] = {{wake, POLLIN, 0}, {fd, events, 0}, {other, POLLIN, 0}};
  ::ppoll(p, 3, timeout, nullptr);
  uint64_t count;
  if ((p[0].revents & POLLIN) && ::read(wake, &count, sizeof count) < 0) {
  }
  guard.lock();
  // Cleared only by the driver it was set for: the work may have changed hands during the sleep.
  const bool stillDriver = wake == c->wake ? c->driver == Driver::kNetwork
                                           : c->driver == Driver::kHelper && c->helperWake == wake;
  if (driver && stillDriver) c->asleep = false;
  if (fd >= 0) {
    GiveFdBackLocked(c);
    if (driver && stillDriver && c->fd == fd) {
      if (events & POLLIN) c->readable = p[1].revents & (POLLIN | POLLHUP | POLLERR);
      if (events & POLLOUT) c->writable = p[1].revents & (POLLOUT | POLLHUP | POLLERR);
    }
  }
  return other >= 0 && (p[2].revents & POLLIN);
}

void ArmGrace(Connection* c, int64_t ns) {
  itimerspec t{};
  t.it_value.tv_sec = ns / 1'000'000'000;
  t.it_value.tv_nsec = ns % 1'000'000'000;
  ::timerfd_settime(c->grace, 0, &t, nullptr);
}

}  // namespace

// Called with the lock held: the driver looks at its queues before it sleeps again, so only a sleeping
// one needs its eventfd, and work nobody carries goes to someone who will.
// A close always wakes the network thread, any helper and the threads waiting to help (a connect in
// progress waits on the eventfd too).
void WakeLocked(Connection* c, bool always) {
  if (always) {
    Signal(c->wake);
    if (c->helperWake >= 0) Signal(c->helperWake);
    for (int standby : c->standby) Signal(standby);
    c->asleep = false;
    return;
  }
  if (t_networkOf == c) return;
  if (c->driver == Driver::kAway) {
    HandOffLocked(c);
    return;
  }
  if (!c->asleep) return;
  c->asleep = false;
  Signal(c->driver == Driver::kHelper ? c->helperWake : c->wake);
}

// The connection's own thread: carries out connect and disconnect requests, and everything else while no
// helper does. The socket is used outside the lock, so that a receive or send issued meanwhile never waits
// for a send in progress. Receives are served from one buffer read ahead.
void NetworkLoop(Connection* c) {
  t_networkOf = c;
  std::unique_lock guard(c->lock);
  c->aheadSize = std::max<size_t>(1, g_readAhead.load());
  c->ahead = std::make_unique<uint8_t[]>(c->aheadSize);
  for (;;) {
    if (c->driver == Driver::kAway && c->closing) c->driver = Driver::kNetwork;
    if (c->driver != Driver::kNetwork) {
      // A helper has the work, or will come back for it: the socket is not watched here meanwhile.
      if (SleepOnSocket(c, guard, 0, c->wake, c->grace, nullptr, false)) {
        uint64_t expirations;
        if (::read(c->grace, &expirations, sizeof expirations) < 0) {
        }
        c->graceArmed = false;
        // The timer is left running while helpers come and go (setting it is a system call): when it
        // fires, the work is taken back only if the last helper left a whole grace ago.
        if (c->driver == Driver::kAway) {
          const auto since = std::chrono::steady_clock::now() - c->leftAt;
          const int64_t grace = g_graceNs.load();
          if (since >= std::chrono::nanoseconds(grace)) {
            c->driver = Driver::kNetwork;
          } else {
            ArmGrace(c, grace - std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
            c->graceArmed = true;
          }
        }
      }
      continue;
    }
    short events = 0;
    Turn turn = TakeTurn(c, guard, true, &events);
    if (turn == Turn::kClosing) break;
    if (turn != Turn::kWait) continue;
    if (!c->standby.empty()) {
      HandOffLocked(c);  // rather than sleep, give the work to a thread that waits for it
      continue;
    }
    // A helper may take the work from this sleep and leave it with needs the sleep does not watch (a
    // receive posted meanwhile): the grace it arms as it leaves ends the sleep, and the work is taken back.
    if (SleepOnSocket(c, guard, events, c->wake, c->grace, nullptr) && c->driver == Driver::kNetwork) {
      // A grace that ran out after the work came back: nothing to take.
      uint64_t expirations;
      if (::read(c->grace, &expirations, sizeof expirations) < 0) {
      }
      c->graceArmed = false;
    }
  }
  if (PIRP irp = std::exchange(c->sending, nullptr)) {
    guard.unlock();
    Finish(irp, STATUS_CANCELLED, SentSoFar(irp));
    guard.lock();
  }
  // Closing: fail what is left.
  while (!c->requests.empty()) {
    PIRP irp = c->requests.front();
    c->requests.pop_front();
    guard.unlock();
    Finish(irp, STATUS_CANCELLED, 0);
    guard.lock();
  }
  FailReceivesLocked(c, STATUS_CANCELLED);
  CloseSocketLocked(c, true);
}

namespace {

// The connection this thread last sent on, if it is still open, counted among its helpers.
std::shared_ptr<Connection> ReferenceSentOn() {
  if (!t_sentOn) return nullptr;
  std::shared_ptr<Connection> c = FindOpenConnection(t_sentOn, t_sentOnSerial);
  if (!c) {
    t_sentOn = nullptr;  // closed: no more looking for it
    return nullptr;
  }
  std::lock_guard guard(c->lock);
  if (c->closing) return nullptr;
  c->helpers++;
  return c;
}

}  // namespace

// While a thread waits in the kernel for a request of the connection it last sent on, it carries that
// connection's work instead of sleeping (as completions run in whatever thread the processor is in), so that
// a program that submits and waits is served by its own thread without two thread switches per request.
// Waits at most until `deadline`; false when this thread has no such connection, or another thread carries
// it and this one is not to stand by (the wait then spins or sleeps).
bool CarryWhileWaiting(int wake, std::chrono::steady_clock::time_point deadline, bool standBy, bool (*over)(void*),
                       void* context) {
  if (t_networkOf) return false;  // a driver already: completions never wait
  const std::shared_ptr<Connection> held = ReferenceSentOn();
  Connection* c = held.get();
  if (!c) return false;
  std::unique_lock guard(c->lock);
  bool standing = false;  // listed in `standby`
  for (;;) {
    if (c->closing || over(context)) break;
    const bool mine = c->driver == Driver::kHelper && c->helperWake == wake;
    if (!mine && c->fd >= 0 && (c->driver == Driver::kAway || (c->driver == Driver::kNetwork && c->asleep))) {
      // The network thread sleeps (it stops watching the socket at its next wake-up), or the work waits
      // for its helper: it is this thread's now.
      c->driver = Driver::kHelper;
      c->helperWake = wake;
      c->asleep = false;
      continue;
    }
    timespec left{};
    const timespec* timeout = nullptr;  // none
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
      left = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      timeout = &left;
    }
    if (!mine) {
      if (!standBy) {
        if (--c->helpers == 0) c->helpersDone.notify_all();
        return false;
      }
      // Another thread drives: wait to be handed the work, or for the wait to be over.
      if (!standing) c->standby.push_back(wake);
      standing = true;
      SleepOnSocket(c, guard, 0, wake, -1, timeout, false);
      continue;
    }
    if (standing) std::erase(c->standby, wake);
    standing = false;
    t_networkOf = c;
    short events = 0;
    Turn turn = TakeTurn(c, guard, false, &events);
    t_networkOf = nullptr;
    if (turn == Turn::kWorked) continue;
    if (turn != Turn::kWait) break;  // the network thread takes it from here
    SleepOnSocket(c, guard, events, wake, -1, timeout);
  }
  if (standing) std::erase(c->standby, wake);
  if (c->driver == Driver::kHelper && c->helperWake == wake) {
    // Handed back at once when another thread waits for it, a request needs the network thread or the
    // connection closes; else kept a moment for this thread's next wait.
    const bool needsNetwork = c->closing || c->fd < 0 ||
                              (!c->requests.empty() && !c->busy &&
                               IoGetCurrentIrpStackLocation(c->requests.front())->MinorFunction != TDI_SEND);
    if (needsNetwork) {
      c->driver = Driver::kNetwork;
      c->helperWake = -1;
      c->asleep = false;
      Signal(c->wake);
    } else if (!c->standby.empty()) {
      HandOffLocked(c);
    } else {
      c->driver = Driver::kAway;
      c->helperWake = -1;
      c->asleep = false;
      c->leftAt = std::chrono::steady_clock::now();
      if (!c->graceArmed) {
        ArmGrace(c, g_graceNs.load());
        c->graceArmed = true;
      }
    }
  }
  if (--c->helpers == 0) c->helpersDone.notify_all();
  return true;
}

}  // namespace tavrin::wdk::tdi
