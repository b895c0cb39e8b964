// A plain timing program: an install writing many values into one registry key, one RegSetValueEx each,
// as the installer does. Prints the time per value at two sizes and their ratio: a cost per value that grows
// with the key's size makes the ratio grow with it (1 means the per-value cost does not depend on it).
// Rounds alternate the sizes; the ratio is the median (min-max) of the rounds' own ratios, so a load change
// on the machine touches both sides alike. The ratio of the CPU time per value is printed beside it: on a busy
// machine a longer run is more often taken off the CPU.
//   bench_registry [small large [rounds]]   (defaults 1000 8000 5)
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "winsys/registry.h"
#include "winsys/sysroot.h"

namespace {

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Cost {
  double seconds, cpuSeconds;  // per value
};

Cost CostPerValue(int values) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return {-1, -1};
  tavrin::sysroot::SetRoot(tmpl);
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  const double cpuStart = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < values; ++i) {
    DWORD value = static_cast<DWORD>(i);
    RegSetValueEx(key, ("Value" + std::to_string(i)).c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const double cpu = CpuSeconds() - cpuStart;
  RegCloseKey(key);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return {took.count() / values, cpu / values};
}

}  // namespace

int main(int argc, char** argv) {
  const int small = argc > 2 ? std::atoi(argv[1]) : 1000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 8000;
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
  std::vector<double> smallCosts, largeCosts, ratios, cpuRatios;
  for (int round = 0; round < rounds; ++round) {
    const Cost a = CostPerValue(small), b = CostPerValue(large);
    smallCosts.push_back(a.seconds);
    largeCosts.push_back(b.seconds);
    ratios.push_back(b.seconds / a.seconds);
    cpuRatios.push_back(b.cpuSeconds / a.cpuSeconds);
  }
  const double a = bench::Median(smallCosts), b = bench::Median(largeCosts), ratio = bench::Median(ratios);
  const double total = b * large;
  std::printf("%d values: %.1f us/value; %d values: %.1f us/value (%.2f s in all, %.2f-%.2f); ratio %.2f (%.2f-%.2f) "
              "for %.0fx the values, CPU time %.2f; %d rounds, load %.1f\n",
              small, a * 1e6, large, b * 1e6, total, *std::min_element(largeCosts.begin(), largeCosts.end()) * large,
              *std::max_element(largeCosts.begin(), largeCosts.end()) * large, ratio,
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
              static_cast<double>(large) / small, bench::Median(cpuRatios), rounds, bench::LoadAverage());
  if (small == 1000 && large == 8000)
    std::printf("goals: ratio <= 1.2 %s; 8000 values under 2 s %s\n", ratio <= 1.2 ? "met" : "NOT met",
                total < 2 ? "met" : "NOT met");
  return 0;
}
