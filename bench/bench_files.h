// What the benchmark programs share: the prepared files (scripts/bench.sh), the
// process's I/O counters and its peak memory.
#ifndef QUORVANE_BENCH_FILES_H
#define QUORVANE_BENCH_FILES_H

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline std::string dir() {
  const char* d = std::getenv("QUORVANE_BENCH_DIR");
  return d ? d : "/tmp/quorvane-bench";
}

inline std::string path(const std::string& name) { return dir() + "/" + name; }

// The 1,000 small files of one set ("ours" or "taglib"), each a copy of one fixture.
inline std::vector<std::string> smallFiles(const std::string& set) {
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i)
    out.push_back(path("small-" + set + "/" + std::to_string(i) + ".m4a"));
  return out;
}

struct IoCounters {
  uint64_t rchar = 0;
  uint64_t wchar = 0;
};

// Bytes this process asked read/write calls for, from /proc/self/io.
inline IoCounters io() {
  IoCounters c;
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") c.rchar = value;
    if (key == "wchar:") c.wchar = value;
  }
  return c;
}

// Per-iteration counters from the I/O done between two readings.
inline void reportIo(benchmark::State& state, const IoCounters& before, const IoCounters& after,
                     double perIteration) {
  state.counters["read_bytes"] =
      benchmark::Counter(static_cast<double>(after.rchar - before.rchar) / perIteration);
  state.counters["written_bytes"] =
      benchmark::Counter(static_cast<double>(after.wchar - before.wchar) / perIteration);
}

// The process's peak resident size, in KiB (getrusage).
inline double peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

inline std::string text(size_t size, char fill) { return std::string(size, fill); }

}  // namespace bench

#endif
