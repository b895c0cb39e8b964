// How long a thread spins on what it waits for before it sleeps. A wait that ends within a few tens of
// microseconds (an answer from another thread or process on another core) costs less spun than slept:
// most of such a wait is the sleeper's wake-up. Each waiter spins as long as its recent waits lasted (twice
// the last one), up to a bound, and half as long again after each wait that outlasted the bound.
#pragma once
#include <algorithm>
#include <chrono>

namespace tavrin::base {

class AdaptiveSpin {
 public:
  using Duration = std::chrono::steady_clock::duration;
  explicit constexpr AdaptiveSpin(Duration most) : most_(most) {}

  Duration length() const { return spin_; }
  // A wait that slept (or would have) lasted `waited`.
  void Learn(Duration waited) {
    spin_ = waited <= most_ ? std::min<Duration>(most_, waited * 2) : spin_ / 2;
    if (spin_ < std::chrono::microseconds(1)) spin_ = {};
  }

 private:
  Duration most_;
  Duration spin_{};
};

}  // namespace tavrin::base
