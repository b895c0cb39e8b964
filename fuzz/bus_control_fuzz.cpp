// The bus driver's control device fed any I/O controls: a kernel host runs pelkobus beside a simulated
// server with two devices, and each input is a run of requests to the control device, each of any of its
// codes (or any code at all) with input and output of any length, in one buffer of exactly the larger of
// the two (the system buffer of a buffered request), so that the sanitizer sees any access past it.
// Plug-in requests are handed to the server the target owns, or to an address no server node has: a
// child connects to nothing else. The memory a plug-in names for its identifiers is the input's tail.
// Every request must answer no more than its output holds. After each input every child is unplugged and
// the answers are drained, so that the next input finds the driver as this one did.
//
// Input: u16 length of the tail, then requests until the tail: a code byte (below 9 one of the nine
// codes, 9 a code in the next four bytes, above that the code byte taken modulo 10), u16 input length,
// u16 output length (each up to 511), then the input bytes (zeros where the input ends).
#include <arpa/inet.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kernel_host/kernel_host.h"
#include "pelkobus/busenum.h"
#include "pelkobus/pelkobus.h"
#include "pelkobus/records.h"
#include "testsupport/server_nodes.h"
#include "wdk/kernel.h"
#include "winsys/file.h"
#include "winsys/ioctl.h"
#include "winsys/sysroot.h"
#include "zarnet/sim/simulator.h"

namespace {

constexpr int kServerHost = 18;
constexpr uint64_t kMemoryBase = 0x10000000;
constexpr ULONG kMaxLength = 511;
constexpr DWORD kCodes[] = {IOCTL_BUS_DEVICE_ARRIVALREMOVAL, IOCTL_BUS_GETSTATUS, IOCTL_BUS_SET_SHARED_EVENT,
                            IOCTL_BUS_SETRESET_PNPEVENT, IOCTL_BUS_GET_PNPNOTIFICATION, IOCTL_BUS_REDIR_READ,
                            IOCTL_BUS_REDIR_WRITE, IOCTL_BUS_CANCEL_PENDING_REQUESTS, IOCTL_BUS_GET_DEVCOUNT};

uint32_t ServerAddress() { return htonl(0x7F000000u | kServerHost); }
uint32_t NoServerAddress() { return htonl(0x7F0000FEu); }

class NullSink : public tavrin::wdk::UserEventSink {
 public:
  void Set() override {}
  void Reset() override {}
};

// The process behind the requests: odd handles are events, and its memory is the input's tail.
class Process : public tavrin::wdk::Requestor {
 public:
  NTSTATUS ReferenceEvent(HANDLE handle, std::shared_ptr<tavrin::wdk::UserEventSink>* sink) override {
    if (!(reinterpret_cast<uintptr_t>(handle) & 1)) return STATUS_INVALID_HANDLE;
    *sink = std::make_shared<NullSink>();
    return STATUS_SUCCESS;
  }
  NTSTATUS ReadMemory(uint64_t address, void* buffer, size_t length) override {
    if (address < kMemoryBase || address - kMemoryBase > memory.size() || length > memory.size() - (address - kMemoryBase))
      return STATUS_ACCESS_VIOLATION;
    if (length) std::memcpy(buffer, memory.data() + (address - kMemoryBase), length);
    return STATUS_SUCCESS;
  }
  std::span<const uint8_t> memory;
};

struct Environment {
  Environment() {
    char dir[] = "/tmp/tavrin-fuzz-bus-control-XXXXXX";
    if (!mkdtemp(dir)) abort();
    tavrin::sysroot::SetRoot(dir);
    pelkobus::SetAbortPipeDelay(0);
    zarnet::sim::ServerOptions o = zarnet::sim::LoopbackServerOptions(kServerHost, zarnet::sim::FreeLoopbackPort(SOCK_DGRAM));
    for (uint16_t port : {1, 2}) {
      zarnet::sim::Device d;
      d.port = port;
      d.device_class = 0xFF;
      d.vid = 0x5678;
      d.pid = static_cast<uint16_t>(0x4320 + port);
      d.usb_device = "loopback";
      o.devices.push_back(d);
    }
    server = std::make_unique<zarnet::sim::Server>(o);
    std::string error;
    if (!server->Start(&error)) abort();
    tavrin::kernel_host::Options options;
    options.busDriver = tavrin::kernel_host::BusDriver::kPelkobus;
    host = std::make_unique<tavrin::kernel_host::KernelHost>(options);
    if (!host->Start(&error)) abort();
    if (!tavrin::test::AnnounceServers({ServerAddress()})) abort();
    host->kernel().WaitForPnpIdle();
    const auto interfaces = host->kernel().Interfaces(GUID_DEVINTERFACE_BUSDRIVER, true);
    if (interfaces.empty()) abort();
    tavrin::wdk::ScopedRequestor context(&process);
    if (!NT_SUCCESS(host->kernel().OpenFile(interfaces.front().path, GENERIC_READ, &file))) abort();
  }

  // One request in a system buffer of exactly its size; the status.
  NTSTATUS Control(DWORD code, std::span<const uint8_t> in, ULONG outLength) {
    const ULONG inLength = static_cast<ULONG>(in.size());
    const size_t size = std::max(inLength, outLength);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    if (inLength) std::memcpy(buffer.get(), in.data(), inLength);
    ULONG_PTR information = 0;
    NTSTATUS status;
    {
      tavrin::wdk::ScopedRequestor context(&process);
      status = host->kernel().DeviceControlInPlace(file, code, buffer.get(), inLength, outLength, &information);
    }
    if (!NT_ERROR(status)) {
      if (information > outLength) __builtin_trap();
      uint8_t sum = 0;
      for (ULONG_PTR i = 0; i < information; ++i) sum += buffer[i];
      read = sum;
    }
    return status;
  }

  // Every child unplugged and every answer taken.
  void Clear() {
    DEVICE_ARRIVALREMOVAL_INFO r{};
    r.Length = DEVICE_ARRIVALREMOVAL_INFO_LENGTH;
    r.ServerIp = ServerAddress();
    const auto bytes = reinterpret_cast<const uint8_t*>(&r);
    Control(IOCTL_BUS_DEVICE_ARRIVALREMOVAL, std::span(bytes, sizeof r), 0);
    host->kernel().WaitForPnpIdle();
    std::vector<uint8_t> answer(sizeof(DEVICE_ARRIVALREMOVAL_INFO));
    while (NT_SUCCESS(Control(IOCTL_BUS_GETSTATUS, answer, sizeof(DEVICE_ARRIVALREMOVAL_INFO)))) {
    }
  }

  std::unique_ptr<zarnet::sim::Server> server;
  std::unique_ptr<tavrin::kernel_host::KernelHost> host;
  Process process;
  PFILE_OBJECT file = nullptr;
  volatile uint8_t read = 0;  // what the answers add up to, kept so that the reads stay
};

Environment* env = nullptr;

uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// The simulated server's connection threads, and threads just starting, run beside each input and may hold
// what they allocate only in registers when the leak check stops them: theirs are not the target's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:zarnet::sim::ConnectionService::AcceptLoop\nleak:__cxa_thread_atexit_impl\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  env = new Environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const size_t tail = std::min<size_t>(LoadLe16(data), size - 2);
  env->process.memory = std::span(data + size - tail, tail);
  const uint8_t* at = data + 2;
  const uint8_t* end = data + size - tail;
  while (end - at >= 5) {
    DWORD code = kCodes[at[0] % 10 == 9 ? 0 : at[0] % 10];
    if (at[0] % 10 == 9) {
      if (end - at < 9) break;
      std::memcpy(&code, at + 1, 4);
      at += 4;
    }
    const ULONG inLength = LoadLe16(at + 1) & kMaxLength;
    const ULONG outLength = LoadLe16(at + 3) & kMaxLength;
    at += 5;
    std::vector<uint8_t> in(inLength, 0);
    const size_t have = std::min<size_t>(inLength, static_cast<size_t>(end - at));
    std::copy(at, at + have, in.begin());
    at += have;
    if (code == IOCTL_BUS_DEVICE_ARRIVALREMOVAL && inLength >= sizeof(DEVICE_ARRIVALREMOVAL_INFO)) {
      // The server the target owns, on its own data port, or none.
      auto r = pelkobus::Load<DEVICE_ARRIVALREMOVAL_INFO>(in.data());
      r.ServerIp = r.ServerIp & 1 ? ServerAddress() : NoServerAddress();
      r.DataPort = htons(env->server->data_port());
      std::memcpy(in.data(), &r, sizeof r);
    }
    env->Control(code, in, outLength);
  }
  env->Clear();
  env->process.memory = {};
  return 0;
}
