// The Mac kernel driver stand-in as the Mac finds it, but saying no to disconnects when a test wants: a
// refusal from the driver itself, with the device held all the while. Connects may be held on their way
// for as long as a test needs one under way.
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "cocoa/iokit_host.h"
#include "quorvel/quorvelNHCI.h"

namespace tavrinmac::test {

// Connect requests kept at the driver's door while held: each counts as it comes and goes on to the
// driver once released.
class ConnectGate {
 public:
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    open_.notify_all();
  }
  int arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  // The driver's side, for each connect request.
  void Pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    open_.wait(lock, [this] { return !held_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable open_;
  bool held_ = false;
  int arrived_ = 0;
};

// The driver as the Mac finds it, refusing every disconnect while `refuse` holds: what the driver
// connected stays connected whatever the Mac asks. Connects pass through `gate` when one is given.
class RefusingDriver : public cocoa::iokit::Service {
 public:
  RefusingDriver(std::shared_ptr<quorvel::Driver> driver, const std::atomic<bool>& refuse, ConnectGate* gate = nullptr)
      : Service("quorvelNHCI"), driver_(std::move(driver)), refuse_(refuse), gate_(gate) {}
  std::unique_ptr<cocoa::iokit::UserClient> NewUserClient(uint32_t type) override {
    auto client = driver_->NewUserClient(type);
    return client ? std::make_unique<Client>(std::move(client), refuse_, gate_) : nullptr;
  }

 private:
  class Client : public cocoa::iokit::UserClient {
   public:
    Client(std::unique_ptr<cocoa::iokit::UserClient> inner, const std::atomic<bool>& refuse, ConnectGate* gate)
        : inner_(std::move(inner)), refuse_(refuse), gate_(gate) {}
    IOReturn ScalarMethod(uint32_t selector, const std::vector<int64_t>& in, std::vector<int64_t>& out,
                          uint32_t outCount) override {
      return inner_->ScalarMethod(selector, in, out, outCount);
    }
    IOReturn StructMethod(uint32_t selector, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                          uint32_t capacity) override {
      // The request's type leads it: 0 disconnect, 1 connect.
      const bool disconnect = in.size() >= 4 && in[0] == 0 && in[1] == 0 && in[2] == 0 && in[3] == 0;
      const bool connect = in.size() >= 4 && in[0] == 1 && in[1] == 0 && in[2] == 0 && in[3] == 0;
      if (refuse_ && disconnect) return kIOReturnBusy;
      if (gate_ && connect) gate_->Pass();
      return inner_->StructMethod(selector, in, out, capacity);
    }
    void Closed() override { inner_->Closed(); }

   private:
    std::unique_ptr<cocoa::iokit::UserClient> inner_;
    const std::atomic<bool>& refuse_;
    ConnectGate* gate_;
  };
  std::shared_ptr<quorvel::Driver> driver_;
  const std::atomic<bool>& refuse_;
  ConnectGate* gate_;
};

}  // namespace tavrinmac::test
