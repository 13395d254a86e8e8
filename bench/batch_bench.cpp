// Batch saves on the 1,000 small files of scripts/bench.sh: each iteration opens every
// file, changes its title (alternating between two values, so every save commits) and
// saves all of them durably in one call, beside TagLib's non-durable save of the same
// change on its own copies, in the same run. The barriers of the batch are compared
// the ways the engine can make them: each file's own fdatasync through io_uring (the
// default), the same with each file's commit on one of a few threads (where io_uring
// cannot be used), or the files in lockstep with one syncfs per file system and round.
// The program defines fdatasync and syncfs itself, so the library's calls land here
// first and are counted.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "bench_files.h"
#include "container/close_files.h"
#include "quorvane/edit.h"
#include "quorvane/mp4.h"
#include "taglib_saves.h"

namespace {
std::atomic<uint64_t> fdatasyncCalls{0};
std::atomic<uint64_t> syncfsCalls{0};
}  // namespace

extern "C" int fdatasync(int fd) {
  ++fdatasyncCalls;
  return int(syscall(SYS_fdatasync, fd));
}

extern "C" int syncfs(int fd) {
  ++syncfsCalls;
  return int(syscall(SYS_syncfs, fd));
}

namespace {

using quorvane::OpenMode;
using quorvane::TagFile;
using quorvane::container::SharedBarrier;

void reportBarriers(benchmark::State& state, uint64_t fdatasyncs, uint64_t syncfss) {
  const auto perIteration = static_cast<double>(state.iterations());
  state.counters["fdatasync"] = benchmark::Counter(static_cast<double>(fdatasyncs) / perIteration);
  state.counters["syncfs"] = benchmark::Counter(static_cast<double>(syncfss) / perIteration);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The public call: TagFile::saveAll. The wall time of the opening and editing and that
// of the saveAll are shown apart (open_ms, save_ms).
void BatchTitleSaveSmallFiles(benchmark::State& state) {
  const auto files = bench::smallFiles("batch");
  int round = 0;
  const uint64_t f0 = fdatasyncCalls, s0 = syncfsCalls;
  double openMs = 0, saveMs = 0;
  for (auto _ : state) {
    const auto opening = std::chrono::steady_clock::now();
    const std::string title = bench::roundTitle(round++);
    std::vector<TagFile> open;
    open.reserve(files.size());
    std::vector<TagFile*> batch;
    for (const auto& f : files) {
      auto file = TagFile::open(f, OpenMode::Edit);
      if (!file || !file.value->setText("name", title)) {
        state.SkipWithError(("cannot change " + f).c_str());
        return;
      }
      open.push_back(std::move(*file.value));
      batch.push_back(&open.back());
    }
    openMs += millisecondsSince(opening);
    const auto saving = std::chrono::steady_clock::now();
    for (const auto& status : TagFile::saveAll(batch)) {
      if (!status.ok()) state.SkipWithError("a save of the batch failed");
    }
    saveMs += millisecondsSince(saving);
  }
  reportBarriers(state, fdatasyncCalls - f0, syncfsCalls - s0);
  state.counters["open_ms"] = benchmark::Counter(openMs / static_cast<double>(state.iterations()));
  state.counters["save_ms"] = benchmark::Counter(saveMs / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(BatchTitleSaveSmallFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same batch through the engine, its barriers made one way or another.
void BatchBarriers(benchmark::State& state, SharedBarrier how) {
  const auto files = bench::smallFiles("barriers");
  int round = 0;
  const uint64_t f0 = fdatasyncCalls, s0 = syncfsCalls;
  std::vector<MP4FileHandle> handles(files.size());
  std::vector<MP4Reason> reasons(files.size());
  for (auto _ : state) {
    const std::string title = bench::roundTitle(round++);
    for (size_t i = 0; i < files.size(); ++i) {
      handles[i] = MP4Modify(files[i].c_str(), 0);
      const MP4Tags* tags = MP4TagsAlloc();
      if (!handles[i] || !tags || !MP4TagsFetch(tags, handles[i]) ||
          !MP4TagsSetName(tags, title.c_str()) || !MP4TagsStore(tags, handles[i])) {
        state.SkipWithError(("cannot change " + files[i]).c_str());
      }
      MP4TagsFree(tags);
    }
    if (!quorvane::container::closeFiles(handles.data(), handles.size(), 0, nullptr, reasons.data(),
                                         how)) {
      state.SkipWithError("a save of the batch failed");
    }
  }
  reportBarriers(state, fdatasyncCalls - f0, syncfsCalls - s0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK_CAPTURE(BatchBarriers, each_file_fdatasync, SharedBarrier::EachFile)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BatchBarriers, on_threads, SharedBarrier::OnThreads)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BatchBarriers, syncfs, SharedBarrier::FileSystem)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// TagLib's save, which never syncs.
void TagLibTitleChangeSmallFiles(benchmark::State& state) {
  const auto files = bench::smallFiles("batch-taglib");
  int round = 0;
  for (auto _ : state) {
    const std::string failed = bench::retitleWithTagLib(files, bench::roundTitle(round++));
    if (!failed.empty()) state.SkipWithError(("save failed: " + failed).c_str());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
}
BENCHMARK(TagLibTitleChangeSmallFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
