// The kernel host's typed requests: each input is one connection to an in-process kernel host (its drivers
// the enumerator and the stand-in control device, which connect nothing), carrying the records a user
// program sends: what the connection is for (an enumeration, an open of any path, a subscription, the node
// list, a reload), then on an open file its I/O controls (data on the socket, or in shared memory the
// target hands over) and its answers to the host's own questions (events, memory). The host must answer and
// end the connection whatever comes, within its own bounds. A host that has grown many nodes (plug-in
// requests make them) is started afresh.
//
// Input: an opener byte (0: none; n: an open of the (n-1)-th interface of the enumerator or the control
// device, modulo their number, with the next byte's access), then frames: a type byte, a u16 payload
// length, the payload (cut where the input ends). A SharedBuffer frame also carries a memory descriptor of
// the size its payload's first eight bytes give (up to 1 MiB); a frame whose type byte has its high bit set
// goes raw: its first four payload bytes are the frame's u32 length as it stands.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel_host/kernel_host.h"
#include "socket_io.h"
#include "pelkobus/busenum.h"
#include "pelkobus/records.h"
#include "testsupport/server_nodes.h"
#include "wdk/kernel.h"
#include "wincommon/kernel_link.h"
#include "winsys/file.h"
#include "winsys/ioctl.h"
#include "winsys/sysroot.h"

namespace {

namespace link = tavrin::kernel_link;
constexpr size_t kMaxNodes = 64;
constexpr uint64_t kMaxShared = 1 << 20;

struct Environment {
  Environment() { Start(); }
  // A host of a sysroot of its own with the special server's node, so that the control device is there.
  void Start() {
    host.reset();
    if (!root.empty()) std::filesystem::remove_all(root);
    char dir[] = "/tmp/tavrin-fuzz-kernel-host-XXXXXX";
    if (!mkdtemp(dir)) abort();
    root = dir;
    tavrin::sysroot::SetRoot(dir);
    host = std::make_unique<tavrin::kernel_host::KernelHost>();
    std::string error;
    if (!host->Start(&error)) abort();
    if (!tavrin::test::AnnounceServers({})) abort();
    host->kernel().WaitForPnpIdle();
    paths.clear();
    for (const GUID& g : {GUID_DEVINTERFACE_BUSENUM, GUID_DEVINTERFACE_BUSDRIVER})
      for (const auto& i : host->kernel().Interfaces(g, false)) paths.push_back(i.path);
    if (paths.size() < 2) abort();
  }
  std::filesystem::path root;
  std::unique_ptr<tavrin::kernel_host::KernelHost> host;
  std::vector<std::string> paths;
};

Environment* env = nullptr;

uint64_t LoadLe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Sends the input's frames; stops at the first that cannot go (the host has ended the connection).
void SendFrames(int fd, const uint8_t* data, size_t size) {
  size_t at = 0;
  if (size >= 2 && data[0] != 0) {
    const std::string& path = env->paths[(data[0] - 1) % env->paths.size()];
    const uint32_t access = data[1] & 1 ? GENERIC_READ : data[1] & 2 ? GENERIC_WRITE : data[1];
    if (!link::Send(fd, link::Message::Open, link::Writer().U32(access).String(path))) return;
    at = 2;
  } else if (size >= 1) {
    at = 1;
  }
  while (size - at >= 3) {
    const uint8_t type = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    const uint8_t* payload = data + at + 3;
    at += 3 + length;
    if (type & 0x80) {  // raw bytes: a header of the input's own
      if (length < 4) return;
      const uint8_t head[5] = {static_cast<uint8_t>(type & 0x7F), payload[0], payload[1], payload[2], payload[3]};
      if (!fuzz_io::SendAll(fd, head, 5) || !fuzz_io::SendAll(fd, payload + 4, length - 4)) return;
      continue;
    }
    const auto message = static_cast<link::Message>(type);
    if (message == link::Message::SharedBuffer && length >= 8) {
      const uint64_t memory = LoadLe64(payload) % (kMaxShared + 1);
      const int descriptor = memfd_create("fuzz-shared", MFD_CLOEXEC);
      if (descriptor < 0 || ftruncate(descriptor, static_cast<off_t>(memory)) != 0) abort();
      const bool sent = link::SendWithDescriptor(fd, message, link::Writer().Bytes(payload, length), descriptor);
      close(descriptor);
      if (!sent) return;
      continue;
    }
    if (!link::Send(fd, message, link::Writer(), std::span(payload, length))) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  env = new Environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300000) return 0;
  if (!fuzz_io::Converse(env->host->socketPath().string(), [&](int fd) { SendFrames(fd, data, size); })) __builtin_trap();
  if (env->host->kernel().DeviceNodes().size() > kMaxNodes) env->Start();
  return 0;
}
