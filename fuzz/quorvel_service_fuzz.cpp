// The Mac driver stand-in's own service, hosted as its program hosts it, against a stand-in server on a
// loopback port of the target's that answers with what the input says: each input connects a device
// through the driver's user client (the server answers the three negotiation steps), runs control
// transfers through the device nub (the server answers each with data longer or shorter than asked, a
// header out of frame, raw bytes, silence or the connection's end), then disconnects it. Every answer must
// stay within what the caller asked for, a well-framed answer must arrive as it was sent, and after the
// disconnect no slot and no nub may be left.
//
// Input: one byte per negotiation step (below 0xC0 the proper accepting reply, below 0xE0 a refusal,
// else a u8 count of raw bytes follows; then the connection ends), then transfers until the input ends:
// the 8-byte setup packet, an answer mode byte (modulo 5: a response, one with a header word changed, raw
// bytes, the connection's end, silence), a u16 length and, per mode, a status byte, a word's index and its
// u32, or that many raw bytes. A response's data (that length) is a pattern of its sequence number.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/sysroot.h"
#include "cocoa/IOKitLib.h"
#include "cocoa/bsd.h"
#include "cocoa/iokit_host.h"
#include "quorvel/quorvelNHCI.h"
#include "socket_io.h"
#include "zarnet/negotiation.h"
#include "zarnet/usb_wire.h"
#include "zarnet/wire.h"

namespace {

constexpr size_t kMaxTransfers = 8;
constexpr uint16_t kDevicePort = 3;
constexpr int kSlot = 1;

enum class Answer : uint8_t { kResponse, kFieldChanged, kRaw, kClose, kSilence };

struct Transfer {
  uint8_t setup[8] = {};
  Answer answer = Answer::kResponse;
  uint16_t length = 0;  // data of the response, or raw bytes
  int32_t status = 0;
  uint8_t field = 0;  // which header word kFieldChanged sets
  uint32_t value = 0;
  std::vector<uint8_t> raw;
  uint16_t wLength() const { return static_cast<uint16_t>(setup[6] | setup[7] << 8); }
  bool in() const { return setup[0] & 0x80; }
};

struct Script {
  uint8_t steps[3] = {};
  std::vector<uint8_t> stepRaw[3];
  std::vector<Transfer> transfers;
};

Script Parse(const uint8_t* data, size_t size) {
  Script s;
  size_t at = 0;
  auto take = [&](size_t n) {
    const uint8_t* p = data + at;
    at += std::min(n, size - at);
    return p;
  };
  auto left = [&] { return size - at; };
  for (int i = 0; i < 3; ++i) {
    if (!left()) return s;  // a missing step answers properly
    s.steps[i] = *take(1);
    if (s.steps[i] >= 0xE0 && left()) {
      const size_t n = std::min<size_t>(*take(1), left());
      const uint8_t* p = take(n);
      s.stepRaw[i].assign(p, p + n);
    }
  }
  while (left() >= 11 && s.transfers.size() < kMaxTransfers) {
    Transfer t;
    std::memcpy(t.setup, take(8), 8);
    t.answer = static_cast<Answer>(*take(1) % 5);
    const uint8_t* l = take(2);
    t.length = static_cast<uint16_t>(l[0] | l[1] << 8);
    if (t.answer == Answer::kResponse || t.answer == Answer::kFieldChanged) {
      static constexpr int32_t kStatuses[] = {zarnet::kWireStatusSuccess, zarnet::kWireStatusStall,
                                              zarnet::kWireStatusDeviceGone, zarnet::kWireStatusEnded,
                                              zarnet::kWireStatusUnknown};
      const uint8_t b = left() ? *take(1) : 0;
      t.status = kStatuses[b % 5];
    }
    if (t.answer == Answer::kFieldChanged) {
      t.field = left() ? *take(1) % 14 : 0;
      uint8_t v[4] = {};
      const size_t n = std::min<size_t>(4, left());
      std::memcpy(v, take(n), n);
      t.value = zarnet::wire::LoadLe32(v);
    }
    if (t.answer == Answer::kRaw) {
      const size_t n = std::min<size_t>(t.length, left());
      const uint8_t* p = take(n);
      t.raw.assign(p, p + n);
    }
    s.transfers.push_back(std::move(t));
  }
  return s;
}

std::vector<uint8_t> Pattern(uint32_t seqNo, size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(seqNo * 31 + i);
  return d;
}

bool Wait(int fd, int stop) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  return fuzz_io::Poll(p, 2, -1) > 0 && !(p[1].revents & POLLIN);
}

// The stand-in server: three negotiation connections in turn, the third kept for the transfers.
class Server {
 public:
  Server() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      abort();
    port_ = ntohs(at.sin_port);
  }
  uint16_t port() const { return port_; }

  // The transfer the client runs now: a request that arrives is its (the client waits for each answer).
  std::atomic<size_t> current{0};

  void Start(const Script* script) {
    if (::pipe(stop_) != 0) abort();
    script_ = script;
    current = 0;
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    if (::write(stop_[1], "x", 1) != 1) abort();
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

 private:
  void Run() {
    for (int step = 0; step < 3; ++step) {
      if (!Wait(listener_, stop_[0])) return;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const bool keep = Negotiate(fd, step);
      if (keep) Serve(fd);
      ::close(fd);
      if (keep) return;
    }
  }

  // Answers one request record; whether the connection carries the transfers now.
  bool Negotiate(int fd, int step) {
    zarnet::NegRecordReader reader;
    while (reader.state() == zarnet::NegRecordReader::State::kNeedMore) {
      if (!Wait(fd, stop_[0])) return false;
      uint8_t buffer[zarnet::kNegRecordMax];
      const ssize_t n = ::recv(fd, buffer, reader.wanted(), 0);
      if (n <= 0) return false;
      reader.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    }
    const auto request = zarnet::DecodeNegRequest(reader.record());
    if (!request) return false;
    const uint8_t mode = script_->steps[step];
    std::vector<uint8_t> reply;
    if (mode >= 0xE0) {
      reply = script_->stepRaw[step];
    } else if (request->id == zarnet::NEGCMD_SIGNATURE) {
      reply = zarnet::EncodeNegSignatureReply();
      if (mode >= 0xC0) reply.back() ^= 0x20;  // another version
    } else {
      reply = zarnet::EncodeNegPortReply(request->id, request->port, mode < 0xC0);
    }
    fuzz_io::SendAll(fd, reply.data(), reply.size());
    return step == 2 && mode < 0xC0;
  }

  // Reads the requests and answers each (unlinks take none) as the script says, until the client ends.
  void Serve(int fd) {
    zarnet::UsbStreamDecoder decoder(zarnet::UsbStreamDecoder::Direction::kRequests);
    zarnet::UsbRequestCollector collector;
    std::vector<uint8_t> buffer(64 * 1024);
    size_t answered = SIZE_MAX;
    for (;;) {
      if (!Wait(fd, stop_[0])) return;
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      if (!decoder.Feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), collector)) __builtin_trap();
      for (auto& m : collector.messages()) {
        const size_t now = current.load();
        if (m.header.Command == zarnet::RFC_CMD_UNLINK || now == answered || now >= script_->transfers.size()) continue;
        answered = now;
        const Transfer& t = script_->transfers[now];
        if (t.answer == Answer::kClose) return;
        std::vector<uint8_t> out;
        if (t.answer == Answer::kRaw) {
          out = t.raw;
        } else if (t.answer != Answer::kSilence) {
          zarnet::AppendResponse(out, zarnet::ResponseTo(m.header, t.status), Pattern(m.header.SeqNo, t.length));
          if (t.answer == Answer::kFieldChanged) zarnet::wire::StoreLe32(out.data() + 4 * t.field, t.value);
        }
        if (!out.empty() && !fuzz_io::SendAll(fd, out.data(), out.size())) return;
      }
      collector.messages().clear();
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  int stop_[2] = {-1, -1};
  const Script* script_ = nullptr;
  std::thread thread_;
};

// Threads of this process now.
size_t Threads() {
  std::error_code error;
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task", error),
                                           std::filesystem::directory_iterator()));
}

io_connect_t Open(const char* className) {
  mach_port_t master = 0;
  IOMasterPort(MACH_PORT_NULL, &master);
  io_iterator_t iterator = 0;
  if (IOServiceGetMatchingServices(master, IOServiceMatching(className), &iterator) != KERN_SUCCESS) return 0;
  io_service_t service = IOIteratorNext(iterator);
  IOObjectRelease(iterator);
  io_connect_t connect = 0;
  if (service && IOServiceOpen(service, mach_task_self(), 0, &connect) != KERN_SUCCESS) connect = 0;
  if (service) IOObjectRelease(service);
  return connect;
}

struct Environment {
  Environment() {
    char dir[] = "/tmp/tavrin-fuzz-quorvel-XXXXXX";
    if (!mkdtemp(dir)) abort();
    tavrin::base::sysroot::SetRoot(dir);
    bsd::ResetNetwork();  // the server's own port, whatever TAVRIN_MAC_NET says
    host = std::make_unique<cocoa::iokit::Host>();
    driver = std::make_shared<quorvel::Driver>(*host);
    driver->SetDataPort(server.port());
    driver->SetStepTimeout(std::chrono::milliseconds(2000));
    driver->SetTransferTimeout(std::chrono::milliseconds(30));
    host->Register(driver);
    std::string error;
    if (!host->Start(&error)) abort();
    client = Open("quorvelNHCI");
    if (!client || IOConnectMethodScalarIScalarO(client, 0, 0, 0) != kIOReturnSuccess) abort();
  }

  IOReturn Request(int type) {
    std::vector<uint8_t> block(quorvel::kRequestSize, 0);
    zarnet::wire::StoreLe32(block.data(), static_cast<uint32_t>(type));
    zarnet::wire::StoreLe32(block.data() + 8, kSlot);
    std::strcpy(reinterpret_cast<char*>(block.data() + 12), "127.0.0.1");
    const uint8_t device[10] = {0xFF, 1, 2, 0, 1, 0x21, 0x43, 0x78, 0x56, 0};
    std::memcpy(block.data() + 28, device, sizeof device);
    zarnet::wire::StoreLe16(block.data() + 38, kDevicePort);
    std::vector<uint8_t> reply(quorvel::kRequestSize);
    IOByteCount replySize = static_cast<IOByteCount>(reply.size());
    return IOConnectMethodStructureIStructureO(client, 5, static_cast<IOItemCount>(block.size()), &replySize,
                                               block.data(), reply.data());
  }

  Server server;
  std::unique_ptr<cocoa::iokit::Host> host;
  std::shared_ptr<quorvel::Driver> driver;
  io_connect_t client = 0;
  size_t threads = 0;  // before the first input: the host's, the driver client's connection's and libFuzzer's
};

Environment* env = nullptr;

void RunTransfers(const Script& script) {
  const io_connect_t nub = Open(quorvel::kNubClass);
  if (!nub) return;  // the server has ended the connection already
  bool framed = true;  // every answer so far a whole message of its own
  for (size_t k = 0; k < script.transfers.size(); ++k) {
    const Transfer& t = script.transfers[k];
    env->server.current = k;
    const uint16_t wLength = t.wLength();
    std::vector<uint8_t> in(t.setup, t.setup + 8);
    if (!t.in()) in.resize(8 + wLength, 0x3C);
    std::vector<uint8_t> out(t.in() ? std::max<size_t>(wLength, 1) : 1);
    IOByteCount outSize = t.in() ? wLength : 0;
    const IOReturn result = IOConnectMethodStructureIStructureO(nub, quorvel::kNubDeviceRequest,
                                                                static_cast<IOItemCount>(in.size()), &outSize,
                                                                in.data(), out.data());
    framed = framed && (t.answer == Answer::kResponse || t.answer == Answer::kSilence);
    if (result != kIOReturnSuccess) continue;
    if (t.in() && outSize > wLength) __builtin_trap();
    if (t.in() && framed && t.answer == Answer::kResponse) {
      // Answered as sent, or not at all: the data must be what the server sent, and never more than asked.
      if (t.length > wLength || t.status != zarnet::kWireStatusSuccess || outSize != t.length) __builtin_trap();
      for (IOByteCount i = 0; i < outSize; ++i)
        if (out[i] != static_cast<uint8_t>(out[0] + i)) __builtin_trap();
    }
  }
  IOServiceClose(nub);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  env = new Environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  if (!env->threads) env->threads = Threads();
  const Script script = Parse(data, size);
  env->server.Start(&script);
  if (env->Request(1) == kIOReturnSuccess) RunTransfers(script);
  env->Request(0);
  env->server.Stop();
  // Whatever the server did, nothing of the device is left.
  if (!env->driver->slotsInUse().empty() || !env->host->Find(quorvel::kNubClass).empty()) __builtin_trap();
  // The host's threads of the connections this input closed end after it returns: the leak check that may
  // follow is left to a process at rest, as it misses blocks that threads running beside it hold.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (Threads() > env->threads && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  return 0;
}
