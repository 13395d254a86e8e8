// The cost of a durable save per commit kind: each iteration puts a fresh, synced
// copy of a small file in place (untimed), then times MP4Modify, a title change and
// MP4Close with barriers. `barriers` counts the fdatasync calls of one save: the
// program defines fdatasync itself, so the library's calls land here first.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <quorvane/mp4.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "mp4_saves.h"

namespace {
std::atomic<uint64_t> syncCalls{0};
}  // namespace

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
  ++syncCalls;
  return int(syscall(SYS_fdatasync, fd));
}

namespace {

using bench::Bytes;
using bench::readBytes;
namespace fs = std::filesystem;

// moov-last.mp4 is [ftyp][free][mdat][moov] with the moov at 817, faststart.mp4
// [ftyp][moov][free][mdat]: padding goes in front of the moov, behind it, or behind the
// media without moving the media. One file per commit kind.
Bytes fileFor(const std::string& kind) {
  const std::string data = QUORVANE_SOURCE_DIR "/tests/data/";
  if (kind == "append_size0_fix") return readBytes(data + "size0.mp4");
  const Bytes pad = bench::box("free", Bytes(8192 - 8, 0));
  if (kind == "append" || kind == "slot_after_media") {
    Bytes file = readBytes(data + "faststart.mp4");
    if (kind == "slot_after_media") file.insert(file.end(), pad.begin(), pad.end());
    return file;
  }
  Bytes file = readBytes(data + "moov-last.mp4");
  if (kind == "room_in_front") file.insert(file.begin() + 817, pad.begin(), pad.end());
  if (kind == "room_behind") file.insert(file.end(), pad.begin(), pad.end());
  return file;  // append_behind: the moov is the last box
}

void putInPlace(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
  ::fsync(fd);
  ::close(fd);
}

void DurableSave(benchmark::State& state, const std::string& kind, uint32_t flags) {
  const Bytes bytes = fileFor(kind);
  const fs::path dir = fs::temp_directory_path() / ("quorvane-commit-bench-" + kind);
  fs::create_directories(dir);
  const std::string path = (dir / "file.mp4").string();
  const std::string title(600, 't');
  uint64_t syncs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    putInPlace(path, bytes);
    const uint64_t before = syncCalls;
    state.ResumeTiming();
    if (!bench::saveTitle(path, title.c_str(), flags)) state.SkipWithError("save failed");
    state.PauseTiming();
    syncs += syncCalls - before;
    state.ResumeTiming();
  }
  state.counters["barriers"] = double(syncs) / double(state.iterations());
  fs::remove_all(dir);
}

BENCHMARK_CAPTURE(DurableSave, room_in_front, std::string("room_in_front"), 0u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(DurableSave, room_behind, std::string("room_behind"), 0u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(DurableSave, append_behind, std::string("append_behind"), 0u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(DurableSave, slot_after_media, std::string("slot_after_media"), 0u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(DurableSave, append, std::string("append"), 0u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(DurableSave, append_size0_fix, std::string("append_size0_fix"), 0u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(DurableSave, append_no_barriers, std::string("append"), MP4_MODIFY_NO_BARRIERS)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
