// A driver reading a buffer of the calling process by the address a request carries, and the data of
// large requests through memory the handle shares with the host.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/shared_memory.h"
#include "winsys/devices/kernel_link.h"

#include "host_fixture.h"
#include "kernel_host/root_devices.h"
#include "wdk/kernel.h"
#include "wdk/irp_helpers.h"

namespace kernel_host_test {
namespace {

using tavrin::wdk::CompleteIrp;
using tavrin::wdk::PassIrpDown;

// {0F0F0F0F-1111-2222-3333-444444444444}
DEFINE_GUID(GUID_PROBE, 0x0F0F0F0F, 0x1111, 0x2222, 0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44);
constexpr DWORD IOCTL_PROBE_READ = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_READ_ACCESS);
// Held until the test lets it go, then copies its input into its output: buffered, and as they are.
constexpr DWORD IOCTL_PROBE_HOLD_COPY = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD IOCTL_PROBE_HOLD_COPY_IN_PLACE = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_NEITHER, FILE_ANY_ACCESS);
KEVENT g_held, g_go;

#pragma pack(push, 1)
struct ProbeRequest {
  uint64_t address;
  uint32_t length;
};
#pragma pack(pop)

struct ProbeExtension {
  PDEVICE_OBJECT lower;
  UNICODE_STRING link;
};

// Reads what the request points at, as a driver reads an identifier block through a record's address.
NTSTATUS ProbeIoctl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  if (code == IOCTL_PROBE_HOLD_COPY || code == IOCTL_PROBE_HOLD_COPY_IN_PLACE) {
    KeSetEvent(&g_held, IO_NO_INCREMENT, FALSE);
    KeWaitForSingleObject(&g_go, Executive, KernelMode, FALSE, nullptr);
    const ULONG length = std::min(stack->Parameters.DeviceIoControl.InputBufferLength, stack->Parameters.DeviceIoControl.OutputBufferLength);
    if (code == IOCTL_PROBE_HOLD_COPY)
      return CompleteIrp(irp, STATUS_SUCCESS, length);  // the system buffer holds the input already
    std::memcpy(irp->UserBuffer, stack->Parameters.DeviceIoControl.Type3InputBuffer, length);
    return CompleteIrp(irp, STATUS_SUCCESS, length);
  }
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(ProbeRequest)) return CompleteIrp(irp, STATUS_BUFFER_TOO_SMALL, 0);
  ProbeRequest request;
  std::memcpy(&request, irp->AssociatedIrp.SystemBuffer, sizeof request);
  if (request.length > stack->Parameters.DeviceIoControl.OutputBufferLength) return CompleteIrp(irp, STATUS_BUFFER_TOO_SMALL, 0);
  NTSTATUS status = tavrin::wdk::ReadRequestorMemory(request.address, irp->AssociatedIrp.SystemBuffer, request.length);
  return CompleteIrp(irp, status, NT_SUCCESS(status) ? request.length : 0);
}

NTSTATUS ProbePnp(PDEVICE_OBJECT device, PIRP irp) {
  auto* ext = static_cast<ProbeExtension*>(device->DeviceExtension);
  UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  if (minor == IRP_MN_START_DEVICE) return CompleteIrp(irp, IoSetDeviceInterfaceState(&ext->link, TRUE), 0);
  NTSTATUS status = PassIrpDown(ext->lower, irp);
  if (minor == IRP_MN_REMOVE_DEVICE) {
    IoSetDeviceInterfaceState(&ext->link, FALSE);
    RtlFreeUnicodeString(&ext->link);
    IoDetachDevice(ext->lower);
    IoDeleteDevice(device);
  }
  return status;
}

NTSTATUS ProbeCreateClose(PDEVICE_OBJECT, PIRP irp) { return CompleteIrp(irp, STATUS_SUCCESS, 0); }

NTSTATUS ProbeAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, sizeof(ProbeExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* ext = static_cast<ProbeExtension*>(device->DeviceExtension);
  IoRegisterDeviceInterface(pdo, &GUID_PROBE, nullptr, &ext->link);
  ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS ProbeEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_PNP] = ProbePnp;
  driver->MajorFunction[IRP_MJ_CREATE] = ProbeCreateClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = ProbeCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = ProbeCreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = ProbeIoctl;
  driver->DriverExtension->AddDevice = ProbeAddDevice;
  return STATUS_SUCCESS;
}

// A client that talks to the host by itself, with the probe open: its socket, or -1.
int OpenProbeByHand() {
  namespace link = tavrin::kernel_link;
  const int fd = link::Connect();
  if (fd < 0) return -1;
  link::Message type;
  std::vector<uint8_t> payload;
  if (!link::Send(fd, link::Message::Open, link::Writer().U32(GENERIC_READ).String(FirstInterfacePath(GUID_PROBE))) ||
      !link::Receive(fd, &type, &payload) || type != link::Message::Opened) {
    close(fd);
    return -1;
  }
  return fd;
}

// The host's answer to a request sent by hand: its status, information and the bytes it returned.
void ExpectDone(int fd, uint32_t status, uint64_t information, uint32_t returned) {
  namespace link = tavrin::kernel_link;
  link::Message type;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(link::Receive(fd, &type, &payload));
  ASSERT_EQ(type, link::Message::IoctlDone);
  link::Reader done(payload);
  EXPECT_EQ(done.U32(), status);
  EXPECT_EQ(done.U64(), information);
  EXPECT_EQ(done.U32(), returned);
}

TEST_F(KernelHostTest, DriverReadsTheCallersBufferByItsAddressAndBadAddressesFail) {
  tavrin::kernel_host::SaveRootDevices({"root\\probe"});
  tavrin::kernel_host::Options options;
  options.drivers.push_back({"root\\probe", "probe", ProbeEntry});
  StartHost(options);
  HANDLE probe = OpenFirstInterface(GUID_PROBE);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);

  const char16_t identifiers[] = u"USB\\Vid_5678&Pid_1234\0";  // lives in this process only
  ProbeRequest request{reinterpret_cast<uintptr_t>(identifiers), sizeof identifiers};
  char out[64] = {};
  Result read = Ioctl(probe, IOCTL_PROBE_READ, &request, sizeof request, out, sizeof out);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.bytes, sizeof identifiers);
  EXPECT_EQ(std::memcmp(out, identifiers, sizeof identifiers), 0);

  request = ProbeRequest{8, 16};  // nothing is mapped there
  Result bad = Ioctl(probe, IOCTL_PROBE_READ, &request, sizeof request, out, sizeof out);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, ERROR_NOACCESS);
  CloseHandle(probe);
}

TEST_F(KernelHostTest, LargeRequestsGoThroughSharedMemoryWhichTheHostTakesOnlySealedAndWholeAndAnswersInItsOwn) {
  tavrin::kernel_host::SaveRootDevices({"root\\probe"});
  tavrin::kernel_host::Options options;
  options.drivers.push_back({"root\\probe", "probe", ProbeEntry});
  StartHost(options);
  HANDLE probe = OpenFirstInterface(GUID_PROBE);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  // Answers of 40,000 and then 300,000 bytes (the memory grows), the driver reading this process meanwhile.
  for (size_t size : {size_t{40000}, size_t{300000}}) {
    std::vector<uint8_t> pattern(size);
    for (size_t i = 0; i < size; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + size);
    ProbeRequest request{reinterpret_cast<uintptr_t>(pattern.data()), static_cast<uint32_t>(size)};
    std::vector<uint8_t> out(size);
    Result read = Ioctl(probe, IOCTL_PROBE_READ, &request, sizeof request, out.data(), static_cast<DWORD>(out.size()));
    ASSERT_TRUE(read.ok) << size;
    EXPECT_EQ(read.bytes, size);
    EXPECT_TRUE(out == pattern) << size;
  }
  CloseHandle(probe);

  // What a client that talks to the host by itself can hand over.
  namespace link = tavrin::kernel_link;
  const int fd = OpenProbeByHand();
  ASSERT_GE(fd, 0);
  link::Message type;
  std::vector<uint8_t> payload;
  int hosts = -1;  // the host's memory, handed back with a taken offer
  auto offer = [&](int descriptor, uint64_t size) {
    EXPECT_TRUE(link::SendWithDescriptor(fd, link::Message::SharedBuffer, link::Writer().U64(size), descriptor));
    if (hosts >= 0) close(hosts);
    EXPECT_TRUE(link::ReceiveWithDescriptor(fd, &type, &payload, &hosts));
    EXPECT_EQ(type, link::Message::SharedBufferTaken);
    link::Reader reader(payload);
    return static_cast<int32_t>(reader.U32());
  };
  // Memory it could cut short under the host's mapping is refused, so is a size beyond what it holds.
  int unsealed = memfd_create("unsealed", MFD_CLOEXEC);
  ASSERT_GE(unsealed, 0);
  ASSERT_EQ(ftruncate(unsealed, 65536), 0);
  EXPECT_LT(offer(unsealed, 65536), 0);
  close(unsealed);
  auto sealed = tavrin::base::SharedMemory::Create(65536);
  ASSERT_NE(sealed, nullptr);
  EXPECT_LT(offer(sealed->descriptor(), 65537), 0);
  EXPECT_EQ(offer(sealed->descriptor(), 65536), 0);
  // What comes back with it is the host's, as large: this side may read it, never write it. The output of a
  // large request is there, written by the driver where nothing of this side could change it meanwhile.
  ASSERT_GE(hosts, 0);
  EXPECT_EQ(tavrin::base::SharedMemory::Map(hosts, 65536), nullptr);
  auto answers = tavrin::base::SharedMemory::MapForReading(hosts, 65536);
  ASSERT_NE(answers, nullptr);
  const ProbeRequest request{0x10000, 20000};
  std::memcpy(sealed->data(), &request, sizeof request);
  ASSERT_TRUE(link::Send(fd, link::Message::IoctlShared, link::Writer().U32(IOCTL_PROBE_READ).U32(20000).U32(sizeof request)));
  ASSERT_TRUE(link::Receive(fd, &type, &payload));
  ASSERT_EQ(type, link::Message::ReadMemory);  // the driver reads "this process" at the request's address
  std::vector<uint8_t> pattern(20000);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 13 + 1);
  ASSERT_TRUE(link::Send(fd, link::Message::MemoryAnswer, link::Writer().U32(0).Bytes(pattern.data(), pattern.size())));
  ExpectDone(fd, 0, 20000, 20000);
  EXPECT_EQ(std::memcmp(answers->data(), pattern.data(), pattern.size()), 0);
  close(hosts);
  // A request that claims more than the memory holds ends the connection: the file is closed.
  ASSERT_TRUE(link::Send(fd, link::Message::IoctlShared, link::Writer().U32(IOCTL_PROBE_READ).U32(65537).U32(12)));
  ASSERT_TRUE(link::Receive(fd, &type, &payload));
  EXPECT_EQ(type, link::Message::Closed);
  EXPECT_FALSE(link::Receive(fd, &type, &payload));
  close(fd);
}

// A buffered request's input is taken before a driver sees it; one that asks for its buffers as they are is
// read where the client left it, in the memory it shares with the host (so a driver copies what it reads
// more than once). Small or large, the driver's answer comes back whole.
TEST_F(KernelHostTest, BufferedInputIsTakenFirstAndInPlaceInputIsReadWhereTheClientLeftIt) {
  tavrin::kernel_host::SaveRootDevices({"root\\probe"});
  tavrin::kernel_host::Options options;
  options.drivers.push_back({"root\\probe", "probe", ProbeEntry});
  StartHost(options);
  KeInitializeEvent(&g_go, NotificationEvent, TRUE);
  HANDLE probe = OpenFirstInterface(GUID_PROBE);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  for (DWORD code : {IOCTL_PROBE_HOLD_COPY, IOCTL_PROBE_HOLD_COPY_IN_PLACE})
    for (size_t size : {size_t{100}, size_t{70000}}) {
      std::vector<uint8_t> in(size), out(size + 5, 0xEE);
      for (size_t i = 0; i < size; ++i) in[i] = static_cast<uint8_t>(i * 11 + code);
      Result copy = Ioctl(probe, code, in.data(), static_cast<DWORD>(size), out.data(), static_cast<DWORD>(out.size()));
      ASSERT_TRUE(copy.ok && copy.bytes == size) << code << " " << size << ": " << copy.bytes;
      EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << code << " " << size;
    }
  CloseHandle(probe);

  // A client that talks to the host by itself changes its memory while the driver holds the request.
  auto mine = tavrin::base::SharedMemory::Create(65536);
  ASSERT_NE(mine, nullptr);
  namespace link = tavrin::kernel_link;
  const int fd = OpenProbeByHand();
  ASSERT_GE(fd, 0);
  link::Message type;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(link::SendWithDescriptor(fd, link::Message::SharedBuffer, link::Writer().U64(65536), mine->descriptor()));
  int hosts = -1;
  ASSERT_TRUE(link::ReceiveWithDescriptor(fd, &type, &payload, &hosts));
  ASSERT_EQ(type, link::Message::SharedBufferTaken);
  auto answers = tavrin::base::SharedMemory::MapForReading(hosts, 65536);
  close(hosts);
  ASSERT_NE(answers, nullptr);
  for (DWORD code : {IOCTL_PROBE_HOLD_COPY, IOCTL_PROBE_HOLD_COPY_IN_PLACE}) {
    KeInitializeEvent(&g_held, NotificationEvent, FALSE);
    KeInitializeEvent(&g_go, NotificationEvent, FALSE);
    std::memset(mine->data(), 'A', 40000);
    ASSERT_TRUE(link::Send(fd, link::Message::IoctlShared, link::Writer().U32(code).U32(40000).U32(40000)));
    KeWaitForSingleObject(&g_held, Executive, KernelMode, FALSE, nullptr);
    std::memset(mine->data(), 'B', 40000);
    KeSetEvent(&g_go, IO_NO_INCREMENT, FALSE);
    ExpectDone(fd, 0, 40000, 40000);
    const auto* answer = static_cast<const uint8_t*>(answers->data());
    const uint8_t expected = code == IOCTL_PROBE_HOLD_COPY ? 'A' : 'B';
    EXPECT_EQ(std::count(answer, answer + 40000, expected), 40000) << code;
  }
  close(fd);
}

}  // namespace
}  // namespace kernel_host_test
