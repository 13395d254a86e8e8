// The edit API on the 1,000 small files of scripts/bench.sh: open and read, and a
// one-item save, beside TagLib's read and title change (taglib_compare) in the same run.
#include <benchmark/benchmark.h>

#include "bench_files.h"
#include "quorvane/edit.h"

namespace {

using quorvane::OpenMode;
using quorvane::TagFile;

void EditReadSmallFiles(benchmark::State& state) {
  const auto files = bench::smallFiles("edit");
  for (auto _ : state) {
    for (const auto& f : files) {
      auto file = TagFile::open(f, OpenMode::Read);
      if (!file) state.SkipWithError(("cannot read " + f).c_str());
      benchmark::DoNotOptimize(file.value->text("name"));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(EditReadSmallFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same 1,000 files, each read beforehand into memory: the open, the read of the
// title and the close, without the file system.
void EditReadSmallFilesFromMemory(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> files;
  for (const auto& f : bench::smallFiles("edit")) {
    files.push_back(bench::readBytes(f));
  }
  for (auto _ : state) {
    for (const auto& bytes : files) {
      auto file = TagFile::openMemory(bytes.data(), bytes.size());
      if (!file) state.SkipWithError("cannot read a file from memory");
      benchmark::DoNotOptimize(file.value->text("name"));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(EditReadSmallFilesFromMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every item with its data, covers included.
void EditListSmallFiles(benchmark::State& state) {
  const auto files = bench::smallFiles("edit");
  for (auto _ : state) {
    for (const auto& f : files) {
      auto file = TagFile::open(f, OpenMode::Read);
      if (!file) state.SkipWithError(("cannot read " + f).c_str());
      benchmark::DoNotOptimize(file.value->items());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(EditListSmallFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void EditTitleSaveSmallFiles(benchmark::State& state, uint32_t flags) {
  const auto files = bench::smallFiles("edit");
  int round = 0;
  const auto before = bench::io();
  for (auto _ : state) {
    const std::string title = bench::roundTitle(round++);
    for (const auto& f : files) {
      auto file = TagFile::open(f, OpenMode::Edit, flags);
      if (!file || !file.value->setText("name", title) || !file.value->save()) {
        state.SkipWithError(("save failed: " + f).c_str());
      }
    }
  }
  const auto after = bench::io();
  bench::reportIo(state, before, after, static_cast<double>(state.iterations()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK_CAPTURE(EditTitleSaveSmallFiles, barriers, 0u)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(EditTitleSaveSmallFiles, no_barriers, MP4_MODIFY_NO_BARRIERS)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
