// The Mac driver stand-in's socket (the IOKit host that serves run/iokit.sock): each input is one client
// connection carrying any frames (a u32 length, then the body: the operation and its arguments), to a host
// with one service of the target's whose user client answers with more values and bytes than it is asked
// for, so that the host's own bounds are what keeps each answer. The host must answer and end the
// connection whatever comes.
//
// The driver stand-in's own service, against a server of the target's, is fuzz_quorvel_service's.
//
// Input: frames of a u16 body length and the body; a length beyond the input sends the rest unframed.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cocoa/iokit_host.h"
#include "socket_io.h"

namespace {

class Client : public cocoa::iokit::UserClient {
 public:
  IOReturn ScalarMethod(uint32_t selector, const std::vector<int64_t>& in, std::vector<int64_t>& out,
                        uint32_t outCount) override {
    out.assign(outCount + selector % 8, static_cast<int64_t>(in.size()));
    return selector % 3 ? kIOReturnSuccess : kIOReturnBadArgument;
  }
  IOReturn StructMethod(uint32_t selector, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                        uint32_t outCapacity) override {
    out = in;
    out.resize(std::min<size_t>(uint64_t{outCapacity} + selector % 64, 1 << 20), 0x5A);
    return kIOReturnSuccess;
  }
};

class Service : public cocoa::iokit::Service {
 public:
  Service() : cocoa::iokit::Service("FuzzService", {{"idVendor", 0x5678}, {"locationID", 1}}) {}
  std::unique_ptr<cocoa::iokit::UserClient> NewUserClient(uint32_t type) override {
    return type == 0 ? std::make_unique<Client>() : nullptr;
  }
};

struct Environment {
  Environment() {
    char dir[] = "/tmp/tavrin-fuzz-iokit-XXXXXX";
    if (!mkdtemp(dir)) abort();
    path = std::filesystem::path(dir) / "iokit.sock";
    host = std::make_unique<cocoa::iokit::Host>(path);
    host->Register(std::make_shared<Service>());
    std::string error;
    if (!host->Start(&error)) abort();
  }
  std::filesystem::path path;
  std::unique_ptr<cocoa::iokit::Host> host;
};

Environment* env = nullptr;

void SendFrames(int fd, const uint8_t* data, size_t size) {
  size_t at = 0;
  while (size - at >= 2) {
    const size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    if (length > size - at) {
      fuzz_io::SendAll(fd, data + at, size - at);
      return;
    }
    const uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0};
    if (!fuzz_io::SendAll(fd, head, 4) || !fuzz_io::SendAll(fd, data + at, length)) return;
    at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  env = new Environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300000) return 0;
  if (!fuzz_io::Converse(env->path.string(), [&](int fd) { SendFrames(fd, data, size); })) __builtin_trap();
  return 0;
}
