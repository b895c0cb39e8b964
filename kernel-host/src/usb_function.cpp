// See usb_function.h.
#include "kernel_host/usb_function.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "usb_requests.h"
#include "usbfunc/records.h"
#include "wdk/irp_helpers.h"
#include "wdk/usb.h"

namespace tavrin::kernel_host::usb_function {
namespace {

constexpr ULONG kMaxPipes = 32;
constexpr ULONG kMaxQueueDepth = 64;
constexpr ULONG kMaxIsoPackets = 256;
constexpr ULONG kMaxIsoBytes = 512 * 1024;
constexpr ULONG kMaxStreamLength = 1024 * 1024;  // one URB of a stream

struct Extension {
  PDEVICE_OBJECT lower;
  PDEVICE_OBJECT physical;
  UNICODE_STRING interfaceName;
  bool interfaceOn;
  std::vector<uint8_t>* descriptors;  // device descriptor, then the selected configuration
  struct Pipe {
    UCHAR address;
    UCHAR interfaceNumber;
    USBD_PIPE_HANDLE handle;
  } pipes[kMaxPipes];
  ULONG pipeCount;
  KSPIN_LOCK pipeLock;  // the pipe table: handles of one device run on their own threads
  USBD_CONFIGURATION_HANDLE configuration;
};

// The caller's device control while the driver works on it in the caller's thread. Its cancel (the handle
// closed, the process gone, the host stopping) ends every wait below, and the URBs still running are
// cancelled in turn, as the bus driver then unlinks them at the server.
struct Caller {
  KEVENT cancelled;
};

void CancelCaller(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KeSetEvent(&static_cast<Caller*>(irp->Tail.Overlay.DriverContext[0])->cancelled, IO_NO_INCREMENT, FALSE);
}

// Reads the descriptors and selects the first configuration with setting 0 of each of its interfaces.
NTSTATUS Configure(Extension* ext) {
  std::vector<uint8_t> device, config;
  NTSTATUS status = usb_requests::ReadDescriptors(ext->lower, &device, &config);
  if (!NT_SUCCESS(status)) return status;
  usb_requests::Selection selection;
  status = selection.Select(ext->lower, config, kMaxPipes);
  if (!NT_SUCCESS(status)) return status;
  KIRQL irql;
  KeAcquireSpinLock(&ext->pipeLock, &irql);
  ext->configuration = selection.handle();
  ext->pipeCount = 0;
  for (size_t i = 0; i < selection.count(); ++i) {
    const USBD_INTERFACE_INFORMATION* info = selection.entry(i);
    for (ULONG p = 0; p < info->NumberOfPipes && p < kMaxPipes && ext->pipeCount < kMaxPipes; ++p)
      ext->pipes[ext->pipeCount++] = {info->Pipes[p].EndpointAddress, info->InterfaceNumber, info->Pipes[p].PipeHandle};
  }
  KeReleaseSpinLock(&ext->pipeLock, irql);
  *ext->descriptors = device;
  ext->descriptors->insert(ext->descriptors->end(), config.begin(), config.end());
  return STATUS_SUCCESS;
}

USBD_PIPE_HANDLE PipeOf(Extension* ext, UCHAR address) {
  USBD_PIPE_HANDLE handle = nullptr;
  KIRQL irql;
  KeAcquireSpinLock(&ext->pipeLock, &irql);
  for (ULONG i = 0; i < ext->pipeCount && !handle; ++i)
    if (ext->pipes[i].address == address) handle = ext->pipes[i].handle;
  KeReleaseSpinLock(&ext->pipeLock, irql);
  return handle;
}

// What a device control ends with.
struct Reply {
  NTSTATUS status;
  ULONG_PTR information;
};

// Where a request's input and output are: the one system buffer of a buffered request, or the caller's two
// buffers as they are (METHOD_NEITHER, the codes that move data): the input may then change while the
// driver works, so a record is copied before it is read and the data behind it is only handed down.
struct Buffers {
  const uint8_t* in;
  uint8_t* out;
};

Buffers BuffersOf(PIRP irp, PIO_STACK_LOCATION stack) {
  if (METHOD_FROM_CTL_CODE(stack->Parameters.DeviceIoControl.IoControlCode) == METHOD_NEITHER)
    return {static_cast<const uint8_t*>(stack->Parameters.DeviceIoControl.Type3InputBuffer), static_cast<uint8_t*>(irp->UserBuffer)};
  auto* system = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  return {system, system};
}

// Bulk or interrupt URBs on one pipe with up to QueueDepth on their way. Each URB's completion harvests, in
// URB order, what has finished and sends the next URBs down from there, so the stream goes on in whichever
// thread completes its URBs (the one carrying the connection's answers), and the caller's thread sleeps
// once for the whole stream instead of once a URB.
struct StreamSlot {
  struct StreamRun* run;
  PIRP irp = nullptr;
  URB urb{};
  uint8_t* data = nullptr;
  ULONG length = 0;
  std::vector<uint8_t> own;  // when the answer has no room for the URB's data in place
  bool done = false;         // completed, waiting for the ones before it
  bool cancelled = false;    // this trip down has been cancelled
  NTSTATUS status = STATUS_SUCCESS;
};

// URB i of a stream goes through slot i % depth. URBs [harvested, sent) are down, [sent, next) readied and
// waiting for the sender: one thread at a time sends, in URB order, so the pipe gets them in that order
// whichever threads complete the URBs before them.
struct StreamRun {
  KSPIN_LOCK lock;  // guards everything below but the constants
  KEVENT finished;  // nothing is on its way and nothing more will go down
  PDEVICE_OBJECT lower;
  USBD_PIPE_HANDLE pipe;
  USBFUNC_STREAM request;
  bool in, direct;
  const uint8_t* input;  // the request: its record, then OUT data
  uint8_t* output;       // the answer: its result, then IN data
  ULONG outLength, outData, count, depth;
  ULONG harvested = 0, sent = 0, next = 0;
  ULONG onTheWay = 0;    // readied or down, not yet completed
  bool sending = false;  // a thread is sending the readied URBs
  bool stop = false;
  USBFUNC_STREAM_RESULT result{};
  ULONG_PTR returned = sizeof(USBFUNC_STREAM_RESULT);
  std::vector<StreamSlot> slots;
};

NTSTATUS StreamUrbDone(PDEVICE_OBJECT, PIRP irp, PVOID context);

// Readies the URBs whose slots are free. Under the run's lock.
void FillStream(StreamRun* run) {
  while (!run->stop && run->next < run->count && run->next - run->harvested < run->depth) {
    StreamSlot& slot = run->slots[run->next % run->depth];
    const ULONG length = run->in ? run->request.Length
                                 : std::min<ULONG>(run->request.Length, run->outData - run->next * run->request.Length);
    if (!run->in)
      slot.data = const_cast<uint8_t*>(run->input) + sizeof(USBFUNC_STREAM) + size_t(run->next) * run->request.Length;  // only read
    else if (run->direct)
      slot.data = run->output + sizeof(USBFUNC_STREAM_RESULT) + size_t(run->next) * run->request.Length;
    else
      slot.data = slot.own.data();
    slot.length = length;
    slot.urb = URB{};
    auto& b = slot.urb.UrbBulkOrInterruptTransfer;
    b.Hdr = {sizeof b, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 0, nullptr, 0};
    b.PipeHandle = run->pipe;
    b.T.TransferFlags = run->in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    b.T.TransferBuffer = slot.data;
    b.T.TransferBufferLength = length;
    IoReuseIrp(slot.irp, STATUS_NOT_SUPPORTED);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(slot.irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = &slot.urb;
    IoSetCompletionRoutine(slot.irp, StreamUrbDone, &slot, TRUE, TRUE, TRUE);
    slot.done = slot.cancelled = false;
    ++run->onTheWay;
    ++run->next;
  }
}

// Sends the readied URBs in order unless another thread is at it; entered and left with the lock held
// (let go around each send). Once the stream stops, what is readied stays back.
void SendStream(StreamRun* run, KIRQL* irql) {
  if (run->sending) return;
  run->sending = true;
  while (run->sent < run->next) {
    if (run->stop) {
      run->onTheWay -= run->next - run->sent;
      run->next = run->sent;
      break;
    }
    PIRP irp = run->slots[run->sent++ % run->depth].irp;
    KeReleaseSpinLock(&run->lock, *irql);
    IoCallDriver(run->lower, irp);  // the run lives on: this thread's sending keeps it from finishing
    KeAcquireSpinLock(&run->lock, irql);
  }
  run->sending = false;
}

// Takes in the completed URBs at the head of the stream, in URB order. Under the run's lock.
void HarvestStream(StreamRun* run) {
  USBFUNC_STREAM_RESULT& result = run->result;
  while (run->harvested < run->sent) {
    StreamSlot& slot = run->slots[run->harvested % run->depth];
    if (!slot.done) return;
    slot.done = false;
    const auto& b = slot.urb.UrbBulkOrInterruptTransfer;
    if (NT_SUCCESS(slot.status)) {
      ++result.Completed;
      ULONG actual = std::min<ULONG>(b.T.TransferBufferLength, slot.length);
      result.Actual += actual;
      if (run->in) {
        // A short URB moves the data after it down as they are harvested, never over a URB still running.
        ULONG room = static_cast<ULONG>(std::min<ULONG_PTR>(actual, run->outLength - run->returned));
        if (run->output + run->returned != slot.data) std::memmove(run->output + run->returned, slot.data, room);
        run->returned += room;
      }
    } else {
      if (!result.Failed && NT_SUCCESS(result.IrpStatus)) {
        result.IrpStatus = slot.status;
        result.UrbStatus = b.Hdr.Status;
      }
      ++result.Failed;
      run->stop = true;
    }
    ++run->harvested;
  }
}

// Harvests, readies and sends what it can; whether the stream has finished. Under the run's lock.
bool AdvanceStream(StreamRun* run, KIRQL* irql) {
  HarvestStream(run);
  FillStream(run);
  SendStream(run, irql);
  return run->onTheWay == 0 && !run->sending;
}

NTSTATUS StreamUrbDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* slot = static_cast<StreamSlot*>(context);
  StreamRun* run = slot->run;
  KIRQL irql;
  KeAcquireSpinLock(&run->lock, &irql);
  slot->status = irp->IoStatus.Status;
  slot->done = true;
  --run->onTheWay;
  const bool finished = AdvanceStream(run, &irql);
  PKEVENT finishedEvent = &run->finished;
  KeReleaseSpinLock(&run->lock, irql);
  // The caller may free the run once this is set: nothing of it is touched after.
  if (finished) KeSetEvent(finishedEvent, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;  // the IRP is the stream's, reused for a later URB
}

Reply Stream(Extension* ext, Caller* caller, Buffers buffers, ULONG inLength, ULONG outLength) {
  USBFUNC_STREAM request;
  USBFUNC_STREAM_RESULT result{};
  if (inLength < sizeof request || outLength < sizeof result) return {STATUS_BUFFER_TOO_SMALL, 0};
  std::memcpy(&request, buffers.in, sizeof request);
  const bool in = request.Endpoint & 0x80;
  const ULONG outData = inLength - sizeof request;
  ULONG count = in ? request.Count : (outData + request.Length - 1) / std::max<ULONG>(request.Length, 1);
  if (!request.Length || request.Length > kMaxStreamLength || !count || !request.QueueDepth || request.QueueDepth > kMaxQueueDepth ||
      (!in && outData == 0))
    return {STATUS_INVALID_PARAMETER, 0};
  auto run = std::make_unique<StreamRun>();
  KeInitializeSpinLock(&run->lock);
  KeInitializeEvent(&run->finished, NotificationEvent, FALSE);
  run->lower = ext->lower;
  run->pipe = PipeOf(ext, request.Endpoint);
  run->request = request;
  run->in = in;
  // OUT data goes down from where the request brought it. IN data is read straight into its place in the
  // answer when the answer has room for every URB at full length; otherwise each URB reads into a buffer
  // of its own.
  run->direct = !in || uint64_t(sizeof result) + uint64_t(count) * request.Length <= outLength;
  run->input = buffers.in;
  run->output = buffers.out;
  run->outLength = outLength;
  run->outData = outData;
  run->count = count;
  run->depth = std::min(request.QueueDepth, count);
  run->slots.resize(run->depth);
  for (StreamSlot& slot : run->slots) {
    slot.run = run.get();
    slot.irp = IoAllocateIrp(ext->lower->StackSize, FALSE);
    if (!run->direct) slot.own.resize(request.Length);
    if (!slot.irp) run->stop = true;
  }
  if (run->stop) {
    run->result.IrpStatus = STATUS_INSUFFICIENT_RESOURCES;
  } else {
    KIRQL irql;
    KeAcquireSpinLock(&run->lock, &irql);
    const bool finished = AdvanceStream(run.get(), &irql);
    KeReleaseSpinLock(&run->lock, irql);
    LARGE_INTEGER timeout;
    timeout.QuadPart = -LONGLONG(request.TimeoutMs) * 10000;
    PVOID objects[2] = {&run->finished, &caller->cancelled};
    if (!finished && KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE,
                                              request.TimeoutMs ? &timeout : nullptr, nullptr) != STATUS_WAIT_0) {
      // Time is up, or the caller is gone: every URB down is cancelled, and nothing more goes down.
      PIRP cancel[kMaxQueueDepth];
      ULONG cancels = 0;
      KeAcquireSpinLock(&run->lock, &irql);
      run->stop = true;
      for (ULONG i = run->harvested; i < run->sent; ++i) {
        StreamSlot& slot = run->slots[i % run->depth];
        if (slot.done || slot.cancelled) continue;
        slot.cancelled = true;
        cancel[cancels++] = slot.irp;
      }
      KeReleaseSpinLock(&run->lock, irql);
      // An IRP whose send is under way carries its cancel to the bus driver, which ends it at once.
      for (ULONG i = 0; i < cancels; ++i) IoCancelIrp(cancel[i]);
      KeWaitForSingleObject(&run->finished, Executive, KernelMode, FALSE, nullptr);
    }
  }
  for (StreamSlot& slot : run->slots)
    if (slot.irp) IoFreeIrp(slot.irp);
  result = run->result;
  result.Returned = static_cast<uint32_t>(run->returned - sizeof result);
  std::memcpy(buffers.out, &result, sizeof result);
  return {STATUS_SUCCESS, run->returned};
}

// One isochronous URB; packet i at i * PacketSize of the buffer.
Reply Isochronous(Extension* ext, Caller* caller, Buffers buffers, ULONG inLength, ULONG outLength) {
  USBFUNC_ISOCH request;
  if (inLength < sizeof request) return {STATUS_BUFFER_TOO_SMALL, 0};
  std::memcpy(&request, buffers.in, sizeof request);
  const bool in = request.Endpoint & 0x80;
  if (request.Packets < 1 || request.Packets > kMaxIsoPackets || request.PacketSize == 0 ||
      request.PacketSize > kMaxIsoBytes / request.Packets)
    return {STATUS_INVALID_PARAMETER, 0};
  const ULONG total = request.Packets * request.PacketSize;
  const ULONG head = sizeof(USBFUNC_RESULT) + request.Packets * sizeof(USBFUNC_ISO_PACKET);
  if (outLength < head + (in ? total : 0) || (!in && inLength - sizeof request < total))
    return {STATUS_BUFFER_TOO_SMALL, 0};
  std::vector<uint8_t> data(total);
  if (!in) std::memcpy(data.data(), buffers.in + sizeof request, total);
  std::vector<uint8_t> memory(offsetof(URB_ISOCH_TRANSFER, IsoPacket) + request.Packets * sizeof(USBD_ISO_PACKET_DESCRIPTOR));
  auto* iso = reinterpret_cast<URB_ISOCH_TRANSFER*>(memory.data());
  iso->Hdr = {static_cast<USHORT>(memory.size()), URB_FUNCTION_ISOCH_TRANSFER, 0, nullptr, 0};
  iso->PipeHandle = PipeOf(ext, request.Endpoint);
  iso->T.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
  iso->T.TransferBuffer = data.data();
  iso->T.TransferBufferLength = total;
  iso->NumberOfPackets = request.Packets;
  for (ULONG i = 0; i < request.Packets; ++i) iso->IsoPacket[i].Offset = i * request.PacketSize;
  USBFUNC_RESULT result{};
  result.IrpStatus = usb_requests::SubmitUrb(ext->lower, iso, &caller->cancelled);
  result.UrbStatus = iso->Hdr.Status;
  // What the packets carried as the device reports them: the buffer length of a transfer that failed, or
  // never got its answer, still says what was asked.
  for (ULONG i = 0; i < request.Packets; ++i) {
    USBFUNC_ISO_PACKET packet{std::min(iso->IsoPacket[i].Length, request.PacketSize), iso->IsoPacket[i].Status};
    std::memcpy(buffers.out + sizeof result + i * sizeof packet, &packet, sizeof packet);
    result.Actual += packet.Length;
  }
  std::memcpy(buffers.out, &result, sizeof result);
  ULONG_PTR information = head;
  if (in && NT_SUCCESS(result.IrpStatus)) {
    std::memcpy(buffers.out + head, data.data(), total);
    information += total;
  }
  return {STATUS_SUCCESS, information};
}

// An alternate setting of an interface; the interface's pipes in the table become the new setting's.
Reply SelectInterface(Extension* ext, Caller* caller, Buffers buffers, ULONG inLength, ULONG outLength) {
  USBFUNC_SELECT request;
  if (inLength < sizeof request || outLength < sizeof(USBFUNC_RESULT))
    return {STATUS_BUFFER_TOO_SMALL, 0};
  std::memcpy(&request, buffers.in, sizeof request);
  const USHORT entry = InterfaceInformationSize(kMaxPipes);
  std::vector<uint8_t> memory(offsetof(URB_SELECT_INTERFACE, Interface) + entry);
  auto* select = reinterpret_cast<URB_SELECT_INTERFACE*>(memory.data());
  select->Hdr = {static_cast<USHORT>(memory.size()), URB_FUNCTION_SELECT_INTERFACE, 0, nullptr, 0};
  KIRQL irql;
  KeAcquireSpinLock(&ext->pipeLock, &irql);
  select->ConfigurationHandle = ext->configuration;
  KeReleaseSpinLock(&ext->pipeLock, irql);
  select->Interface.Length = entry;
  select->Interface.InterfaceNumber = request.Interface;
  select->Interface.AlternateSetting = request.AlternateSetting;
  USBFUNC_RESULT result{};
  result.IrpStatus = usb_requests::SubmitUrb(ext->lower, select, &caller->cancelled);
  result.UrbStatus = select->Hdr.Status;
  if (NT_SUCCESS(result.IrpStatus)) {
    KeAcquireSpinLock(&ext->pipeLock, &irql);
    ULONG kept = 0;
    for (ULONG i = 0; i < ext->pipeCount; ++i)
      if (ext->pipes[i].interfaceNumber != request.Interface) ext->pipes[kept++] = ext->pipes[i];
    ext->pipeCount = kept;
    const auto& info = select->Interface;
    for (ULONG p = 0; p < info.NumberOfPipes && p < kMaxPipes && ext->pipeCount < kMaxPipes; ++p)
      ext->pipes[ext->pipeCount++] = {info.Pipes[p].EndpointAddress, info.InterfaceNumber, info.Pipes[p].PipeHandle};
    KeReleaseSpinLock(&ext->pipeLock, irql);
  }
  std::memcpy(buffers.out, &result, sizeof result);
  return {STATUS_SUCCESS, sizeof result};
}

// One record of the device interface.
Reply Control(Extension* ext, Caller* caller, PIRP irp, PIO_STACK_LOCATION stack) {
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  const Buffers buffers = BuffersOf(irp, stack);
  if (code == IOCTL_USBFUNC_GET_DESCRIPTORS) {
    const auto& d = *ext->descriptors;
    if (outLength < d.size()) return {STATUS_BUFFER_TOO_SMALL, 0};
    std::memcpy(buffers.out, d.data(), d.size());
    return {STATUS_SUCCESS, d.size()};
  }
  if (code == IOCTL_USBFUNC_STREAM) return Stream(ext, caller, buffers, inLength, outLength);
  if (code == IOCTL_USBFUNC_ISOCH) return Isochronous(ext, caller, buffers, inLength, outLength);
  if (code == IOCTL_USBFUNC_SELECT_INTERFACE) return SelectInterface(ext, caller, buffers, inLength, outLength);
  if (code != IOCTL_USBFUNC_TRANSFER && code != IOCTL_USBFUNC_RESET_PIPE && code != IOCTL_USBFUNC_ABORT_PIPE)
    return {STATUS_INVALID_DEVICE_REQUEST, 0};
  if (inLength < sizeof(USBFUNC_TRANSFER) || outLength < sizeof(USBFUNC_RESULT))
    return {STATUS_BUFFER_TOO_SMALL, 0};
  USBFUNC_TRANSFER request;
  std::memcpy(&request, buffers.in, sizeof request);
  USBFUNC_RESULT result{};
  bool in = request.Endpoint ? (request.Endpoint & 0x80) : (request.Setup[0] & 0x80);
  // Data of an OUT request is in the input; an IN request reads into the output behind the result.
  if (code == IOCTL_USBFUNC_TRANSFER &&
      (in ? request.Length > outLength - sizeof result : request.Length > inLength - sizeof request))
    return {STATUS_INVALID_PARAMETER, 0};
  // The data stays where the request brought it: OUT data behind the request, IN data read into its place
  // behind the result.
  uint8_t* data = in ? buffers.out + sizeof result : const_cast<uint8_t*>(buffers.in) + sizeof request;
  URB urb{};
  NTSTATUS status;
  if (code != IOCTL_USBFUNC_TRANSFER) {
    urb.UrbPipeRequest.Hdr = {sizeof(URB_PIPE_REQUEST),
                              code == IOCTL_USBFUNC_RESET_PIPE ? URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL
                                                               : URB_FUNCTION_ABORT_PIPE,
                              0, nullptr, 0};
    urb.UrbPipeRequest.PipeHandle = PipeOf(ext, request.Endpoint);
    status = usb_requests::SubmitUrb(ext->lower, &urb, &caller->cancelled);
  } else if (request.Endpoint == 0) {
    auto& c = urb.UrbControlTransfer;
    c.Hdr = {sizeof c, URB_FUNCTION_CONTROL_TRANSFER, 0, nullptr, 0};
    c.T.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    c.T.TransferBuffer = data;
    c.T.TransferBufferLength = request.Length;
    std::memcpy(c.SetupPacket, request.Setup, 8);
    status = usb_requests::SubmitUrb(ext->lower, &urb, &caller->cancelled);
    result.Actual = c.T.TransferBufferLength;
  } else {
    auto& b = urb.UrbBulkOrInterruptTransfer;
    b.Hdr = {sizeof b, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 0, nullptr, 0};
    b.PipeHandle = PipeOf(ext, request.Endpoint);
    b.T.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    b.T.TransferBuffer = data;
    b.T.TransferBufferLength = request.Length;
    status = usb_requests::SubmitUrb(ext->lower, &urb, &caller->cancelled);
    result.Actual = b.T.TransferBufferLength;
  }
  result.IrpStatus = status;
  result.UrbStatus = urb.UrbHeader.Status;
  if (result.Actual > request.Length) result.Actual = request.Length;
  std::memcpy(buffers.out, &result, sizeof result);
  ULONG_PTR information = sizeof result;
  if (in && NT_SUCCESS(status)) information += result.Actual;
  // The transfer's own outcome is in the result record; the request itself succeeded.
  return {STATUS_SUCCESS, information};
}

void InterfaceOff(Extension* ext) {
  if (!ext->interfaceOn) return;
  IoSetDeviceInterfaceState(&ext->interfaceName, FALSE);
  ext->interfaceOn = false;
}

NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<Extension*>(device->DeviceExtension);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction == IRP_MJ_CREATE || stack->MajorFunction == IRP_MJ_CLOSE ||
      stack->MajorFunction == IRP_MJ_CLEANUP)
    return wdk::CompleteIrp(irp, STATUS_SUCCESS, 0);
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    Caller caller;
    KeInitializeEvent(&caller.cancelled, NotificationEvent, FALSE);
    irp->Tail.Overlay.DriverContext[0] = &caller;
    IoSetCancelRoutine(irp, CancelCaller);
    // Cancelled before the routine was in place: nobody else will say so.
    if (__atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST) && IoSetCancelRoutine(irp, nullptr))
      KeSetEvent(&caller.cancelled, IO_NO_INCREMENT, FALSE);
    Reply reply = Control(ext, &caller, irp, stack);
    // A cancel routine already taken still uses `caller`: it is done once the event is set.
    if (!IoSetCancelRoutine(irp, nullptr)) KeWaitForSingleObject(&caller.cancelled, Executive, KernelMode, FALSE, nullptr);
    if (KeReadStateEvent(&caller.cancelled)) reply = {STATUS_CANCELLED, 0};
    return wdk::CompleteIrp(irp, reply.status, reply.information);
  }
  if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_REMOVE_DEVICE) {
    InterfaceOff(ext);
    PDEVICE_OBJECT lower = ext->lower;
    NTSTATUS status = wdk::PassIrpDown(lower, irp);
    IoDetachDevice(lower);
    RtlFreeUnicodeString(&ext->interfaceName);
    delete ext->descriptors;
    IoDeleteDevice(device);
    return status;
  }
  if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_START_DEVICE) {
    NTSTATUS status = wdk::ForwardIrpAndWait(ext->lower, irp);
    // A device whose descriptors cannot be read still starts; it just offers no interface.
    if (NT_SUCCESS(status) && NT_SUCCESS(Configure(ext)) && !ext->interfaceOn &&
        NT_SUCCESS(IoRegisterDeviceInterface(ext->physical, &GUID_DEVINTERFACE_USBFUNC, nullptr, &ext->interfaceName)))
      ext->interfaceOn = NT_SUCCESS(IoSetDeviceInterfaceState(&ext->interfaceName, TRUE));
    return wdk::CompleteIrp(irp, status, irp->IoStatus.Information);
  }
  if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_SURPRISE_REMOVAL) InterfaceOff(ext);
  if (stack->MajorFunction == IRP_MJ_PNP &&
      (stack->MinorFunction == IRP_MN_SURPRISE_REMOVAL || stack->MinorFunction == IRP_MN_QUERY_REMOVE_DEVICE))
    irp->IoStatus.Status = STATUS_SUCCESS;
  return wdk::PassIrpDown(ext->lower, irp);
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* ext = static_cast<Extension*>(device->DeviceExtension);
  std::memset(static_cast<void*>(ext), 0, sizeof *ext);
  ext->physical = physical;
  ext->descriptors = new std::vector<uint8_t>();
  KeInitializeSpinLock(&ext->pipeLock);
  ext->lower = IoAttachDeviceToDeviceStack(device, physical);
  if (!ext->lower) {
    delete ext->descriptors;
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (auto& dispatch : driver->MajorFunction) dispatch = Dispatch;
  driver->DriverExtension->AddDevice = AddDevice;
  return STATUS_SUCCESS;
}

}  // namespace

void Register(wdk::Kernel& kernel) {
  for (int c = 0; c < 256; ++c) {
    char id[16];
    std::snprintf(id, sizeof id, "USB\\Class_%02X", c);
    kernel.RegisterDriver(id, kService, Entry);
  }
}

}  // namespace tavrin::kernel_host::usb_function
