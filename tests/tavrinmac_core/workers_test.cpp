// The worker threads of the roads: a long run of short workers keeps only what still runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <fstream>
#include <string>

#include "TavrinMac/ui.h"
#include "mac_fixture.h"
#include "testsupport/child_process.h"
#include "testsupport/eventually.h"
#include "testsupport/sanitizers.h"

namespace {

// The process's address space, in kB.
long VirtualSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

TEST(MacWorkers, FinishedWorkersAreLetGoAndJoinWaitsForTheRest) {
  tavrinmac::Workers workers;
  std::atomic<int> finished{0};
  const long before = VirtualSize();
  ASSERT_GT(before, 0);
  constexpr int kRun = 200;
  for (int i = 0; i < kRun; ++i) {
    ASSERT_TRUE(workers.Start([&] { ++finished; }));
    // Each one has ended before the next starts, as product-string fetches that come one by one do.
    ASSERT_TRUE(tavrin::test::Eventually([&] { return finished == i + 1; }));
  }
  // A thread kept after it ended keeps its stack mapped: 200 of them would be well above a gigabyte.
  const long grown = VirtualSize() - before;
  EXPECT_LT(grown, 64L * 8 * 1024) << "kB kept by " << kRun << " finished workers";

  // Join still waits for one that runs, also one a worker starts.
  std::atomic<bool> release{false}, inner{false};
  EXPECT_TRUE(workers.Start([&] {
    while (!release) std::this_thread::yield();
    EXPECT_TRUE(workers.Start([&] { inner = true; }));
  }));
  release = true;
  workers.Join();
  EXPECT_TRUE(inner);
}

// No thread can be made (the address space holds no other stack): the work is refused, not thrown at the
// caller, and what it held is let go.
TEST(MacWorkers, WithoutRoomForAThreadTheWorkIsRefusedAndWhatItHeldLetGo) {
#ifdef TAVRIN_SANITIZED
  GTEST_SKIP() << "the sanitizers' own address space cannot be limited";
#else
  EXPECT_EQ(tavrinmac::test::WithoutRoomForAnotherThread([] {
              tavrinmac::Workers workers;
              auto held = std::make_shared<int>(0);
              const bool refused = !workers.Start([held] {});
              return refused && held.use_count() == 1 ? 0 : 5;
            }),
            0);
#endif
}

}  // namespace
