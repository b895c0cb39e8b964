// Throughput and latency percentiles as the USB benchmarks report them.
#pragma once
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct Result {
  double mb_per_s = 0, p50_us = 0, p99_us = 0;
  double cpu_s_per_gb = 0;  // CPU time of every thread of this process per GB moved (when measured)
  double server_cores = 0;  // the server's CPU time over the wall time (when it runs apart, see ServerProcessId)
};

// The CPU time of every thread of a process (this one by default), in seconds; 0 when it cannot be read.
inline double ProcessCpuSeconds(pid_t pid = 0) {
  clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
  if (pid > 0 && clock_getcpuclockid(pid, &clock) != 0) return 0;
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The server a benchmark runs in a process apart, whose busy share goes beside every measurement: a server
// near a whole core is what bounds the figures. None while 0.
inline pid_t& ServerProcessId() {
  static pid_t pid = 0;
  return pid;
}

// The server's CPU time, in seconds; 0 while there is none.
inline double ServerCpuSeconds() { return ServerProcessId() > 0 ? ProcessCpuSeconds(ServerProcessId()) : 0; }

// When a measurement started, by the wall clock and by the CPU time of this process and of the server's.
struct Start {
  Clock::time_point wall = Clock::now();
  double cpu = ProcessCpuSeconds();
  double server = ServerCpuSeconds();
};

// The cores the server kept busy since `start`.
inline double ServerCores(const Start& start) {
  const double wall = std::chrono::duration<double>(Clock::now() - start.wall).count();
  return wall > 0 ? (ServerCpuSeconds() - start.server) / wall : 0;
}

// The q-quantile of the samples (sorted in place); 0 without samples.
inline double Percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// Throughput of `bytes` since `start` and the median and 99th percentile of the latencies.
inline Result Summary(std::vector<double>& latencies, uint64_t bytes, Clock::time_point start) {
  Result r;
  r.mb_per_s = bytes / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
  r.p50_us = Percentile(latencies, 0.5);
  r.p99_us = Percentile(latencies, 0.99);
  return r;
}

// The same, with the process's CPU time per GB since `start`.
inline Result Summary(std::vector<double>& latencies, uint64_t bytes, const Start& start) {
  const double cpu = ProcessCpuSeconds() - start.cpu;
  Result r = Summary(latencies, bytes, start.wall);
  r.cpu_s_per_gb = bytes ? cpu / (bytes / 1e9) : 0;
  r.server_cores = ServerCores(start);
  return r;
}

}  // namespace bench
