// What the benchmark programs share: the prepared files (scripts/bench.sh), lists
// of files, the process's I/O counters and its peak memory, and a timed round. No
// Google Benchmark here, so that the whole-process programs load only what they
// measure.
#ifndef QUORVANE_BENCH_FILES_H
#define QUORVANE_BENCH_FILES_H

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

// The scratch folder scripts/bench.sh makes, or the temporary one.
inline std::string dir() {
  const char* d = std::getenv("QUORVANE_BENCH_DIR");
  return d ? d : std::filesystem::temp_directory_path().string();
}

inline std::string path(const std::string& name) { return dir() + "/" + name; }

// folder/0.m4a .. folder/{count-1}.m4a, as the scripts make the copies.
inline std::vector<std::string> numberedFiles(const std::string& folder, int count = 1000) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(folder + "/" + std::to_string(i) + ".m4a");
  return out;
}

// The 1,000 small files of one set ("ours" or "taglib"), each a copy of one fixture.
inline std::vector<std::string> smallFiles(const std::string& set) {
  return numberedFiles(path("small-" + set));
}

// The paths named in a file, one a line.
inline std::vector<std::string> listedFiles(const std::string& list) {
  std::vector<std::string> files;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

inline std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// A box of `type` (four characters) around `body`.
inline Bytes box(const char* type, const Bytes& body) {
  const std::uint32_t size = static_cast<std::uint32_t>(body.size() + 8);
  Bytes out = {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
               std::uint8_t(size)};
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// `readOne` over every file, `rounds` times: the best round's time per file in
// microseconds, and the sum of what `readOne` returned (0 when nothing was read).
template <class ReadOne>
std::pair<double, unsigned> bestRoundPerFile(const std::vector<std::string>& files, int rounds,
                                             ReadOne readOne) {
  double best = 1e300;
  unsigned sum = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& f : files) sum += readOne(f);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return {files.empty() ? 0.0 : best / double(files.size()), sum};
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

// Per-iteration counters (a benchmark::State's) from the I/O done between two readings.
template <class State>
void reportIo(State& state, const IoCounters& before, const IoCounters& after,
              double perIteration) {
  state.counters["read_bytes"] = static_cast<double>(after.rchar - before.rchar) / perIteration;
  state.counters["written_bytes"] = static_cast<double>(after.wchar - before.wchar) / perIteration;
}

// The process's peak resident size, in KiB (getrusage).
inline double peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

// The title of a benchmark's round: alternating, so that every save changes the file.
inline std::string roundTitle(int round) { return "Bench Title " + std::to_string(round % 2); }

inline std::string text(size_t size, char fill) { return std::string(size, fill); }

}  // namespace bench

#endif
