// TagLib 1.13 on the same files as container_bench, for the side-by-side
// figures of scripts/bench.sh.
#include <benchmark/benchmark.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include "bench_files.h"
#include "taglib_saves.h"

namespace {

void TagLibReadSmallFiles(benchmark::State& state) {
  const auto files = bench::smallFiles("taglib");
  for (auto _ : state) {
    for (const auto& f : files) {
      // False skips the audio properties, so only the tags are parsed and timed.
      TagLib::MP4::File file(f.c_str(), false);
      if (!file.isValid()) state.SkipWithError(("cannot read " + f).c_str());
      // Uses the title, so the compiler can't drop the read as dead work.
      benchmark::DoNotOptimize(file.tag()->title());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(TagLibReadSmallFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// As GrowMetadata100KB: each iteration adds another 100 KB.
void TagLibGrowMetadata100KB(benchmark::State& state) {
  const std::string path = bench::path("grow-taglib.mp4");
  bench::IoCounters total{};
  size_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The value is replaced, not appended to: the three iterations store 100,000, 200,000 and
    // 300,000 bytes.
    size += 100 * 1000;
    const std::string value = bench::text(size, 'a');
    const auto before = bench::io();
    state.ResumeTiming();
    if (!bench::saveLongDescriptionWithTagLib(path, value)) state.SkipWithError("save failed");
    state.PauseTiming();
    const auto after = bench::io();
    // Summed per save, with the timer paused around the counter reads, so building the value
    // counts neither as time nor as I/O.
    total.rchar += after.rchar - before.rchar;
    total.wchar += after.wchar - before.wchar;
    state.ResumeTiming();
  }
  // The total already holds differences, hence the zero start counters.
  bench::reportIo(state, {}, total, static_cast<double>(state.iterations()));
}
// The size depends on the iteration number, so a fixed count keeps runs comparable.
BENCHMARK(TagLibGrowMetadata100KB)->Unit(benchmark::kMillisecond)->Iterations(3);

void TagLibTitleChangeSmallFiles(benchmark::State& state) {
  const auto files = bench::smallFiles("taglib");
  int round = 0;
  const auto before = bench::io();
  for (auto _ : state) {
    // The round number moves on each iteration, over the same files. A failure doesn't stop the
    // batch; the first failed path comes back.
    const std::string failed = bench::retitleWithTagLib(files, bench::roundTitle(round++));
    if (!failed.empty()) state.SkipWithError(("save failed: " + failed).c_str());
  }
  const auto after = bench::io();
  bench::reportIo(state, before, after, static_cast<double>(state.iterations()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(TagLibTitleChangeSmallFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
