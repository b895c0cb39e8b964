// The bus driver's response handling with requests in flight: a child is connected to a scripted server
// and configured once; for each input, up to eight requests go out, of the kinds, buffer lengths and answer
// lengths the input's head chooses (every transfer type both ways and every control request; answers as
// long as asked, shorter, longer, or without data; isochronous packets likewise), then a byte stream is
// handed to the child's response path as its receive would, split at points the input chooses. The stream
// is the rest of the input laid over those answers (byte for byte exclusive-or; sequence numbers offset by
// the input instead, so that an input means the same whatever the counters stand at), so that short inputs
// already reach the matching and every stream is still some input. Requests still pending afterwards are
// cancelled. Each URB and its buffer sit in memory of exactly their size, as a program's do, so that the
// sanitizer sees any access past them. Each request must complete exactly once (a second completion stops
// the kernel), with no more than it asked for, no packet longer than its room, and its written data left
// as they were; the target then reads what each request was given, as a program would.
//
// All of it runs on the fuzzing thread: the child sends each request on the submitting thread, and this
// target reads them from the server's end of the connection itself. The child is kept for the next input,
// so the stream must leave it as it found it: it stops before a header that is out of frame (which ends the
// connection: the kernel-host tests cover that), a message the input cuts short is finished with zeros once
// the requests are cancelled, an answer that says the device has gone (which disconnects the port for
// good) says it stalled instead, and data that would rewrite the selected configuration name another.
#include <arpa/inet.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kernel_host/kernel_host.h"
#include "socket_io.h"
#include "pelkobus/busenum.h"
#include "pelkobus/pelkobus.h"
#include "pelkobus/records.h"
#include "testsupport/device_ids.h"
#include "testsupport/interfaces.h"
#include "testsupport/urb.h"
#include "testsupport/usb_requests.h"
#include "testsupport/server_nodes.h"
#include "wdk/kernel.h"
#include "wdk/ntddk.h"
#include "wdk/usb.h"
#include "winsys/file.h"
#include "winsys/ioctl.h"
#include "winsys/setupapi.h"
#include "winsys/sysroot.h"
#include "zarnet/sim/simulator.h"
#include "zarnet/sim/usb_device.h"
#include "zarnet/usb_wire.h"

namespace {

using namespace std::chrono_literals;
using Loop = zarnet::sim::LoopbackDevice;
constexpr int kServerHost = 16;

uint32_t ServerAddress() { return htonl(0x7F000000u | kServerHost); }

bool Ioctl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
  DWORD bytes = 0;
  return DeviceIoControl(device, code, in, inSize, out, outSize, &bytes, nullptr);
}

uint32_t LoadLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The server: a claimed connection's standard control requests are answered by a loopback device until
// the target takes the connection over; from then on the target reads it.
struct Server {
  Server() {
    zarnet::sim::Device d;
    d.port = 1;
    d.device_class = 0xFF;
    d.vid = 0x5678;
    d.pid = 0x4321;
    d.usb_device = "loopback";
    device = std::make_unique<Loop>(d);
    device->Attach({});
    zarnet::sim::ServerOptions o = zarnet::sim::LoopbackServerOptions(kServerHost, zarnet::sim::FreeLoopbackPort(SOCK_DGRAM));
    o.devices.push_back(d);
    server = std::make_unique<zarnet::sim::Server>(o);
    server->SetDataSessionHandler([this](const zarnet::sim::DataSession& s) { Serve(s); });
    std::string error;
    if (!server->Start(&error)) abort();
  }
  void Serve(const zarnet::sim::DataSession& session) {
    zarnet::UsbStreamDecoder decoder(zarnet::UsbStreamDecoder::Direction::kRequests);
    zarnet::UsbRequestCollector collector;
    std::vector<uint8_t> bytes(70000);
    for (;;) {
      pollfd fds[3] = {{session.socket, POLLIN, 0}, {session.stop_fd, POLLIN, 0}, {takeOver, POLLIN, 0}};
      if (fuzz_io::Poll(fds, 3, -1) < 0 || fds[1].revents) return;
      if (fds[2].revents) break;
      ssize_t n = recv(session.socket, bytes.data(), bytes.size(), 0);
      if (n == 0 || (n < 0 && errno != EAGAIN)) return;
      if (n > 0 && !decoder.Feed(std::span(bytes.data(), static_cast<size_t>(n)), collector)) return;
      for (; !collector.messages().empty(); collector.messages().pop_front())
        tavrin::test::AnswerControl(session, *device, collector.messages().front());
    }
    uint64_t count;
    if (read(takeOver, &count, sizeof count) != sizeof count) abort();
    {
      std::lock_guard lock(mutex);
      socket = session.socket;
      changed.notify_all();
    }
    // The connection is the target's until the server stops.
    pollfd stop{session.stop_fd, POLLIN, 0};
    fuzz_io::Poll(&stop, 1, -1);
  }
  // The claimed connection's socket (non-blocking), once the handler has let it go.
  int TakeOver() {
    const uint64_t one = 1;
    if (write(takeOver, &one, sizeof one) != sizeof one) abort();
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 10s, [&] { return socket >= 0; })) abort();
    return socket;
  }
  const int takeOver = eventfd(0, EFD_CLOEXEC);
  std::unique_ptr<Loop> device;
  std::unique_ptr<zarnet::sim::Server> server;
  std::mutex mutex;
  std::condition_variable changed;
  int socket = -1;
};

// The requests a program sends, one of each kind the child answers through the server: transfers on every
// endpoint type both ways, and every standard, class and vendor control request (selections and aborts
// aside: the first rebuild the pipes this target keeps and the kernel-host tests cover them; an abort
// never reaches the server).
struct Kind {
  USHORT function;
  UCHAR endpoint;  // the pipe the request goes on (0: the default pipe)
  bool in;         // its data come back
  bool data;       // it has a data stage
  UCHAR detail;    // a descriptor's type
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = [] {
    std::vector<Kind> k = {
        {URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, Loop::kBulkIn, true, true, 0},
        {URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, Loop::kBulkOut, false, true, 0},
        {URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, Loop::kInterruptIn, true, true, 0},
        {URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, Loop::kInterruptOut, false, true, 0},
        {URB_FUNCTION_ISOCH_TRANSFER, Loop::kIsoIn, true, true, 0},
        {URB_FUNCTION_ISOCH_TRANSFER, Loop::kIsoOut, false, true, 0},
        {URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, Loop::kBulkIn, false, false, 0},
        {URB_FUNCTION_CONTROL_TRANSFER, 0, true, true, 0},
        {URB_FUNCTION_CONTROL_TRANSFER, 0, false, true, 0},
        {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 0, true, true, 1},
        {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 0, true, true, 2},
        {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 0, true, true, 3},
        {36, 0, true, true, 0x21},  // from an interface
        {40, 0, true, true, 0x22},  // from an endpoint
        {URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE, 0, false, true, 2},
        {37, 0, false, true, 0x21},
        {41, 0, false, true, 0x22},
        {URB_FUNCTION_GET_CONFIGURATION, 0, true, true, 0},
        {URB_FUNCTION_GET_INTERFACE, 0, true, true, 0},
    };
    for (USHORT f : {19, 20, 21, 33}) k.push_back({f, 0, true, true, 0});  // get status
    for (USHORT f : {23, 24, 25, 26, 27, 28, 31, 32})                   // vendor and class, both ways
      for (bool in : {true, false}) k.push_back({f, 0, in, true, 0});
    for (USHORT f : {13, 14, 15, 16, 17, 18, 34, 35}) k.push_back({f, 0, false, false, 0});  // features
    return k;
  }();
  return kinds;
}

constexpr ULONG kLengths[] = {0, 1, 2, 7, 8, 9, 18, 31, 64, 255, 512, 1024, 2048, 4096};
constexpr ULONG kPacketSizes[] = {1, 8, 32, 64, 192};

// What the input asks of one request: its kind, its buffer and how its answer's lengths stand to what it
// asked for.
struct Plan {
  const Kind* kind;
  ULONG length;    // the buffer's
  ULONG packets;   // isochronous
  uint8_t answer;  // bits 0-1: exact, shorter, longer, none; above: by how much
};

// One URB sent down as a program sends it: the URB and its buffer each in memory of exactly their size, so
// that a read or write past either is caught. Its IRP is kept after the completion, so that the target may
// still cancel it.
struct Pending {
  KEVENT completed;
  IO_STATUS_BLOCK iosb{};
  PIRP irp = nullptr;
  Plan plan{};
  std::unique_ptr<uint8_t[]> memory;  // the URB (an isochronous one has its packets behind it)
  std::unique_ptr<uint8_t[]> buffer;
  std::vector<uint8_t> sent;  // what an OUT buffer held
  URB* urb() { return reinterpret_cast<URB*>(memory.get()); }
};

NTSTATUS Hold(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(&static_cast<Pending*>(context)->completed, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends it; false when it was refused at once.
bool Send(PDEVICE_OBJECT stack, Pending& p) {
  p.irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, stack, nullptr, 0, nullptr, 0, TRUE, nullptr, &p.iosb);
  if (!p.irp) abort();
  IoGetNextIrpStackLocation(p.irp)->Parameters.Others.Argument1 = p.urb();
  IoSetCompletionRoutine(p.irp, Hold, &p, TRUE, TRUE, TRUE);
  return IoCallDriver(stack, p.irp) == STATUS_PENDING;
}

// Waits for the completion (a cancel completes at once) and lets the IRP go.
void Finish(Pending& p) {
  KeWaitForSingleObject(&p.completed, Executive, KernelMode, FALSE, nullptr);
  IoCompleteRequest(p.irp, IO_NO_INCREMENT);
  p.irp = nullptr;
}

size_t UrbSize(const Plan& plan) {
  switch (plan.kind->function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: return sizeof(URB_BULK_OR_INTERRUPT_TRANSFER);
    case URB_FUNCTION_ISOCH_TRANSFER:
      return offsetof(URB_ISOCH_TRANSFER, IsoPacket) + plan.packets * sizeof(USBD_ISO_PACKET_DESCRIPTOR);
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: return sizeof(URB_PIPE_REQUEST);
    case URB_FUNCTION_CONTROL_TRANSFER: return sizeof(URB_CONTROL_TRANSFER);
    default: return sizeof(URB_CONTROL_DESCRIPTOR_REQUEST);  // every other control request has this size
  }
}

std::unique_ptr<Pending> Make(const Plan& plan, PVOID const pipes[256]) {
  auto p = std::make_unique<Pending>();
  KeInitializeEvent(&p->completed, NotificationEvent, FALSE);
  p->plan = plan;
  const Kind& k = *plan.kind;
  const size_t size = UrbSize(plan);
  p->memory.reset(new uint8_t[size]());
  p->buffer.reset(new uint8_t[plan.length]);
  for (ULONG i = 0; i < plan.length; ++i) p->buffer[i] = static_cast<uint8_t>(0xA5 ^ i);
  if (!k.in) p->sent.assign(p->buffer.get(), p->buffer.get() + plan.length);
  URB* urb = p->urb();
  urb->UrbHeader = {static_cast<USHORT>(size), k.function, 0, nullptr, 0};
  if (k.function == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL) {
    urb->UrbPipeRequest.PipeHandle = pipes[k.endpoint];
    return p;
  }
  // Every other kind has the transfer part, at the same place.
  URB_TRANSFER_TAIL& t = urb->UrbBulkOrInterruptTransfer.T;
  if (k.data) {
    t.TransferFlags = k.in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    t.TransferBuffer = p->buffer.get();
    t.TransferBufferLength = plan.length;
  }
  switch (k.function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
      urb->UrbBulkOrInterruptTransfer.PipeHandle = pipes[k.endpoint];
      break;
    case URB_FUNCTION_ISOCH_TRANSFER: {
      auto& iso = urb->UrbIsochronousTransfer;
      iso.PipeHandle = pipes[k.endpoint];
      if (k.in) iso.T.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
      iso.NumberOfPackets = plan.packets;
      for (ULONG i = 0; i < plan.packets; ++i) iso.IsoPacket[i].Offset = i * (plan.length / plan.packets);
      break;
    }
    case URB_FUNCTION_CONTROL_TRANSFER: {
      const uint8_t setup[8] = {static_cast<uint8_t>(k.in ? 0xC0 : 0x40), 1, 0, 0, 0, 0,
                                static_cast<uint8_t>(plan.length), static_cast<uint8_t>(plan.length >> 8)};
      std::memcpy(urb->UrbControlTransfer.SetupPacket, setup, 8);
      break;
    }
    default:
      urb->UrbControlDescriptorRequest.DescriptorType = k.detail;
      urb->UrbControlVendorClassRequest.Request = 1;
      break;
  }
  return p;
}

// The request the input's next three bytes describe.
Plan PlanOf(const uint8_t* b) {
  Plan plan{&Kinds()[b[0] % Kinds().size()], kLengths[b[1] % std::size(kLengths)], 0, b[2]};
  if (!plan.kind->data) plan.length = 0;
  if (plan.kind->function == URB_FUNCTION_ISOCH_TRANSFER) {
    plan.packets = 1 + b[1] % 8;
    plan.length = plan.packets * kPacketSizes[b[1] / 8 % std::size(kPacketSizes)];
  }
  return plan;
}

// A length standing to `asked` as the plan says.
uint32_t AnswerLength(uint8_t answer, uint32_t asked) {
  const uint32_t by = 1 + (answer >> 2) * 33;  // up to 2080
  switch (answer & 3) {
    case 0: return asked;
    case 1: return asked > by ? asked - by : 0;
    case 2: return asked + by;
    default: return 0;
  }
}

// An answer to a request as the plan says. A read gets its data (a configuration read, the device's
// configuration) cut or lengthened; a write gets no data unless its answer is to be longer than asked; an
// isochronous answer's packets are lengthened or shortened alike, one packet more or fewer with them.
void AppendAnswer(std::vector<uint8_t>& out, const zarnet::RFC_HEADER& r, const Plan& plan,
                  const std::vector<uint8_t>& configuration, uint8_t fill) {
  const Kind& k = *plan.kind;
  const uint32_t length = k.in ? AnswerLength(plan.answer, r.TransferLength)
                               : ((plan.answer & 3) == 2 ? AnswerLength(plan.answer, 0) : 0);
  std::vector<uint8_t> data(length, fill);
  if (k.function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE && k.detail == 2)
    for (size_t i = 0; i < data.size() && i < configuration.size(); ++i) data[i] = configuration[i];
  std::vector<zarnet::RFC_ISO_DESC> packets;
  if (r.Command == zarnet::RFC_CMD_ISOCH) {
    uint32_t count = r.NumberOfPackets;
    if ((plan.answer & 3) == 1 && count > 1) --count;
    if ((plan.answer & 3) == 2) ++count;
    const uint32_t room = r.NumberOfPackets ? r.TransferLength / r.NumberOfPackets : 0;
    for (uint32_t i = 0; i < count; ++i)
      packets.push_back({i * room, room, AnswerLength(static_cast<uint8_t>(plan.answer + i), room), 0});
  }
  zarnet::AppendResponse(out, zarnet::ResponseTo(r, 0), data, packets);
}

// How the stream is handed over without spoiling the child for the next input: `feed` bytes of it, then
// (once the reads are cancelled) `finish` zero bytes that end a message the stream cut inside its payload.
// A device-gone status in a header fed is made a stall, and data that would rewrite the selected
// configuration (its pipes point into it) in other bytes than its own name another configuration.
struct Cut {
  size_t feed = 0;
  uint64_t finish = 0;
};
Cut CutStream(std::vector<uint8_t>& stream, const std::vector<uint8_t>& configuration) {
  size_t at = 0;
  while (stream.size() - at >= zarnet::RFC_HEADER_SIZE) {
    const zarnet::RFC_RESPONSE_HEADER header = zarnet::DecodeResponseHeader(stream.data() + at);
    const auto frame = zarnet::FrameOfResponse(header, zarnet::UsbStreamDecoder::kDefaultMaxResponse);
    if (!frame) return {at, 0};
    if (header.Status == zarnet::kWireStatusDeviceGone)
      StoreLe32(stream.data() + at + 24, static_cast<uint32_t>(zarnet::kWireStatusStall));
    uint8_t* data = stream.data() + at + zarnet::RFC_HEADER_SIZE;
    const size_t have = std::min<uint64_t>(frame->data_length, stream.size() - at - zarnet::RFC_HEADER_SIZE);
    if (have > 5 && data[5] == configuration[5] &&
        !std::equal(data, data + std::min(have, configuration.size()), configuration.data()))
      data[5] ^= 0x80;
    if (frame->stream_length > stream.size() - at) return {stream.size(), frame->stream_length - (stream.size() - at)};
    at += frame->stream_length;
  }
  return {at, 0};  // a piece of a header is left out
}

volatile uint8_t gRead;  // what the reads below add up to, kept so that they stay

// What a program does with a completed request: reads what it was given (the whole transfer, each
// packet), and expects its written data as it left them.
void CheckAsAProgram(Pending& p) {
  const Plan& plan = p.plan;
  const Kind& k = *plan.kind;
  if (k.function == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL) return;
  const URB_TRANSFER_TAIL& t = p.urb()->UrbBulkOrInterruptTransfer.T;
  if (!k.data) return;
  if (t.TransferBufferLength > plan.length) __builtin_trap();
  uint8_t sum = 0;
  if (k.in)
    for (ULONG i = 0; i < t.TransferBufferLength; ++i) sum += p.buffer[i];
  if (!k.in && !std::equal(p.sent.begin(), p.sent.end(), p.buffer.get())) __builtin_trap();
  gRead = sum;
  if (k.function != URB_FUNCTION_ISOCH_TRANSFER) return;
  const auto& iso = p.urb()->UrbIsochronousTransfer;
  const ULONG room = plan.length / plan.packets;
  for (ULONG i = 0; i < plan.packets; ++i) {
    if (iso.IsoPacket[i].Length > room) __builtin_trap();
    if (k.in)
      for (ULONG b = 0; b < iso.IsoPacket[i].Length; ++b) sum += p.buffer[iso.IsoPacket[i].Offset + b];
  }
  gRead = sum;
}

struct Environment {
  Environment() {
    char dir[] = "/tmp/tavrin-fuzz-usb-path-XXXXXX";
    if (!mkdtemp(dir)) abort();
    tavrin::sysroot::SetRoot(dir);
    pelkobus::SetAbortPipeDelay(0);
    server = std::make_unique<Server>();
    tavrin::kernel_host::Options options;
    options.busDriver = tavrin::kernel_host::BusDriver::kPelkobus;
    host = std::make_unique<tavrin::kernel_host::KernelHost>(options);
    std::string error;
    if (!host->Start(&error)) abort();
    if (!tavrin::test::AnnounceServers({ServerAddress()})) abort();
    host->kernel().WaitForPnpIdle();
    control = tavrin::test::OpenFirstInterfaceOf(GUID_DEVINTERFACE_BUSDRIVER);
    if (control == INVALID_HANDLE_VALUE) abort();
    ids = tavrin::test::DeviceIds(u"USB\\VID_5678&PID_4321", u"USB\\Class_FF");
    Connect();
  }

  bool PlugIn() {
    DEVICE_ARRIVALREMOVAL_INFO r{};
    r.RequestId = ++requestId;
    r.Taken = 1;
    r.Length = DEVICE_ARRIVALREMOVAL_INFO_LENGTH;
    r.Arrival = 1;
    r.DeviceInfoLength = DEVICE_INFO_LENGTH;
    r.PortNum = 1;
    r.Pid = 0x4321;
    r.Vid = 0x5678;
    r.ServerIp = ServerAddress();
    r.DataPort = htons(server->server->data_port());
    r.ArRmStatus = ARRM_STATUS_PENDING;
    r.Class = 0xFF;
    ids.FillRequest(r);
    if (!Ioctl(control, IOCTL_BUS_DEVICE_ARRIVALREMOVAL, &r, sizeof r, &r, sizeof r)) return false;
    host->kernel().WaitForPnpIdle();
    return true;
  }
  // The started child's stack, once plug and play has it.
  PDEVICE_OBJECT FindStack() {
    for (int i = 0; i < 500; ++i) {
      host->kernel().WaitForPnpIdle();
      for (const auto& node : host->kernel().DeviceNodes())
        if (node.instanceId.rfind("USB\\VID_5678&PID_4321\\", 0) == 0 && node.started)
          return host->kernel().ReferenceDeviceStack(node.instanceId);
      std::this_thread::sleep_for(2ms);  // plug and play's progress, outside the input path
    }
    return nullptr;
  }

  // Reads the configuration and selects it; the pipe handles by endpoint address.
  bool Configure() {
    std::vector<uint8_t> config = configuration;
    constexpr ULONG kPipes = 8;
    std::vector<uint8_t> memory(offsetof(URB_SELECT_CONFIGURATION, Interface) + InterfaceInformationSize(kPipes));
    auto* sel = reinterpret_cast<URB_SELECT_CONFIGURATION*>(memory.data());
    sel->Hdr = {static_cast<USHORT>(memory.size()), URB_FUNCTION_SELECT_CONFIGURATION, 0, nullptr, 0};
    sel->ConfigurationDescriptor = config.data();
    sel->Interface.Length = InterfaceInformationSize(kPipes);
    if (!NT_SUCCESS(tavrin::test::SubmitUrbAndWait(stack, sel))) return false;
    std::fill(std::begin(pipes), std::end(pipes), nullptr);
    for (ULONG i = 0; i < sel->Interface.NumberOfPipes; ++i)
      pipes[sel->Interface.Pipes[i].EndpointAddress] = sel->Interface.Pipes[i].PipeHandle;
    return true;
  }

  // A configured child whose connection this target reads. The first isochronous request of a pipe is
  // held back a moment; they go here, so that every later one leaves at once.
  void Connect() {
    if (!PlugIn() || !(stack = FindStack()) || !Configure()) abort();
    socket = server->TakeOver();
    for (const Kind& k : Kinds()) {
      if (k.function != URB_FUNCTION_ISOCH_TRANSFER) continue;
      auto iso = Make({&k, 32, 1, 0}, pipes);
      if (!Send(stack, *iso)) abort();
      std::vector<zarnet::RFC_HEADER> sent;
      if (!Requests(1, 10000, &sent)) abort();
      IoCancelIrp(iso->irp);
      Finish(*iso);
    }
  }
  // The requests the child has sent, unlinks left out, until `count` are there (waiting up to `ms` for
  // more to arrive: they are sent on the submitting thread, so they normally are).
  bool Requests(size_t count, int ms, std::vector<zarnet::RFC_HEADER>* out) {
    for (;;) {
      for (;;) {
        ssize_t n = recv(socket, received.data(), received.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        if (!decoder.Feed(std::span(received.data(), static_cast<size_t>(n)), collector)) __builtin_trap();
      }
      for (; !collector.messages().empty(); collector.messages().pop_front())
        if (collector.messages().front().header.Command != zarnet::RFC_CMD_UNLINK)
          out->push_back(collector.messages().front().header);
      if (out->size() >= count) return true;
      pollfd p{socket, POLLIN, 0};
      if (fuzz_io::Poll(&p, 1, ms) <= 0) return false;
    }
  }

  std::unique_ptr<Server> server;
  std::unique_ptr<tavrin::kernel_host::KernelHost> host;
  HANDLE control = INVALID_HANDLE_VALUE;
  tavrin::test::DeviceIds ids;
  uint32_t requestId = 10;
  PDEVICE_OBJECT stack = nullptr;
  PVOID pipes[256] = {};
  int socket = -1;
  zarnet::UsbStreamDecoder decoder{zarnet::UsbStreamDecoder::Direction::kRequests};
  zarnet::UsbRequestCollector collector;
  std::vector<uint8_t> received = std::vector<uint8_t>(70000);
  const std::vector<uint8_t> configuration = Loop(zarnet::sim::Device{}).ConfigurationDescriptor();
  size_t poolBlocks = 0;  // pool blocks while no request is in flight
};

Environment* env = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  env = new Environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t count = 1 + data[2] % 8;
  const size_t head = 3 + 3 * count;
  if (size < head || size > 300000) return 0;
  // The child takes every request, whatever came before: it is never left disconnected.
  std::vector<std::unique_ptr<Pending>> pending;
  std::vector<std::deque<const Pending*>> byPipe(256);  // each pipe's requests go out in the order sent
  for (size_t i = 0; i < count; ++i) {
    pending.push_back(Make(PlanOf(data + 3 + 3 * i), env->pipes));
    if (!Send(env->stack, *pending.back())) __builtin_trap();
    byPipe[pending.back()->plan.kind->endpoint].push_back(pending.back().get());
  }
  std::vector<zarnet::RFC_HEADER> requests;
  if (!env->Requests(pending.size(), 10000, &requests)) __builtin_trap();
  // The answers, in the order the requests arrived; the start of each is noted.
  std::vector<uint8_t> stream;
  std::vector<size_t> starts;
  for (size_t n = 0; n < requests.size(); ++n) {
    auto& queue = byPipe[requests[n].EndPoint & 0xFF];
    if (queue.empty()) __builtin_trap();
    starts.push_back(stream.size());
    AppendAnswer(stream, requests[n], queue.front()->plan, env->configuration, static_cast<uint8_t>(n + requests[n].EndPoint));
    queue.pop_front();
  }

  // The input after its head over the answers (the whole answers, or cut at the input's end when bit 0 of
  // the first byte is clear), fed in pieces whose sizes follow from the first two bytes.
  const uint8_t* overlay = data + head;
  const size_t body = size - head;
  const std::vector<uint8_t> answers = stream;
  stream.resize(data[0] & 1 ? std::max(stream.size(), body) : body, 0);
  for (size_t i = 0; i < body; ++i) stream[i] ^= overlay[i];
  for (size_t start : starts) {
    const size_t seq = start + 16;
    if (seq + 4 > stream.size()) break;
    uint8_t offset[4] = {};
    for (size_t i = 0; i < 4; ++i) offset[i] = seq + i < body ? overlay[seq + i] : 0;
    StoreLe32(stream.data() + seq, LoadLe32(answers.data() + seq) + LoadLe32(offset));
  }
  const Cut cut = CutStream(stream, env->configuration);
  uint32_t seed = data[0] | data[1] << 8;
  for (size_t at = 0; at < cut.feed;) {
    seed = seed * 1103515245u + 12345u;
    size_t piece = std::min<size_t>(cut.feed - at, 1 + (seed >> 16) % (seed & 2 ? 8 : 200));
    pelkobus::FeedResponseBytes(env->stack, stream.data() + at, piece);
    at += piece;
  }

  // What is still pending is cancelled, then the message under way ends: nothing waits for its payload.
  for (auto& p : pending)
    if (p->irp && !KeReadStateEvent(&p->completed)) IoCancelIrp(p->irp);
  for (auto& p : pending) {
    if (p->irp) Finish(*p);
    CheckAsAProgram(*p);
  }
  static const std::vector<uint8_t> zeros(65536, 0);
  for (uint64_t left = cut.finish; left > 0;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    pelkobus::FeedResponseBytes(env->stack, zeros.data(), piece);
    left -= piece;
  }
  // Every request gave back what it took (counted from the end of the first input: what the start and
  // the warm-up set going may still be finishing on other threads when the child is ready).
  const size_t blocks = tavrin::wdk::PoolBlocksOutstanding();
  if (!env->poolBlocks) env->poolBlocks = blocks;
  if (blocks != env->poolBlocks) __builtin_trap();
  return 0;
}
