// The response path: the byte stream from the server is framed by the shared decoder, each response is
// matched to the oldest sent request of the pipe its endpoint names, its data bounded by that request,
// and the request completed.
#include "usb_path.h"

namespace pelkobus::urb {
namespace {

PIPE* PipeForEndpoint(PDO_DEVICE_DATA* pdo, uint32_t endpoint) {
  if (endpoint == 0) return pdo->Fbk->DefaultPipe;
  PIPE* found = nullptr;
  ForEachPipe(pdo, [&](PIPE* p) {
    if (!found && p->PipeNumber != 0 && EndpointOf(p) && EndpointAddress(p) == endpoint) found = p;
  });
  return found;
}

// What looks wrong in a response header is only told: the framing itself is the decoder's.
void TraceHeaderChecks(const RFC_RESPONSE_HEADER& resp) {
  if (resp.CommandLength < RFC_HEADER_SIZE) TRACE_MASK(0x20000, "Invalid Response, Command Length = %d\n", resp.CommandLength);
  if (resp.Command < 139 || resp.Command > 151) TRACE_MASK(0x20000, "Invalid Response, Command = %d\n", resp.Command);
  if (resp.PortNum == 0) TRACE_MASK(0x20000, "Invalid Response, Port = %d\n", resp.PortNum);
}

// The handler a completed response goes to, by what it tells; the statuses are set by the caller.
void TraceResponseHandler(const RFC_RESPONSE_HEADER& resp, USHORT f) {
  switch (resp.Command - zarnet::kResponseCommandOffset) {
    case zarnet::RFC_CMD_CONTROL:
      if (f == 1 && resp.Status != 0)
        TRACE_MASK(0x10000, "HandleSelectInterfaceResponse >> pIp->ret.status != STATUS_SUCCESS\n");
      if (!(f <= 1 || (f >= 11 && f <= 21) || (f >= 23 && f <= 28) || (f >= 31 && f <= 41)))
        TRACE_MASK(0x1, "Default ControlTransfer Response\n");  // a control transfer of the client's own
      break;
    case zarnet::RFC_CMD_BULK:
    case zarnet::RFC_CMD_INTERRUPT:
    case zarnet::RFC_CMD_ISOCH:
      break;
    case zarnet::RFC_CMD_CURRENT_FRAME:
      // Only told: the frame is answered at submission, so the request this answers never asked for it
      // and its URB has no frame number to take.
      TRACE_MASK(0x1, "Current Frame Number %x\n", resp.StartFrame);
      break;
    default:
      TRACE_MASK(0x1, "HandleResponse UnKnown Response\n");
  }
}

// The last packet of an isochronous answer that failed, told when the answer as a whole succeeded.
void TraceIsoPacketStatus(PURB urb) {
  if (!TRACE_MASK_ON(0x2000)) return;
  auto& iso = urb->UrbIsochronousTransfer;
  USBD_STATUS last = 0;
  for (ULONG i = 0; i < iso.NumberOfPackets; ++i)
    if (iso.IsoPacket[i].Status != 0) last = iso.IsoPacket[i].Status;
  if (last != 0) DbgPrint("return packet status %x\n", last);
}

}  // namespace

void Path::OnHeader(const uint8_t* raw, const zarnet::UsbFrame&) {
  resp = zarnet::DecodeResponseHeader(raw);
  recvCtx = nullptr;
  overrun = false;
  stored = 0;
  TraceHeaderChecks(resp);
  if (resp.Command == zarnet::RFC_CMD_UNLINK + zarnet::kResponseCommandOffset) {
    TRACE_MASK(0x20000, "IsValidResponse: Dropping UnlinkRsp-SeqNo=%d, pipe=%x\n", resp.SeqNo, resp.EndPoint);
    TRACE_MASK(0x20000, "ValidateResponse Failed.\n");
    return;
  }
  PIPE* pipe = PipeForEndpoint(pdo, resp.EndPoint);
  if (!pipe) {
    TRACE_MASK(0x20000,
               "AdjustRECVFBK ERROR. No Pipe., Recv Pipe: %d, command_length:%d, command:%d, portnum:%d, infnum:%d, "
               "seqnum:%d!! \n",
               resp.EndPoint, resp.CommandLength, resp.Command, resp.PortNum, resp.Interface, resp.SeqNo);
    TRACE_MASK(0x20000, "RecvRECVPOOL: CallbackRECVHDRFBK Failed.\n");
    // Skipped with its payload, the connection kept: a late answer for a pipe that a new alternate
    // setting has just released must not cost the device.
    return;
  }
  if (IsListEmpty(&pipe->RequestQueue)) {
    TRACE_MASK(0x20000, "IsValidResponse: ForwardIrpList Empty on Pipe: %x,Intf: %x\n", pipe->PipeNumber,
               pipe->InterfaceNumber);
    TRACE_MASK(0x20000, "ValidateResponse Failed.\n");
    return;
  }
  IRP_CONTEXT* c = ContextOfLink(pipe->RequestQueue.Flink);
  if (resp.PortNum != HeaderOf(c).PortNum)
    TRACE_MASK(0x20000, "Invalid Response, Port Number Mismatch: Exp. Port = %d, Rec. Port = %d \n", HeaderOf(c).PortNum,
               resp.PortNum);
  if (!IsSent(pipe, c) || HeaderOf(c).SeqNo != resp.SeqNo) {
    TRACE_MASK(0x20000, "IsValidResponse: On Pipe: %x, Port: %d, SequenceNo Mismatch. Exp Seq=%d, Recv Seq=%d\n",
               pipe->PipeNumber, pdo->PortNum, HeaderOf(c).SeqNo, resp.SeqNo);
    TRACE_MASK(0x20000, "ValidateResponse Failed.\n");
    return;
  }
  recvCtx = c;
  PURB urb = UrbOf(c);
  URB_TRANSFER_TAIL* t = urb ? TailOf(urb) : nullptr;
  bool isoOut = urb && urb->UrbHeader.Function == 10 && !(EndpointAddress(pipe) & 0x80);
  if (urb && urb->UrbHeader.Function == 10 && !isoOut && resp.CommandLength != RFC_HEADER_SIZE && resp.ActualLength == 0)
    TRACE_MASK(0x2000, "ZeroLen ISOCH-IN RSP:Port:%d\n", pdo->PortNum);
  if (t && !isoOut && resp.CommandLength != RFC_HEADER_SIZE) t->TransferBufferLength = 0;
  if (t && urb->UrbHeader.Function == 9 && (EndpointAddress(pipe) & 0x80) && resp.ActualLength == 0) t->TransferBufferLength = 0;
  if (t && urb->UrbHeader.Function == 10 && !isoOut) t->TransferBufferLength = 0;
}

void Path::OnData(std::span<const uint8_t> piece, uint32_t offset) {
  if (!recvCtx) return;
  PURB urb = UrbOf(recvCtx);
  PUCHAR buffer = BufferOf(urb);
  if (!buffer && offset == 0) TRACE_MASK(0x20000, "RecvRECVPOOL: pDataBuf==NULL\n");
  // Bounded by what the request asked for: the rest is discarded and the request fails. A request that
  // wrote has nothing to read back: its buffer holds the caller's data, which stay as they are.
  ULONG capacity = buffer && ReadsData(HeaderOf(recvCtx)) ? HeaderOf(recvCtx).TransferLength : 0;
  ULONG take = offset >= capacity ? 0 : static_cast<ULONG>(std::min<size_t>(piece.size(), capacity - offset));
  if (take < piece.size()) overrun = true;
  if (!take) return;
  RtlCopyMemory(buffer + offset, piece.data(), take);
  if (offset + take > stored) stored = offset + take;
  URB_TRANSFER_TAIL* t = TailOf(urb);
  if (urb->UrbHeader.Function == 10) {
    if (offset + take > t->TransferBufferLength) t->TransferBufferLength = offset + take;
  } else {
    t->TransferBufferLength += take;
  }
}

void Path::OnIsoDesc(const zarnet::RFC_ISO_DESC& desc, uint32_t index) {
  if (!recvCtx) return;
  PURB urb = UrbOf(recvCtx);
  if (!urb || urb->UrbHeader.Function != 10 || !recvCtx->IsoPkt || index >= HeaderOf(recvCtx).NumberOfPackets) {
    if (index == 0) TRACE_MASK(0x20000, "RecvRECVPOOL: pDataBuf2==NULL\n");
    overrun = true;
    return;
  }
  // A packet never reports more than the room the request gave it: the caller reads that much at its offset.
  const ULONG room = zarnet::DecodeIsoDesc(recvCtx->IsoPkt->Desc + index * zarnet::RFC_ISO_DESC_SIZE).Length;
  auto& packet = urb->UrbIsochronousTransfer.IsoPacket[index];
  packet.Length = std::min<ULONG>(desc.ActualLength, room);
  packet.Status = desc.Status;
  if (desc.ActualLength > room) {
    TRACE_MASK(0x20000, "RecvRECVPOOL: packet %d ActualLength %d > %d\n", index, desc.ActualLength, room);
    packet.Status = USBD_STATUS_BUFFER_OVERRUN;
    overrun = true;
  }
}

void Path::OnMessageEnd() {
  IRP_CONTEXT* c = recvCtx;
  recvCtx = nullptr;
  if (!c) return;
  PIPE* pipe = c->Pipe;
  QRemove(pipe, c);
  if (c->Local) {
    ReleaseContext(pdo, c);
    return;
  }
  if (__atomic_exchange_n(&c->CompletionState, 1, __ATOMIC_SEQ_CST) != 0) return;  // the cancel routine has it
  PIRP irp = c->Irp;
  bool cancelling = !IoSetCancelRoutine(irp, nullptr);  // then the cancel routine completes it
  irp->Tail.Overlay.DriverContext[0] = nullptr;
  PURB urb = UrbOf(irp);
  LIST_ENTRY done;
  InitializeListHead(&done);
  TRACE_MASK(0x1, "HandleResponse\n");
  NTSTATUS irpStatus = resp.Status == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  USBD_STATUS urbStatus = resp.Status == 0 ? USBD_STATUS_SUCCESS : USBD_STATUS_REQUEST_FAILED;
  if (resp.Status == zarnet::kWireStatusDeviceGone) pdo->PortStatus &= ~2;
  USHORT f = urb->UrbHeader.Function;
  TraceResponseHandler(resp, f);
  if (f == 10 && resp.Status != 0) TRACE_MASK(0x10000, "return packet error: Status = %x\n", resp.Status);
  if (resp.Status == 0 && f == 10) {
    auto& iso = urb->UrbIsochronousTransfer;
    iso.ErrorCount = resp.ErrorCount;
    if (resp.ErrorCount != 0) TRACE_MASK(0x10000, "error_count Mismatch\n");
    if (resp.NumberOfPackets != iso.NumberOfPackets) TRACE_MASK(0x10000, "NumberOfPackets Mismatch\n");
    if (resp.ErrorCount != 0 || resp.NumberOfPackets != iso.NumberOfPackets) {
      iso.ErrorCount = resp.NumberOfPackets;
      irpStatus = STATUS_UNSUCCESSFUL;
      urbStatus = USBD_STATUS_ERROR;
    } else {
      TraceIsoPacketStatus(urb);
      pipe->Counters[0] += resp.NumberOfPackets;
      iso.StartFrame = pipe->Counters[0];
    }
  }
  if (resp.Status != 0) TRACE_MASK(0x20000, "Unknown Status\n");
  if (resp.Status == 0 && resp.Command == zarnet::RFC_CMD_CONTROL + zarnet::kResponseCommandOffset) {
    bool ok = true;
    if (f == 0) ok = HandleSelectConfigResponse(pdo, urb, &done);
    else if (f == 1) ok = HandleSelectInterfaceResponse(pdo, urb, &done);
    // Reads only (a set returns nothing), and only what was stored: after an overrun nothing is kept.
    else if ((f == 11 || f == 36 || f == 40) && !overrun) ok = NT_SUCCESS(CopyDESC(pdo, urb, stored));
    if (!ok) {
      irpStatus = STATUS_UNSUCCESSFUL;
      urbStatus = USBD_STATUS_ERROR;
    }
  }
  if (overrun) {
    irpStatus = STATUS_UNSUCCESSFUL;
    urbStatus = USBD_STATUS_BUFFER_OVERRUN;
  }
  urb->UrbHeader.Status = urbStatus;
  irp->IoStatus.Status = irpStatus;
  irp->IoStatus.Information = 0;
  if (f == 9)
    TRACE_MASK(0x1, "HandleBulkOrInterruptResponse<==status %x, on Pipe: %x, Port: %d, Seq: %d\n", irpStatus,
               pipe->PipeNumber, pdo->PortNum, resp.SeqNo);
  TRACE_MASK(0x400, "CompleteIRPCONTEXT IrpStat %x UrbStat %x\n", irpStatus, urbStatus);
  ReleaseContext(pdo, c);
  if (!cancelling) InsertTailList(&done, &irp->Tail.Overlay.ListEntry);
  // Completed with the lock released: the caller's completion routine may submit again at once.
  KeReleaseSpinLockFromDpcLevel(&pdo->Lock);
  CompleteAll(&done);
  // Unlinks for the pipes of a replaced interface wait for a send.
  KIRQL irql;
  KeAcquireSpinLock(&pdo->Lock, &irql);
  DoSendIrp(this, irql);
  KeAcquireSpinLockAtDpcLevel(&pdo->Lock);
}

void OnResponseBytes(PDO_DEVICE_DATA* pdo, const UCHAR* data, ULONG length) {
  Path* path = PathOf(pdo);
  if (!path || path->broken) return;
  if (!path->decoder.Feed(std::span(data, length), *path)) {
    // Out of frame: nothing after this point can be trusted.
    TraceHeaderChecks(zarnet::DecodeResponseHeader(path->decoder.header()));
    TRACE_MASK(0x20000, "RecvRECVPOOL: %s\n", path->decoder.error().c_str());
    path->broken = true;
    if (pdo->SockContext) KeSetEvent(&pdo->SockContext->kExitTdiRecvThread, IO_NO_INCREMENT, FALSE);
  } else if (path->decoder.inside_header()) {
    TRACE_MASK(0x200, "Partial Header\n");
  }
}

}  // namespace pelkobus::urb

namespace pelkobus {

void FeedResponseBytes(PDEVICE_OBJECT device, const uint8_t* data, size_t length) {
  while (device->DeviceObjectExtension && device->DeviceObjectExtension->AttachedTo)
    device = device->DeviceObjectExtension->AttachedTo;
  PDO_DEVICE_DATA* pdo = PdoData(device);
  KIRQL irql;
  KeAcquireSpinLock(&pdo->Lock, &irql);
  if (pdo->OnResponse) pdo->OnResponse(pdo, data, static_cast<ULONG>(length));
  KeReleaseSpinLock(&pdo->Lock, irql);
}

}  // namespace pelkobus
