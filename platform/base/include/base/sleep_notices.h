// The machine's sleep and wake as the login manager announces them on the system message bus (D-Bus):
// its PrepareForSleep signal, true before the machine sleeps and false once it woke. A small client of
// the bus's wire protocol on a thread of its own: it connects, authenticates as our user, asks for the
// signal and reads. Where no system bus listens (or it refuses us), the thread ends and nothing is told.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavrin::base {

// DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket of the system bus.
std::string SystemBusAddress();

class SleepNotices {
 public:
  // `notice` runs on the watcher's thread: notice(true) before the machine sleeps, notice(false) once it
  // woke; it must not wait for the thread that destroys the watcher. `busAddress` in the bus's address
  // form; only "unix:path=..." is understood.
  explicit SleepNotices(std::function<void(bool sleeping)> notice, const std::string& busAddress = SystemBusAddress());
  // Ends the connection and waits for the thread (which lets itself go once it ended by itself).
  ~SleepNotices();
  SleepNotices(const SleepNotices&) = delete;
  SleepNotices& operator=(const SleepNotices&) = delete;

 private:
  void Watch(const std::function<void(bool)>& notice, const std::string& socketPath);

  std::mutex lock_;
  int fd_ = -1;            // the bus connection while the thread holds it
  bool stopping_ = false;  // the destructor has begun
  std::thread thread_;
};

}  // namespace tavrin::base
