#include "base/sleep_notices.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/local_socket.h"

namespace tavrin::base {

namespace {

constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr char kLoginManagerInterface[] = "org.freedesktop.login1.Manager";
constexpr char kSleepSignal[] = "PrepareForSleep";
constexpr char kSleepMatch[] =
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',"
    "member='PrepareForSleep',path='/org/freedesktop/login1'";
// What the bus sends us is small (its replies and the signal); a longer message ends the watch.
constexpr size_t kMessageLimit = 1 << 20;
constexpr size_t kLineLimit = 512;

// Message types and header fields of the wire protocol.
constexpr uint8_t kMethodCall = 1;
constexpr uint8_t kSignal = 4;
constexpr uint8_t kFieldPath = 1, kFieldInterface = 2, kFieldMember = 3, kFieldDestination = 6, kFieldSignature = 8;

size_t Align(size_t offset, size_t boundary) { return (offset + boundary - 1) / boundary * boundary; }

// An address value with its %XX escapes undone.
std::string Unescape(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      plain += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The path of the first "unix:" entry of an address list that has one ("unix:path=/x,guid=..."; entries
// are separated by ';').
std::string SocketPath(const std::string& address) {
  size_t entryStart = 0;
  while (entryStart < address.size()) {
    const size_t entryEnd = std::min(address.find(';', entryStart), address.size());
    const std::string entry = address.substr(entryStart, entryEnd - entryStart);
    entryStart = entryEnd + 1;
    if (entry.rfind("unix:", 0) != 0) continue;
    for (size_t pair = 5; pair < entry.size();) {
      const size_t pairEnd = std::min(entry.find(',', pair), entry.size());
      const std::string keyValue = entry.substr(pair, pairEnd - pair);
      if (keyValue.rfind("path=", 0) == 0) return Unescape(keyValue.substr(5));
      pair = pairEnd + 1;
    }
  }
  return {};
}

// Little-endian marshalling of what we send.
class Writer {
 public:
  void Pad(size_t boundary) { bytes_.resize(Align(bytes_.size(), boundary), '\0'); }
  void Byte(uint8_t value) { bytes_ += static_cast<char>(value); }
  void U32(uint32_t value) {
    Pad(4);
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<uint8_t>(value >> shift));
  }
  void U32At(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<char>(value >> (8 * i));
  }
  void String(const std::string& text) {
    U32(static_cast<uint32_t>(text.size()));
    bytes_ += text;
    Byte(0);
  }
  void Signature(const std::string& text) {
    Byte(static_cast<uint8_t>(text.size()));
    bytes_ += text;
    Byte(0);
  }
  size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A method call to the bus itself with at most one string argument.
std::string BusMethodCall(uint32_t serial, const char* member, const char* argument) {
  Writer body;
  if (argument) body.String(argument);
  Writer message;
  message.Byte('l');
  message.Byte(kMethodCall);
  message.Byte(0);  // flags
  message.Byte(1);  // protocol version
  message.U32(static_cast<uint32_t>(body.size()));
  message.U32(serial);
  const size_t fieldsLengthAt = message.size();
  message.U32(0);
  const size_t fieldsStart = message.size();
  auto field = [&](uint8_t code, const char* signature, const std::string& value) {
    message.Pad(8);
    message.Byte(code);
    message.Signature(signature);
    if (signature[0] == 'g') message.Signature(value);
    else message.String(value);
  };
  field(kFieldPath, "o", kBusPath);
  field(kFieldInterface, "s", kBusName);
  field(kFieldMember, "s", member);
  field(kFieldDestination, "s", kBusName);
  if (argument) field(kFieldSignature, "g", "s");
  message.U32At(fieldsLengthAt, static_cast<uint32_t>(message.size() - fieldsStart));
  message.Pad(8);
  return message.bytes() + body.bytes();
}

// Reading what the bus sends, in the byte order the message names.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes), big_(!bytes.empty() && bytes[0] == 'B') {}
  size_t position() const { return position_; }
  void Seek(size_t position) { position_ = position; }
  bool Pad(size_t boundary) {
    position_ = Align(position_, boundary);
    return position_ <= bytes_.size();
  }
  bool Byte(uint8_t* value) {
    if (position_ >= bytes_.size()) return false;
    *value = static_cast<uint8_t>(bytes_[position_++]);
    return true;
  }
  bool U32(uint32_t* value) {
    if (!Pad(4) || bytes_.size() - position_ < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t byte = static_cast<uint8_t>(bytes_[position_ + (big_ ? i : 3 - i)]);
      *value = (*value << 8) | byte;
    }
    position_ += 4;
    return true;
  }
  // A text of `length` bytes and its closing NUL.
  bool Text(uint32_t length, std::string* text) {
    if (bytes_.size() - position_ <= length || bytes_[position_ + length] != '\0') return false;
    text->assign(bytes_, position_, length);
    position_ += length + 1;
    return true;
  }
  bool String(std::string* text) {
    uint32_t length = 0;
    return U32(&length) && Text(length, text);
  }
  bool Signature(std::string* text) {
    uint8_t length = 0;
    return Byte(&length) && Text(length, text);
  }

 private:
  const std::string& bytes_;
  const bool big_;
  size_t position_ = 0;
};

// The fixed part of every message: byte order, type, flags, version, body length, serial, and the length
// of the header fields' array.
constexpr size_t kFixedHeader = 16;

bool ReadMessage(int fd, std::string* message) {
  message->assign(kFixedHeader, '\0');
  if (!local::ReceiveAll(fd, message->data(), kFixedHeader)) return false;
  if (((*message)[0] != 'l' && (*message)[0] != 'B') || (*message)[3] != 1) return false;
  Reader header(*message);
  uint32_t bodyLength = 0, serial = 0, fieldsLength = 0;
  header.Seek(4);
  if (!header.U32(&bodyLength) || !header.U32(&serial) || !header.U32(&fieldsLength)) return false;
  if (fieldsLength > kMessageLimit || bodyLength > kMessageLimit) return false;
  const size_t total = Align(kFixedHeader + fieldsLength, 8) + bodyLength;
  if (total > kMessageLimit) return false;
  message->resize(total);
  return local::ReceiveAll(fd, message->data() + kFixedHeader, total - kFixedHeader);
}

// Whether the message is the login manager's sleep signal; *sleeping then holds its argument.
bool IsSleepSignal(const std::string& message, bool* sleeping) {
  Reader reader(message);
  uint8_t type = 0;
  uint32_t fieldsLength = 0;
  reader.Seek(1);
  if (!reader.Byte(&type) || type != kSignal) return false;
  reader.Seek(12);
  if (!reader.U32(&fieldsLength)) return false;
  const size_t fieldsEnd = kFixedHeader + fieldsLength;
  std::string member, interface, signature;
  while (reader.position() < fieldsEnd) {
    uint8_t code = 0;
    std::string valueType, text;
    uint32_t number = 0;
    if (!reader.Pad(8) || !reader.Byte(&code) || !reader.Signature(&valueType)) return false;
    if (valueType == "s" || valueType == "o") {
      if (!reader.String(&text)) return false;
    } else if (valueType == "g") {
      if (!reader.Signature(&text)) return false;
    } else if (valueType == "u") {
      if (!reader.U32(&number)) return false;
    } else {
      return false;  // no header field of the protocol has another type
    }
    if (code == kFieldMember) member = text;
    else if (code == kFieldInterface) interface = text;
    else if (code == kFieldSignature) signature = text;
  }
  if (member != kSleepSignal || interface != kLoginManagerInterface || signature != "b") return false;
  uint32_t value = 0;
  reader.Seek(Align(fieldsEnd, 8));
  if (!reader.U32(&value)) return false;
  *sleeping = value != 0;
  return true;
}

bool SendText(int fd, const std::string& text) { return local::SendAll(fd, text.data(), text.size()); }

// One line of the authentication exchange, without its "\r\n".
bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c = 0;
  while (line->size() < kLineLimit && local::ReceiveAll(fd, &c, 1)) {
    if (c == '\n' && !line->empty() && line->back() == '\r') {
      line->pop_back();
      return true;
    }
    *line += c;
  }
  return false;
}

// The bus knows us by the user id the kernel tells it; we name the same id, in hex of its decimal digits.
bool Authenticate(int fd) {
  std::string uid;
  for (char digit : std::to_string(getuid())) {
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(digit));
    uid += hex;
  }
  std::string line;
  return SendText(fd, std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n") && ReadLine(fd, &line) &&
         line.rfind("OK ", 0) == 0 && SendText(fd, "BEGIN\r\n");
}

}  // namespace

std::string SystemBusAddress() {
  const char* address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return address && *address ? address : "unix:path=/run/dbus/system_bus_socket";
}

SleepNotices::SleepNotices(std::function<void(bool sleeping)> notice, const std::string& busAddress) {
  std::lock_guard guard(lock_);  // the thread may end before the assignment is done
  thread_ = std::thread([this, notice = std::move(notice), path = SocketPath(busAddress)] {
    Watch(notice, path);
    // Ended by itself (no bus, refused, the bus gone): the thread lets itself go, so that a watcher kept for
    // the process's life leaves no ended thread behind that nobody joins.
    std::lock_guard guard(lock_);
    if (!stopping_) thread_.detach();
  });
}

SleepNotices::~SleepNotices() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);  // wakes the thread's receive
  }
  if (thread_.joinable()) thread_.join();  // not when it let itself go before
}

void SleepNotices::Watch(const std::function<void(bool)>& notice, const std::string& socketPath) {
  if (socketPath.empty()) return;
  local::Connection bus = local::Connect(local::Address::File(socketPath));
  if (!bus.valid()) return;  // no system bus here
  {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    fd_ = bus.fd();
  }
  const int fd = bus.fd();
  if (Authenticate(fd) && SendText(fd, BusMethodCall(1, "Hello", nullptr)) &&
      SendText(fd, BusMethodCall(2, "AddMatch", kSleepMatch))) {
    std::string message;
    bool sleeping = false;
    while (ReadMessage(fd, &message))
      if (IsSleepSignal(message, &sleeping)) notice(sleeping);
  }
  std::lock_guard guard(lock_);
  fd_ = -1;  // closed as `bus` goes, after the destructor can no longer reach it
}

}  // namespace tavrin::base
