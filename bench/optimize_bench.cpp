// MP4Optimize on the sample movie, on a 256 MiB moov-last file of real bytes, and on
// a 4 GiB one whose media is a hole (the copy skips holes). Each iteration rewrites
// the whole file (an optimized file is rewritten the same way).
//
// Counters: bytes_written is the process's wchar (/proc/self/io) per iteration;
// padding is what the rewrite leaves after the moov.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_files.h"
#include "quorvane/mp4.h"
#include "quorvane/reason.h"

namespace {

using bench::Bytes;
namespace fs = std::filesystem;

using bench::be32;

fs::path scratch(const std::string& name) { return bench::path(name); }

// ftyp, an mdat of `media` bytes (real bytes when `dense`, else a hole), and a moov
// of one track with a chunk every MiB: moov last, as encoders leave it.
fs::path moovLastFile(const std::string& name, std::uint64_t media, bool dense) {
  const fs::path path = scratch(name);
  Bytes head = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm',
                0, 0, 0, 0,  0,   0,   0,   1,   'm', 'd', 'a', 't'};
  for (int shift = 56; shift >= 0; shift -= 8) head.push_back(std::uint8_t((media + 16) >> shift));
  auto put = [](Bytes& out, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = std::uint8_t(v >> (8 * (bytes - 1 - i)));
  };
  const std::uint64_t chunks = media >> 20;
  Bytes co64(16 + 8 * chunks, 0);
  put(co64, 0, co64.size(), 4);
  std::memcpy(co64.data() + 4, "co64", 4);
  put(co64, 12, chunks, 4);
  for (std::uint64_t i = 0; i < chunks; ++i) put(co64, 16 + 8 * i, head.size() + (i << 20), 8);
  const auto wrap = bench::box;
  Bytes tables = wrap("stsd", Bytes(8, 0));
  tables.insert(tables.end(), co64.begin(), co64.end());
  const Bytes moov = wrap("moov", [&] {
    Bytes mvhd = wrap("mvhd", Bytes(100, 0));
    const Bytes trak = wrap("trak", wrap("mdia", wrap("minf", wrap("stbl", tables))));
    mvhd.insert(mvhd.end(), trak.begin(), trak.end());
    return mvhd;
  }());
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  bool ok = fd >= 0 && ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
  if (ok && dense) {
    const Bytes block(1 << 20, 0x5a);
    for (std::uint64_t at = 0; ok && at < media; at += block.size()) {
      ok = ::pwrite(fd, block.data(), block.size(), off_t(head.size() + at)) ==
           ssize_t(block.size());
    }
  }
  ok = ok &&
       ::pwrite(fd, moov.data(), moov.size(), off_t(head.size() + media)) == ssize_t(moov.size());
  if (fd >= 0) ::close(fd);
  return ok ? path : fs::path();
}

std::uint64_t paddingAfterMoov(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint8_t h[16];
  std::uint64_t at = 0;
  bool afterMoov = false;
  while (in.seekg(std::streamoff(at)) && in.read(reinterpret_cast<char*>(h), 8)) {
    std::uint64_t size = be32(h);
    if (afterMoov) return std::memcmp(h + 4, "free", 4) == 0 ? size : 0;
    afterMoov = std::memcmp(h + 4, "moov", 4) == 0;
    if (size == 1 && in.read(reinterpret_cast<char*>(h + 8), 8)) {
      size = (std::uint64_t(be32(h + 8)) << 32) | be32(h + 12);
    }
    if (size < 8) return 0;
    at += size;
  }
  return 0;
}

void runOptimize(benchmark::State& state, const fs::path& path) {
  if (path.empty()) {
    state.SkipWithError("cannot make the file");
    return;
  }
  const std::uint64_t before = bench::io().wchar;
  for (auto _ : state) {
    if (!MP4Optimize(path.c_str())) {
      state.SkipWithError(MP4ReasonText(MP4GetLastReason()));
      break;
    }
  }
  state.counters["bytes_written"] =
      double(bench::io().wchar - before) / double(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["file_bytes"] = double(fs::file_size(path));
  state.counters["padding"] = double(paddingAfterMoov(path));
  fs::remove(path);
}

void BM_OptimizeSample(benchmark::State& state) {
  const fs::path path = scratch("optimize-sample.m4v");
  fs::copy_file(fs::path(QUORVANE_SOURCE_DIR) / "samples/sample.m4v", path,
                fs::copy_options::overwrite_existing);
  runOptimize(state, path);
}
BENCHMARK(BM_OptimizeSample)->Unit(benchmark::kMillisecond);

void BM_OptimizeDense256MiB(benchmark::State& state) {
  runOptimize(state, moovLastFile("optimize-dense.mp4", 256ull << 20, true));
}
BENCHMARK(BM_OptimizeDense256MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OptimizeSparse4GiB(benchmark::State& state) {
  runOptimize(state, moovLastFile("optimize-sparse.mp4", 4ull << 30, false));
}
BENCHMARK(BM_OptimizeSparse4GiB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
