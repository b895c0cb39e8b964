// Ports (and an X display) of the test's own where nobody is to answer.
#pragma once
#include <cstdint>
#include <string>

namespace tavrin::test {

// A port on `address` held by a socket that never listens and is never read: a TCP connection there is
// refused at once, datagrams sent there go nowhere, and nothing else on the computer can take the port
// while the object lives (a port merely found free can be taken by a test running beside).
class HeldPort {
 public:
  enum Kind { kStream, kDatagram };
  explicit HeldPort(Kind kind = kStream, const std::string& address = "127.0.0.1");
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  uint16_t port() const { return port_; }  // 0 when no socket could be bound

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// An X display name (":N") held by a socket that never listens, in the place where clients look for that
// display first: a connection to it is refused at once, and no X server of a test beside can take the name
// while the object lives. name() is empty when none could be held.
class HeldDisplay {
 public:
  HeldDisplay();
  ~HeldDisplay();
  HeldDisplay(const HeldDisplay&) = delete;
  HeldDisplay& operator=(const HeldDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace tavrin::test
