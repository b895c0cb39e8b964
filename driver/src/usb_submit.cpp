// Submission: each URB is checked, answered locally when it needs no server, or framed into a request
// message and queued on its pipe for the send scheduler; cancel takes a request back.
#include <atomic>

#include "usb_path.h"

namespace pelkobus {
namespace {

using namespace urb;

constexpr ULONG kIsoPacketsMax = zarnet::kMaxIsoPackets;
std::atomic<uint32_t> gAbortDelayMs{200};

// The request handler of a URB function, by the name it traces.
const char* HandlerName(USHORT f) {
  switch (f) {
    case 0: return "HandleSelectConfigRequest";
    case 1: return "HandleSelectInterfaceRequest";
    case 2: return "HandleAbortPipeRequest";
    case 8: return "HandleControlRequest";
    case 9: return "HandleBulkOrInterruptRequest";
    case 10: return "HandleIsochRequest";
    case 11: case 12: case 36: case 37: case 40: case 41: return "HandleDescriptorRequest";
    case 13: case 14: case 15: case 16: case 17: case 18: case 34: case 35: return "HandleControlFeatureRequest";
    case 19: case 20: case 21: case 33: return "HandleGetStatusRequest";
    case 30: return "HandleResetPipeRequest";
    case 38: return "HandleGetConfigRequest";
    case 39: return "HandleGetIntfRequest";
    default: return "HandleClassOrVendorRequest";  // 23 to 28, 31, 32
  }
}

bool IsKnownPipe(PDO_DEVICE_DATA* pdo, PVOID handle) {
  for (PLIST_ENTRY e = pdo->PipeUsed.Flink; e != &pdo->PipeUsed; e = e->Flink)
    if (CONTAINING_RECORD(e, PIPE, Link) == handle) return true;
  return false;
}

// ---- Request framing ---------------------------------------------------------------------------------

void PrepareSetupPacket(PURB urb, UCHAR setup[8]) {
  USHORT f = urb->UrbHeader.Function;
  zarnet::UsbSetupPacket s;
  URB_TRANSFER_TAIL* t = TailOf(urb);
  UCHAR dir = t && (t->TransferFlags & USBD_TRANSFER_DIRECTION_IN) ? 0x80 : 0;
  ULONG length = t ? t->TransferBufferLength : 0;
  auto& d = urb->UrbControlDescriptorRequest;
  auto& feature = urb->UrbControlFeatureRequest;
  auto& vc = urb->UrbControlVendorClassRequest;
  auto descriptorValue = [&] {
    UCHAR type = d.DescriptorType >= 1 && d.DescriptorType <= 3 ? d.DescriptorType : 0;
    return static_cast<USHORT>(type << 8 | d.Index);
  };
  switch (f) {
    case 0: {
      const UCHAR* cd = urb->UrbSelectConfiguration.ConfigurationDescriptor;
      s = {0x00, 9, static_cast<uint16_t>(cd ? cd[5] : 0), 0, 0};
      break;
    }
    case 1:
      s = {0x01, 11, urb->UrbSelectInterface.Interface.AlternateSetting, urb->UrbSelectInterface.Interface.InterfaceNumber, 0};
      break;
    case 8:
      std::memcpy(setup, urb->UrbControlTransfer.SetupPacket, 8);
      return;
    case 11: s = {0x80, 6, descriptorValue(), d.LanguageId, static_cast<uint16_t>(length)}; break;
    case 12: s = {0x00, 7, descriptorValue(), d.LanguageId, static_cast<uint16_t>(length)}; break;
    case 13: case 14: case 15:
      s = {static_cast<uint8_t>(f - 13), 3, feature.FeatureSelector, feature.Index, 0};
      break;
    case 16: case 17: case 18:
      s = {static_cast<uint8_t>(f - 16), 1, feature.FeatureSelector, feature.Index, 0};
      break;
    case 19: case 20: case 21:
      s = {static_cast<uint8_t>(0x80 | (f - 19)), 0, 0, urb->UrbControlGetStatusRequest.Index, static_cast<uint16_t>(length)};
      break;
    case 23: case 24: case 25:
      s = {static_cast<uint8_t>(0x40 | (f - 23) | dir), vc.Request, vc.Value, vc.Index, static_cast<uint16_t>(length)};
      break;
    case 26: case 27: case 28:
      s = {static_cast<uint8_t>(0x20 | (f - 26) | dir), vc.Request, vc.Value, vc.Index, static_cast<uint16_t>(length)};
      break;
    case 31: s = {static_cast<uint8_t>(0x23 | dir), vc.Request, vc.Value, vc.Index, static_cast<uint16_t>(length)}; break;
    case 32: s = {static_cast<uint8_t>(0x43 | dir), vc.Request, vc.Value, vc.Index, static_cast<uint16_t>(length)}; break;
    case 33: s = {0x83, 0, 0, urb->UrbControlGetStatusRequest.Index, static_cast<uint16_t>(length)}; break;
    case 34: s = {0x03, 1, feature.FeatureSelector, feature.Index, 0}; break;
    case 35: s = {0x03, 3, feature.FeatureSelector, feature.Index, 0}; break;
    case 36: s = {0x82, 6, static_cast<uint16_t>(0x0500 | d.Index), d.LanguageId, static_cast<uint16_t>(length)}; break;
    case 37: s = {0x02, 7, static_cast<uint16_t>(0x0500 | d.Index), d.LanguageId, static_cast<uint16_t>(length)}; break;
    case 38: s = {0x80, 8, 0, 0, 1}; break;
    case 39: s = {0x81, 10, 0, urb->UrbControlGetInterfaceRequest.Interface, 1}; break;
    case 40:
      s = {0x81, 6, static_cast<uint16_t>(d.DescriptorType << 8 | d.Index), d.LanguageId, static_cast<uint16_t>(length)};
      break;
    default:
      TRACE_MASK(0x1, "URB_FUNCTION_DEFAULT\n");
      break;
  }
  RFC_HEADER h{};
  zarnet::SetSetup(h, s);
  std::memcpy(setup, h.SetupPacket, 8);
}

// Whether the request sends data with it.
bool IsDataAccompanying(PURB urb, PIPE* pipe) {
  USHORT f = urb->UrbHeader.Function;
  URB_TRANSFER_TAIL* t = TailOf(urb);
  if (f == 8 || (f >= 23 && f <= 28) || f == 31 || f == 32) return !(t->TransferFlags & USBD_TRANSFER_DIRECTION_IN);
  if (f == 9 || f == 10) return !(EndpointAddress(pipe) & 0x80);
  return f == 12 || f == 37 || f == 41;
}

void FrameRFCPacket(RFC_HEADER& h, PDO_DEVICE_DATA* pdo, PURB urb, PIPE* pipe, ULONG packets) {
  USHORT f = urb->UrbHeader.Function;
  h = {};
  switch (f) {
    case 9: h.Command = PipeType(pipe) == 2 ? zarnet::RFC_CMD_BULK : zarnet::RFC_CMD_INTERRUPT; break;
    case 10: h.Command = zarnet::RFC_CMD_ISOCH; break;
    case 30: h.Command = zarnet::RFC_CMD_SYNC_RESET_PIPE; break;
    default: h.Command = zarnet::RFC_CMD_CONTROL; break;
  }
  h.PortNum = pdo->PortNum;
  h.Interface = pipe->InterfaceNumber;
  h.SeqNo = pipe->SeqNo++;
  if (UsesEndpointPipe(f)) h.EndPoint = EndpointAddress(pipe);
  URB_TRANSFER_TAIL* t = TailOf(urb);
  bool in = EndpointAddress(pipe) & 0x80;
  if (f == 8 || (f >= 23 && f <= 28) || f == 31 || f == 32) h.TransferFlags = t->TransferFlags;
  if (f == 9) h.TransferFlags = t->TransferFlags | (in ? USBD_TRANSFER_DIRECTION_IN : 0);
  if (f == 10) h.TransferFlags = t->TransferFlags | (in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0);
  if (t) h.TransferLength = t->TransferBufferLength;
  if (f == 10) {
    h.StartFrame = urb->UrbIsochronousTransfer.StartFrame;
    h.NumberOfPackets = packets;
  }
  if ((f == 9 && PipeType(pipe) == 3) || f == 10) h.Interval = EndpointOf(pipe)[6];
  if (f != 9 && f != 10 && f != 30) PrepareSetupPacket(urb, h.SetupPacket);
  if (f == 30) zarnet::SetSetup(h, {0x02, 1, 0, EndpointAddress(pipe), 0});
  ULONG out = 0;
  if (IsDataAccompanying(urb, pipe) && t) {
    TRACE_MASK(0x1, "FrameRFCPacket OUT\n");
    out = t->TransferBufferLength;
  }
  h.CommandLength = zarnet::RequestCommandLength(h.Command, out, packets);
}

// ---- Submission --------------------------------------------------------------------------------------

// Completes the request here and now with `status`, a success as well as a failure; `status` again.
NTSTATUS CompleteAtOnce(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

void CancelClientRequest(PDEVICE_OBJECT, PIRP irp);

// Builds the set-interface requests that follow a select configuration, one per interface entry.
NTSTATUS HandleSelectIntfCommandsLocally(PDO_DEVICE_DATA* pdo, PURB urb, const RFC_HEADER& select) {
  PIPE* pipe = pdo->Fbk->DefaultPipe;
  auto* base = reinterpret_cast<PUCHAR>(urb);
  ULONG at = offsetof(URB_SELECT_CONFIGURATION, Interface);
  while (at + offsetof(USBD_INTERFACE_INFORMATION, InterfaceHandle) <= urb->UrbHeader.Length) {
    auto* entry = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(base + at);
    if (entry->Length == 0 || entry->Length > urb->UrbHeader.Length - at) break;
    IRP_CONTEXT* c = nullptr;
    if (!NT_SUCCESS(AllocateIRPCONTEXT(pdo, &c))) return STATUS_INSUFFICIENT_RESOURCES;
    c->Local = 1;
    c->Pipe = pipe;
    RFC_HEADER& h = HeaderOf(c);
    h = {};
    h.CommandLength = RFC_HEADER_SIZE;
    h.Command = zarnet::RFC_CMD_CONTROL;
    h.PortNum = select.PortNum;
    h.Interface = select.Interface;
    h.EndPoint = select.EndPoint;
    h.SeqNo = pipe->SeqNo++;
    zarnet::SetSetup(h, {0x01, 11, entry->AlternateSetting, entry->InterfaceNumber, 0});
    QAdd(pipe, c);
    at += entry->Length;
  }
  return STATUS_SUCCESS;
}

void ResetConnection(PDO_DEVICE_DATA* pdo, PURB urb) {
  urb->UrbHeader.Status = USBD_STATUS_INSUFFICIENT_RESOURCES;
  if (pdo->SockContext) TdiNetwork_CloseSocket(pdo->SockContext);
  TRACE_MASK(0x20000, "RESET Done!!:  port: %d\n", pdo->PortNum);
}

// A URB on its way through its request handler: from the handler's entry, under the child's lock, to its
// completion or its place in its pipe's queue.
struct Submission {
  PDO_DEVICE_DATA* pdo;
  PIRP irp;
  PURB urb;
  const char* handler;  // its name, as traced
  KIRQL irql;           // to give back with the lock
  PIPE* pipe = nullptr;
  ULONG packets = 0;  // of an isochronous request
  USHORT function() const { return urb->UrbHeader.Function; }
};

// Traces the handler's end with `status`; `status` again.
NTSTATUS Leave(const Submission& s, NTSTATUS status) {
  TRACE_MASK(0x1, "%s<==status %x\n", s.handler, status);
  return status;
}

// Lets the lock go and completes the request at once with the failure `status` (the handler's end).
NTSTATUS Refuse(const Submission& s, NTSTATUS status) {
  KeReleaseSpinLock(&s.pdo->Lock, s.irql);
  return CompleteAtOnce(s.irp, Leave(s, status));
}
// The same with the URB's own status.
NTSTATUS Refuse(const Submission& s, NTSTATUS status, USBD_STATUS urbStatus) {
  s.urb->UrbHeader.Status = urbStatus;
  return Refuse(s, status);
}

// Lets the lock go, resets the connection, which fails every request in flight, and completes this one at
// once with STATUS_INVALID_PARAMETER (its URB's status insufficient resources).
NTSTATUS RefuseAndResetConnection(const Submission& s) {
  KeReleaseSpinLock(&s.pdo->Lock, s.irql);
  Leave(s, STATUS_INSUFFICIENT_RESOURCES);
  ResetConnection(s.pdo, s.urb);
  return CompleteAtOnce(s.irp, STATUS_INVALID_PARAMETER);
}

// A request of a child that is not (or no longer) connected: completed at once with STATUS_UNSUCCESSFUL.
NTSTATUS RefuseNotConnected(PIRP irp, PURB urb) {
  TRACE_MASK(0x20000, "HandleSubmitUrb==> Device Not Present/Started!!\n");
  urb->UrbHeader.Status = MakeNtStatus(0xC0000004);
  return CompleteAtOnce(irp, STATUS_UNSUCCESSFUL);
}

// The current frame number is answered here (0: nothing counts frames): completed at once with success.
NTSTATUS AnswerCurrentFrame(PIRP irp, PURB urb) {
  TRACE_MASK(0x1, "IsUrbCompleteLocally\n");
  urb->UrbGetCurrentFrameNumber.FrameNumber = 0;
  urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
  return CompleteAtOnce(irp, STATUS_SUCCESS);
}

// Fails what the pipe has queued, unlinks what the server has and waits the abort's delay (without the
// lock); completed at once with success.
NTSTATUS AbortPipe(const Submission& s) {
  KeReleaseSpinLock(&s.pdo->Lock, s.irql);
  LIST_ENTRY done;
  InitializeListHead(&done);
  KIRQL irql;
  KeAcquireSpinLock(&s.pdo->Lock, &irql);
  FailQueued(s.pdo, s.pipe, true, &done);
  DoSendIrp(PathOf(s.pdo), irql);  // the unlinks
  CompleteAll(&done);
  if (uint32_t ms = gAbortDelayMs.load()) {
    LARGE_INTEGER delay;
    delay.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
  }
  Leave(s, STATUS_SUCCESS);
  TRACE_MASK(0x1, "IsUrbCompleteLocally\n");
  s.urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
  return CompleteAtOnce(s.irp, STATUS_SUCCESS);
}

// Why a transfer cannot be framed as it is (its packets counted into s.packets on the way), or kFits.
enum class Unfit { kFits, kPackets, kNoBuffer, kOverMaximum, kOverSendBuffer };
Unfit CheckTransfer(Submission& s) {
  const USHORT f = s.function();
  URB_TRANSFER_TAIL* t = TailOf(s.urb);
  if (f == 10) {
    s.packets = s.urb->UrbIsochronousTransfer.NumberOfPackets;
    if (s.packets < 1 || s.packets > kIsoPacketsMax ||
        s.urb->UrbHeader.Length < offsetof(URB_ISOCH_TRANSFER, IsoPacket) + s.packets * sizeof(USBD_ISO_PACKET_DESCRIPTOR))
      return Unfit::kPackets;
  }
  const bool out = IsDataAccompanying(s.urb, s.pipe);
  const ULONG outBytes = out && t ? t->TransferBufferLength : 0;
  if (out && t && t->TransferBufferLength && !BufferOf(s.urb)) return Unfit::kNoBuffer;
  // A bulk or isochronous OUT above what one request may carry resets the connection.
  if (((f == 9 && PipeType(s.pipe) == 2) || f == 10) && out && outBytes > MAX_DATA_SIZE) return Unfit::kOverMaximum;
  // One send carries whole requests: one the buffer cannot hold would never leave.
  if (RFC_HEADER_SIZE + static_cast<uint64_t>(outBytes) + s.packets * zarnet::RFC_ISO_DESC_SIZE > s.pdo->SendBufferCapacity)
    return Unfit::kOverSendBuffer;
  return Unfit::kFits;
}

// The packet descriptors an isochronous request sends, in an ISOPKT record given to the context; false
// when the packets' offsets do not fit the transfer (the record then given back).
bool DescribePackets(const Submission& s, IRP_CONTEXT* c, ISOPKT* pkt) {
  zarnet::RFC_ISO_DESC descs[kIsoPacketsMax];
  for (ULONG i = 0; i < s.packets; ++i)
    descs[i] = {s.urb->UrbIsochronousTransfer.IsoPacket[i].Offset, 0, 0, static_cast<int32_t>(zarnet::kIsoRequestStatus)};
  if (!zarnet::SetIsoPacketLengths(std::span(descs, s.packets), TailOf(s.urb)->TransferBufferLength)) {
    ReleaseISOPKT(s.pdo, pkt);
    return false;
  }
  for (ULONG i = 0; i < s.packets; ++i) zarnet::EncodeIsoDesc(descs[i], pkt->Desc + i * zarnet::RFC_ISO_DESC_SIZE);
  pkt->DescLength = s.packets * zarnet::RFC_ISO_DESC_SIZE;
  c->IsoPkt = pkt;
  return true;
}

// Queues the framed request on its pipe and sends what can go (the lock given back): completed later by
// its answer, its cancel or the connection's end, so STATUS_PENDING; a request cancelled before its cancel
// routine was in place is completed at once with STATUS_CANCELLED.
NTSTATUS QueueAndSend(const Submission& s, IRP_CONTEXT* c) {
  PIPE* pipe = s.pipe;
  const USHORT f = s.function();
  c->Irp = s.irp;
  c->Pipe = pipe;
  c->Local = 0;
  c->CompletionState = 0;
  s.urb->UrbHeader.Status = USBD_STATUS_PENDING;
  s.irp->IoStatus.Status = STATUS_PENDING;
  s.irp->Tail.Overlay.DriverContext[0] = c;
  FrameRFCPacket(HeaderOf(c), s.pdo, s.urb, pipe, s.packets);
  if (f == 30) TRACE_MASK(0x8000, "HandleResetPipeRequest : On Pipe:%x, Port=%d\n", pipe->PipeNumber, s.pdo->PortNum);
  Leave(s, STATUS_SUCCESS);
  // WriteFBK: queue, then send unless a send is under way or the pipe is holding isochronous requests.
  IoMarkIrpPending(s.irp);
  QAdd(pipe, c);
  if (f == 0) HandleSelectIntfCommandsLocally(s.pdo, s.urb, HeaderOf(c));
  IoSetCancelRoutine(s.irp, CancelClientRequest);
  if (__atomic_load_n(&s.irp->Cancel, __ATOMIC_SEQ_CST) && IoSetCancelRoutine(s.irp, nullptr)) {
    // Cancelled before the routine was in place: nobody else will complete it.
    QRemove(pipe, c);
    s.irp->Tail.Overlay.DriverContext[0] = nullptr;
    ReleaseContext(s.pdo, c);
    KeReleaseSpinLock(&s.pdo->Lock, s.irql);
    s.urb->UrbHeader.Status = USBD_STATUS_CANCELED;
    CompleteAtOnce(s.irp, STATUS_CANCELLED);
    return STATUS_PENDING;  // marked pending above
  }
  if (f == 10 && pipe->TimerSet) {
    TRACE_MASK(0x2000, "DoIsochProcess : Timer Set\n");
  } else if (f == 10 && pipe->Accumulate) {
    pipe->TimerSet = 1;
    LARGE_INTEGER due;
    due.QuadPart = pipe->DueTime;
    if (KeSetTimer(&pipe->IsoTimer, due, &pipe->IsoDpc)) TRACE_MASK(0x2000, "KeSetTimerEx Already in Timer Queue\n");
  }
  DoSendIrp(PathOf(s.pdo), s.irql);
  return STATUS_PENDING;
}

// A transfer or a control request for the server: checked, given a context (and its packets' record),
// then framed and queued; a refused one is completed at once with its failure.
NTSTATUS SubmitToServer(Submission& s) {
  switch (CheckTransfer(s)) {
    case Unfit::kFits: break;
    case Unfit::kPackets: return Refuse(s, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    case Unfit::kNoBuffer: return Refuse(s, STATUS_INVALID_PARAMETER);
    case Unfit::kOverMaximum:
      TRACE_MASK(0x20000, s.function() == 10 ? "HandleIsochRequest: DataLen>MAX_DATA_SIZE\n"
                                             : "HandleBulkOrInterruptRequest: DataLen>MAX_DATA_SIZE\n");
      return RefuseAndResetConnection(s);
    case Unfit::kOverSendBuffer: return Refuse(s, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
  }
  IRP_CONTEXT* c = nullptr;
  if (!NT_SUCCESS(AllocateIRPCONTEXT(s.pdo, &c))) return RefuseAndResetConnection(s);
  if (s.function() == 10) {
    ISOPKT* pkt = GetISOPKT(s.pdo);
    if (!pkt) {
      ReleaseContext(s.pdo, c);
      TRACE_MASK(0x20000, "HandleIsochRequest >> GetISOPKT failed!!\n");
      return Refuse(s, STATUS_UNSUCCESSFUL);
    }
    if (!DescribePackets(s, c, pkt)) {
      ReleaseContext(s.pdo, c);
      return Refuse(s, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
  }
  return QueueAndSend(s, c);
}

// The handler's part of every request that goes through a pipe: under the child's lock, the pipe the URB
// names (or the default pipe), then the abort or the request for the server.
NTSTATUS HandleOnPipe(PDO_DEVICE_DATA* pdo, PIRP irp, PURB urb) {
  Submission s{pdo, irp, urb, HandlerName(urb->UrbHeader.Function), PASSIVE_LEVEL};
  KeAcquireSpinLock(&pdo->Lock, &s.irql);
  // The checks before ran without the lock: the connection may have ended since, its requests failed.
  if (PathOf(pdo)->ended) {
    KeReleaseSpinLock(&pdo->Lock, s.irql);
    return RefuseNotConnected(irp, urb);
  }
  TRACE_MASK(0x1, "%s==>\n", s.handler);
  const USHORT f = s.function();
  s.pipe = pdo->Fbk->DefaultPipe;
  if (UsesEndpointPipe(f)) {
    // A handle the child never gave out, or one whose interface was released, names no pipe.
    PVOID handle = urb->UrbPipeRequest.PipeHandle;
    s.pipe = handle && IsKnownPipe(pdo, handle) && EndpointOf(static_cast<PIPE*>(handle)) ? static_cast<PIPE*>(handle) : nullptr;
  }
  if (!s.pipe || (f == 10 && PipeType(s.pipe) != 1)) {
    if (!s.pipe) TRACE_MASK(0x20000, "%s: pPipe==NULL\n", s.handler);
    return Refuse(s, STATUS_UNSUCCESSFUL, USBD_STATUS_INVALID_PIPE_HANDLE);
  }
  return f == 2 ? AbortPipe(s) : SubmitToServer(s);
}

// A URB from the child's client: checked, then answered here (the current frame), refused, or handled on
// its pipe.
NTSTATUS HandleSubmitUrb(PDO_DEVICE_DATA* pdo, PIRP irp) {
  PURB urb = UrbOf(irp);
  SOCK_CONTEXT* sock = pdo->SockContext;
  if (!urb) return CompleteAtOnce(irp, STATUS_INVALID_PARAMETER);
  if (!PathOf(pdo) || !pdo->Present || pdo->Common.DevicePnPState != Started || !sock || sock->ConnState != ConnConnected ||
      !(pdo->PortStatus & 2))
    return RefuseNotConnected(irp, urb);
  USHORT f = urb->UrbHeader.Function;
  TRACE_MASK(0x40, "URB Function %x\n", f);
  TRACE_MASK(0x1, "CheckURB\n");
  if (ULONG need = MinimumLength(f); urb->UrbHeader.Length < need) {
    TRACE_MASK(0x20000, "!!! Hdr.Length is wrong! (is: %d, should be at least: %d)\n", urb->UrbHeader.Length, need);
    return CompleteAtOnce(irp, STATUS_UNSUCCESSFUL);
  }
  if (f == 7) return AnswerCurrentFrame(irp, urb);
  if (!UsesEndpointPipe(f) && !UsesDefaultPipe(f)) {
    TRACE_MASK(0x20000, "HandleUrb %x\n", f);
    TRACE_MASK(0x20000, "Unknown Command\n");
    return CompleteAtOnce(irp, STATUS_NOT_IMPLEMENTED);
  }
  return HandleOnPipe(pdo, irp, urb);
}

void CancelClientRequest(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  PDO_DEVICE_DATA* pdo = PdoData(device);
  Path* path = PathOf(pdo);
  KIRQL irql;
  KeAcquireSpinLock(&pdo->Lock, &irql);
  auto* c = static_cast<IRP_CONTEXT*>(irp->Tail.Overlay.DriverContext[0]);
  if (!c) {
    // The response path finished the request after this cancel took the IRP: completing it is left here.
    KeReleaseSpinLock(&pdo->Lock, irql);
    TRACE_MASK(0x20000, "pIrpContext==NULL\n");
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return;
  }
  if (c->Irp != irp || !c->Pipe) {
    KeReleaseSpinLock(&pdo->Lock, irql);
    TRACE_MASK(0x20000, c->Irp != irp ? "pIrpContext->pIrp != Irp\n" : "pIrpContext->pPipe==NULL\n");
    return;
  }
  if (__atomic_exchange_n(&c->CompletionState, 1, __ATOMIC_SEQ_CST) != 0) {
    KeReleaseSpinLock(&pdo->Lock, irql);
    return;  // the response path owns it
  }
  PIPE* pipe = c->Pipe;
  TRACE_MASK(0x1, "CancelClientRequest ==> pIrpContext=%p, nPipe=%x, nSeq=%d, Port=%d\n", static_cast<void*>(c),
             pipe->PipeNumber, HeaderOf(c).SeqNo, pdo->PortNum);
  QRemove(pipe, c);
  if (path && path->recvCtx == c) path->recvCtx = nullptr;  // the rest of its payload is skipped
  const RFC_HEADER cancelled = HeaderOf(c);
  irp->Tail.Overlay.DriverContext[0] = nullptr;
  // Back to the pool before the unlink takes one: a full pool still unlinks.
  ReleaseContext(pdo, c);
  QueueUnlink(pdo, pipe, cancelled);
  if (PURB urb = UrbOf(irp)) urb->UrbHeader.Status = USBD_STATUS_CANCELED;
  irp->IoStatus.Status = STATUS_CANCELLED;
  irp->IoStatus.Information = 0;
  if (path) DoSendIrp(path, irql);  // the unlink, and whatever waited behind the cancelled request
  else KeReleaseSpinLock(&pdo->Lock, irql);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

}  // namespace

void SetAbortPipeDelay(uint32_t milliseconds) { gAbortDelayMs = milliseconds; }

NTSTATUS Bus_InternalCtl(PDEVICE_OBJECT device, PIRP irp) {
  PDO_DEVICE_DATA* pdo = PdoData(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (ULONG code = stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
      TRACE_MASK(0x1, "IOCTL_INTERNAL_USB_SUBMIT_URB\n");
      return HandleSubmitUrb(pdo, irp);
    case IOCTL_INTERNAL_USB_RESET_PORT:
    case IOCTL_INTERNAL_USB_ENABLE_PORT:
    case IOCTL_INTERNAL_USB_CYCLE_PORT:
      TRACE_MASK(0x1, code == IOCTL_INTERNAL_USB_RESET_PORT    ? "IOCTL_INTERNAL_USB_RESET_PORT\n"
                      : code == IOCTL_INTERNAL_USB_ENABLE_PORT ? "IOCTL_INTERNAL_USB_ENABLE_PORT\n"
                                                               : "IOCTL_INTERNAL_USB_CYCLE_PORT\n");
      pdo->PortStatus |= 1;
      return CompleteAtOnce(irp, STATUS_SUCCESS);
    case IOCTL_INTERNAL_USB_GET_PORT_STATUS:
      TRACE_MASK(0x1, "IOCTL_INTERNAL_USB_GET_PORT_STATUS\n");
      if (auto* out = static_cast<ULONG*>(stack->Parameters.Others.Argument1)) *out = pdo->PortStatus;
      return CompleteAtOnce(irp, STATUS_SUCCESS);
    case IOCTL_INTERNAL_USB_GET_BUS_INFO:
      TRACE_MASK(0x1, "HandleGetBusInfo\n");
      if (auto* out = static_cast<ULONG*>(stack->Parameters.Others.Argument1)) out[1] = out[2] = 100;
      return CompleteAtOnce(irp, STATUS_SUCCESS);
    case IOCTL_INTERNAL_USB_GET_ROOTHUB_PDO:
      TRACE_MASK(0x1, "IOCTL_INTERNAL_USB_GET_ROOTHUB_PDO\n");
      return CompleteAtOnce(irp, STATUS_SUCCESS);
    case IOCTL_INTERNAL_USB_GET_HUB_COUNT:
      TRACE_MASK(0x1, "IOCTL_INTERNAL_USB_GET_HUB_COUNT\n");
      return CompleteAtOnce(irp, STATUS_SUCCESS);
    case IOCTL_INTERNAL_USB_GET_HUB_NAME:
      TRACE_MASK(0x1, "HandleGetHubName\n");
      return CompleteAtOnce(irp, STATUS_SUCCESS);
    case IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION:
      TRACE_MASK(0x1, "HandleIdleNotification\n");
      return CompleteAtOnce(irp, STATUS_SUCCESS);
    default: {
      TRACE_MASK(0x20000, "UnKnown IOCTL\n");
      NTSTATUS status = irp->IoStatus.Status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
  }
}

}  // namespace pelkobus
