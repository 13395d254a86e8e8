// Our engine on the files scripts/bench.sh prepares: batch reads, reads of a
// 4 GiB file against a 1 MiB one, a save that grows a 1 GiB file's metadata
// by 100 KB, and a title change on 1,000 small files.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <quorvane/mp4.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "bench_files.h"
#include "mp4_saves.h"

// Heap in use and its peak, for the read benchmarks.
namespace {
std::atomic<int64_t> heapNow{0};
std::atomic<int64_t> heapPeak{0};

// Counts blocks by malloc_usable_size, which can exceed the requested size, so that uncounted can
// subtract the same amount from the pointer alone. A zero-byte request becomes one byte, so a null
// from malloc can only mean failure.
void* counted(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const int64_t now = heapNow += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = heapPeak.load();
  // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
  // another has recorded one at least as high. The recorded peak is thus not lowered by a race.
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

// The size has to be read before free, while the block is still valid.
void uncounted(void* p) {
  if (!p) return;
  heapNow -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

// These replace the global operators for the whole program, so allocations made through them count
// wherever they come from; direct malloc calls do not.
void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

// Succeeds only if the file opens, its tags can be fetched and it has a title. The name is used
// before MP4TagsFree, while the tags are still allocated.
bool readFetch(const std::string& path) {
  MP4FileHandle file = MP4Read(path.c_str());
  if (file == MP4_INVALID_FILE_HANDLE) return false;
  const MP4Tags* tags = MP4TagsAlloc();
  const bool ok = MP4TagsFetch(tags, file) && tags->name;
  benchmark::DoNotOptimize(tags->name);
  MP4TagsFree(tags);
  MP4Close(file, 0);
  return ok;
}

void ReadFetchSmallFiles(benchmark::State& state) {
  const auto files = bench::smallFiles("ours");
  for (auto _ : state) {
    for (const auto& f : files)
      if (!readFetch(f)) state.SkipWithError(("cannot read " + f).c_str());
  }
  // Items are files: 3 iterations over 1,000 files give 3,000 items, while the reported time is
  // for a whole pass.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(ReadFetchSmallFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void ReadFetchOne(benchmark::State& state, const std::string& name) {
  const std::string path = bench::path(name);
  readFetch(path);  // warm the page cache alike for both sizes
  const int64_t heapBase = heapNow.load();
  // Restarting the peak here leaves the warm-up read out of it; subtracting heapBase later leaves
  // only what the timed reads added.
  heapPeak = heapBase;
  const auto before = bench::io();
  for (auto _ : state)
    if (!readFetch(path)) state.SkipWithError(("cannot read " + path).c_str());
  const auto after = bench::io();
  bench::reportIo(state, before, after, static_cast<double>(state.iterations()));
  state.counters["peak_heap_bytes"] = static_cast<double>(heapPeak.load() - heapBase);
  // This peak belongs to the process and does not fall again, so benchmarks run earlier count
  // towards it.
  state.counters["max_rss_kb"] = bench::peakRssKiB();
}
BENCHMARK_CAPTURE(ReadFetchOne, 1MiB, std::string("read-1m.mp4"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadFetchOne, 4GiB, std::string("read-4g.mp4"))->Unit(benchmark::kMicrosecond);

// Size of the first top-level moov.
double moovSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  unsigned char h[16];
  double found = 0;
  // Sixteen bytes cover the header and a possible 64-bit size, but eight are enough for a short
  // last box. At the end of the file fread returns fewer than eight and the walk stops.
  for (long pos = 0; std::fseek(f, pos, SEEK_SET) == 0 && std::fread(h, 1, 16, f) >= 8;) {
    uint64_t size = (uint64_t{h[0]} << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
    // A 32-bit size of 1 means the real size is in the eight bytes after the type.
    if (size == 1)
      size = (uint64_t{h[8]} << 56) | (uint64_t{h[9]} << 48) | (uint64_t{h[10]} << 40) |
             (uint64_t{h[11]} << 32) | (uint64_t{h[12]} << 24) | (uint64_t{h[13]} << 16) |
             (uint64_t{h[14]} << 8) | h[15];
    if (std::equal(h + 4, h + 8, "moov")) {
      found = static_cast<double>(size);
      break;
    }
    // Size 0 marks a box that runs to the end of the file, so nothing follows it; advancing by 0
    // would also loop forever.
    if (size < 8) break;
    pos += static_cast<long>(size);
  }
  std::fclose(f);
  return found;
}

// Each iteration grows the metadata of a 1 GiB moov-first file by another
// 100 KB, with barriers. Written bytes are checked per commit against the
// moov that commit wrote.
void GrowMetadata100KB(benchmark::State& state) {
  const std::string path = bench::path("grow-ours.mp4");
  bench::IoCounters total{};
  double moovTotal = 0;
  // Starts far below any real difference, so the first iteration always replaces it, even with a
  // negative result.
  double worstOverTwoMoov = -1e18;
  size_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The text is 100,000 characters in the first iteration and 500,000 in the fifth.
    size += 100 * 1000;
    const std::string value = bench::text(size, 'a');
    const auto before = bench::io();
    state.ResumeTiming();
    if (!bench::saveLongDescription(path, value.c_str())) state.SkipWithError("grow failed");
    state.PauseTiming();
    const auto after = bench::io();
    const double written = static_cast<double>(after.wchar - before.wchar);
    const double moov = moovSize(path);
    total.rchar += after.rchar - before.rchar;
    total.wchar += after.wchar - before.wchar;
    moovTotal += moov;
    // With 250,000 bytes written and a moov of 110,000 the difference is 30,000; a result above
    // zero means a save wrote more than twice its moov.
    worstOverTwoMoov = std::max(worstOverTwoMoov, written - 2 * moov);
    state.ResumeTiming();
  }
  // The total already holds differences, so the starting reading is an empty one.
  bench::reportIo(state, {}, total, static_cast<double>(state.iterations()));
  state.counters["moov_bytes"] = moovTotal / static_cast<double>(state.iterations());
  state.counters["worst_written_minus_2moov"] = worstOverTwoMoov;
}
BENCHMARK(GrowMetadata100KB)->Unit(benchmark::kMillisecond)->Iterations(5);

void TitleChangeSmallFiles(benchmark::State& state, uint32_t flags) {
  const auto files = bench::smallFiles("ours");
  int round = 0;
  const auto before = bench::io();
  for (auto _ : state) {
    const std::string title = bench::roundTitle(round++);
    for (const auto& f : files) {
      if (!bench::saveTitle(f, title.c_str(), flags))
        state.SkipWithError(("save failed: " + f).c_str());
    }
  }
  const auto after = bench::io();
  bench::reportIo(state, before, after, static_cast<double>(state.iterations()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK_CAPTURE(TitleChangeSmallFiles, barriers, 0u)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(TitleChangeSmallFiles, no_barriers, MP4_MODIFY_NO_BARRIERS)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
