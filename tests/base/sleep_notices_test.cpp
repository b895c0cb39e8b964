// The sleep and wake notices of the login manager, heard on a stand-in of the system message bus that
// speaks the bus's wire protocol: the authentication, the subscription, the signal in either byte order
// among messages that are not it; and a watcher that ends quietly where there is no bus, where the bus
// refuses us, and while the bus says nothing.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/sleep_notices.h"

namespace {

namespace fs = std::filesystem;

// The notices a watcher told, waited for by the test.
class Notices {
 public:
  void Add(bool sleeping) {
    std::lock_guard guard(lock_);
    told_.push_back(sleeping);
    changed_.notify_all();
  }
  std::vector<bool> WaitFor(size_t count) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return told_.size() >= count; });
    return told_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<bool> told_;
};

// One message of the wire protocol as a bus sends it, in either byte order.
class Message {
 public:
  Message(bool big, uint8_t type) : big_(big) {
    bytes_ = {big ? 'B' : 'l', static_cast<char>(type), 0, 1};
    U32(0);  // body length, set by Bytes()
    U32(7);  // serial
    U32(0);  // length of the fields
  }
  Message& Field(uint8_t code, const std::string& signature, const std::string& value) {
    Pad(8);
    bytes_ += static_cast<char>(code);
    Signature(signature);
    if (signature == "g") Signature(value);
    else if (signature == "u") U32(static_cast<uint32_t>(std::stoul(value)));
    else String(value);
    return *this;
  }
  std::string Bytes(const std::string& body) {
    SetU32(12, static_cast<uint32_t>(bytes_.size() - 16));
    Pad(8);
    SetU32(4, static_cast<uint32_t>(body.size()));
    return bytes_ + body;
  }
  // A body of one boolean or one string, in this message's byte order.
  std::string Boolean(bool value) const { return Number(value ? 1 : 0); }
  std::string Text(const std::string& text) const { return Number(static_cast<uint32_t>(text.size())) + text + '\0'; }

 private:
  std::string Number(uint32_t value) const {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[big_ ? 3 - i : i] = static_cast<char>(value >> (8 * i));
    return bytes;
  }
  void Pad(size_t boundary) {
    while (bytes_.size() % boundary) bytes_ += '\0';
  }
  void U32(uint32_t value) {
    Pad(4);
    bytes_ += Number(value);
  }
  void SetU32(size_t at, uint32_t value) { bytes_.replace(at, 4, Number(value)); }
  void String(const std::string& text) {
    U32(static_cast<uint32_t>(text.size()));
    bytes_ += text + '\0';
  }
  void Signature(const std::string& text) { bytes_ += static_cast<char>(text.size()) + text + '\0'; }

  bool big_;
  std::string bytes_;
};

// The signal the login manager sends, or one like it from another interface.
std::string SleepSignal(bool big, bool sleeping, const std::string& interface = "org.freedesktop.login1.Manager") {
  Message message(big, 4);
  message.Field(1, "o", "/org/freedesktop/login1")
      .Field(2, "s", interface)
      .Field(3, "s", "PrepareForSleep")
      .Field(8, "g", "b")
      .Field(7, "s", ":1.3");
  return message.Bytes(message.Boolean(sleeping));
}

// A stand-in of the system bus on a socket file of its own; the test plays the bus's side of one connection.
class BusStandIn {
 public:
  BusStandIn() {
    char folder[] = "/tmp/tavrin-bus-XXXXXX";
    folder_ = mkdtemp(folder);
    path_ = folder_ + "/system_bus_socket";
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
  }
  ~BusStandIn() {
    if (peer_ >= 0) close(peer_);
    close(listener_);
    fs::remove_all(folder_);
  }
  std::string Address() const { return "unix:path=" + path_ + ",guid=0123456789abcdef0123456789abcdef"; }

  bool Accept() {
    pollfd wait{listener_, POLLIN, 0};
    if (poll(&wait, 1, 10000) != 1) return false;
    peer_ = accept(listener_, nullptr, nullptr);
    return peer_ >= 0;
  }
  bool Receive(void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    for (size_t done = 0; done < size;) {
      pollfd wait{peer_, POLLIN, 0};
      if (poll(&wait, 1, 10000) != 1) return false;
      const ssize_t got = recv(peer_, bytes + done, size - done, 0);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }
  std::string ReceiveLine() {
    std::string line;
    char c = 0;
    while (Receive(&c, 1) && (line += c).size() < 512)
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) break;
    return line;
  }
  // One message of the client's (which writes little-endian).
  std::string ReceiveMessage() {
    std::string message(16, '\0');
    if (!Receive(message.data(), 16)) return {};
    uint32_t body = 0, fields = 0;
    std::memcpy(&body, message.data() + 4, 4);
    std::memcpy(&fields, message.data() + 12, 4);
    const size_t total = (16 + fields + 7) / 8 * 8 + body;
    message.resize(total);
    return Receive(message.data() + 16, total - 16) ? message : std::string();
  }
  void Send(const std::string& bytes) { ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  void Hangup() {
    close(peer_);
    peer_ = -1;
  }

 private:
  std::string folder_, path_;
  int listener_ = -1;
  int peer_ = -1;
};

std::string HexOfDecimal(unsigned value) {
  std::string hex;
  for (char digit : std::to_string(value)) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", digit);
    hex += pair;
  }
  return hex;
}

TEST(SleepNoticesTest, TheLoginManagersSleepAndWakeAreToldInEitherByteOrderAndOtherMessagesAreNot) {
  BusStandIn bus;
  Notices notices;
  tavrin::base::SleepNotices watcher([&](bool sleeping) { notices.Add(sleeping); }, bus.Address());
  ASSERT_TRUE(bus.Accept());
  char nul = 1;
  ASSERT_TRUE(bus.Receive(&nul, 1));
  EXPECT_EQ(nul, '\0');
  EXPECT_EQ(bus.ReceiveLine(), "AUTH EXTERNAL " + HexOfDecimal(getuid()) + "\r\n");
  bus.Send("OK 0123456789abcdef0123456789abcdef\r\n");
  EXPECT_EQ(bus.ReceiveLine(), "BEGIN\r\n");
  const std::string hello = bus.ReceiveMessage();
  EXPECT_NE(hello.find("Hello"), std::string::npos);
  EXPECT_NE(hello.find("org.freedesktop.DBus"), std::string::npos);
  const std::string match = bus.ReceiveMessage();
  ASSERT_NE(match.find("AddMatch"), std::string::npos);
  EXPECT_NE(match.find("interface='org.freedesktop.login1.Manager',member='PrepareForSleep'"), std::string::npos);

  // The reply to Hello, the bus's own signal and a like signal of another interface are not the notice.
  Message reply(false, 2);
  reply.Field(5, "u", "1").Field(6, "s", ":1.7").Field(8, "g", "s");
  bus.Send(reply.Bytes(reply.Text(":1.7")));
  Message acquired(false, 4);
  acquired.Field(1, "o", "/org/freedesktop/DBus").Field(2, "s", "org.freedesktop.DBus").Field(3, "s", "NameAcquired");
  acquired.Field(8, "g", "s");
  bus.Send(acquired.Bytes(acquired.Text(":1.7")));
  bus.Send(SleepSignal(false, true, "org.example.Other"));
  bus.Send(SleepSignal(false, true));
  bus.Send(SleepSignal(true, false));
  EXPECT_EQ(notices.WaitFor(2), (std::vector<bool>{true, false}));
  bus.Hangup();
}

TEST(SleepNoticesTest, AWatcherEndsQuietlyWithoutABusWhenRefusedAndWhileTheBusSaysNothing) {
  Notices notices;
  { tavrin::base::SleepNotices watcher([&](bool sleeping) { notices.Add(sleeping); }, "unix:path=/nonexistent/bus"); }
  { tavrin::base::SleepNotices watcher([&](bool sleeping) { notices.Add(sleeping); }, "tcp:host=127.0.0.1,port=1"); }
  {
    BusStandIn refusing;
    tavrin::base::SleepNotices watcher([&](bool sleeping) { notices.Add(sleeping); }, refusing.Address());
    ASSERT_TRUE(refusing.Accept());
    refusing.ReceiveLine();
    refusing.Send("REJECTED EXTERNAL\r\n");
    char left = 0;
    EXPECT_FALSE(refusing.Receive(&left, 1)) << "the watcher leaves a bus that refuses it";
  }
  {
    BusStandIn silent;
    tavrin::base::SleepNotices watcher([&](bool sleeping) { notices.Add(sleeping); }, silent.Address());
    ASSERT_TRUE(silent.Accept());
    // Destroyed while it waits for the bus's answer: the wait ends with it.
  }
  EXPECT_TRUE(notices.WaitFor(0).empty());
}

}  // namespace
