// The Mac kernel driver stand-in as the Mac finds it, but saying no to disconnects when a test wants: a
// refusal from the driver itself, with the device held all the while.
#pragma once
#include <atomic>
#include <memory>
#include <vector>

#include "cocoa/iokit_host.h"
#include "quorvel/quorvelNHCI.h"

namespace tavrinmac::test {

// The driver as the Mac finds it, refusing every disconnect while `refuse` holds: what the driver
// connected stays connected whatever the Mac asks.
class RefusingDriver : public cocoa::iokit::Service {
 public:
  RefusingDriver(std::shared_ptr<quorvel::Driver> driver, const std::atomic<bool>& refuse)
      : Service("quorvelNHCI"), driver_(std::move(driver)), refuse_(refuse) {}
  std::unique_ptr<cocoa::iokit::UserClient> NewUserClient(uint32_t type) override {
    auto client = driver_->NewUserClient(type);
    return client ? std::make_unique<Client>(std::move(client), refuse_) : nullptr;
  }

 private:
  class Client : public cocoa::iokit::UserClient {
   public:
    Client(std::unique_ptr<cocoa::iokit::UserClient> inner, const std::atomic<bool>& refuse)
        : inner_(std::move(inner)), refuse_(refuse) {}
    IOReturn ScalarMethod(uint32_t selector, const std::vector<int64_t>& in, std::vector<int64_t>& out,
                          uint32_t outCount) override {
      return inner_->ScalarMethod(selector, in, out, outCount);
    }
    IOReturn StructMethod(uint32_t selector, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                          uint32_t capacity) override {
      const bool disconnect = in.size() >= 4 && in[0] == 0 && in[1] == 0 && in[2] == 0 && in[3] == 0;
      if (refuse_ && disconnect) return kIOReturnBusy;
      return inner_->StructMethod(selector, in, out, capacity);
    }
    void Closed() override { inner_->Closed(); }

   private:
    std::unique_ptr<cocoa::iokit::UserClient> inner_;
    const std::atomic<bool>& refuse_;
  };
  std::shared_ptr<quorvel::Driver> driver_;
  const std::atomic<bool>& refuse_;
};

}  // namespace tavrinmac::test
