// Reading and writing a record on a 1 MiB and a 4 GiB file (the media a
// sparse mdat), the PNG encoding of a 1500x1500 cover, and the record's own
// whole-record operations.
//
// Counters: bytes_written is the process's wchar (/proc/self/io) per
// iteration; peak_rss_kib is the process's peak resident size so far
// (getrusage), so run the small file first to see whether the large one
// raises it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_files.h"
#include "quorvane/metadata.h"

namespace {

using bench::Bytes;
namespace fs = std::filesystem;

// The moov-first fixture with its last box, mdat, stretched to make the file
// `size` bytes long; the bytes past the real media are a hole.
fs::path stretchedFile(std::uint64_t size) {
  Bytes file = bench::readBytes(QUORVANE_SOURCE_DIR "/tests/data/faststart.mp4");
  std::size_t at = 0;
  while (at + 8 <= file.size() && std::memcmp(&file[at + 4], "mdat", 4) != 0)
    at += bench::be32(&file[at]);
  if (at + 8 > file.size() || size - at >= (1ull << 32)) return {};
  const std::uint32_t mdatSize = static_cast<std::uint32_t>(size - at);
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(mdatSize >> (24 - 8 * i));

  fs::path path = fs::temp_directory_path() / ("quorvane-bench-" + std::to_string(size) + ".mp4");
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return {};
  bool ok = write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()) &&
            ftruncate(fd, static_cast<off_t>(size)) == 0;
  close(fd);
  return ok ? path : fs::path{};
}

void BM_initWithFileURL(benchmark::State& state) {
  fs::path path = stretchedFile(1ull << state.range(0));
  if (path.empty()) return state.SkipWithError("cannot make the file");
  auto url = quorvane::FileURL::fromPath(path.string());
  std::uint64_t before = bench::io().wchar;
  for (auto _ : state) {
    auto record = quorvane::MP4Metadata::initWithFileURL(url);
    if (!record) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(record);
  }
  state.counters["bytes_written"] = benchmark::Counter(
      static_cast<double>(bench::io().wchar - before), benchmark::Counter::kAvgIterations);
  state.counters["peak_rss_kib"] = bench::peakRssKiB();
  fs::remove(path);
}

void BM_writeToURL(benchmark::State& state) {
  fs::path path = stretchedFile(1ull << state.range(0));
  if (path.empty()) return state.SkipWithError("cannot make the file");
  auto url = quorvane::FileURL::fromPath(path.string());
  auto record = quorvane::MP4Metadata::initWithFileURL(url);
  if (!record) return state.SkipWithError("read failed");
  record->setStudio(quorvane::makeText("Bench Studio"));
  record->setCast(quorvane::makeNameList({"One", "Two", "Three"}));
  std::uint64_t before = bench::io().wchar;
  std::uint64_t n = 0;
  for (auto _ : state) {
    // A new title each time, so every save really commits.
    record->setName(quorvane::makeText("Title " + std::to_string(n++)));
    if (!record->writeToURL(url)) return state.SkipWithError("write failed");
  }
  state.counters["bytes_written"] = benchmark::Counter(
      static_cast<double>(bench::io().wchar - before), benchmark::Counter::kAvgIterations);
  state.counters["peak_rss_kib"] = bench::peakRssKiB();
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
  fs::remove(path);
}

BENCHMARK(BM_initWithFileURL)
    ->Arg(20)
    ->Arg(32)
    ->ArgNames({"log2_bytes"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_writeToURL)->Arg(20)->Arg(32)->ArgNames({"log2_bytes"})->Unit(benchmark::kMicrosecond);

// A 1500x1500 cover decoded from JPEG (so no PNG source to reuse), encoded.
void BM_encodePNG_1500(benchmark::State& state) {
  constexpr int side = 1500;
  std::vector<std::uint8_t> rgb(std::size_t{side} * side * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    rgb[i] = static_cast<std::uint8_t>((i / 3 % side) * 255 / side + (i % 3) * 40 + (i * 31 % 7));
  }
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  tjCompress2(encoder, rgb.data(), side, 0, side, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, 90, 0);
  quorvane::BitmapRepRef rep = quorvane::decodeBitmap(jpeg, jpegSize);
  tjFree(jpeg);
  tjDestroy(encoder);
  if (!rep || !rep->sourcePNG().empty()) return state.SkipWithError("decode failed");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = quorvane::encodePNG({rep});
    if (!png) return state.SkipWithError("encode failed");
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_encodePNG_1500)->Unit(benchmark::kMillisecond);

// The record alone: a copy goes through all forty getters and setters, a
// comparison through all forty getters of two records.
std::shared_ptr<quorvane::MP4Metadata> fullRecord() {
  auto record = quorvane::MP4Metadata::init();
  record->setName(quorvane::makeText("Title"));
  record->setArtist(quorvane::makeText("Artist"));
  record->setAlbum(quorvane::makeText("Album"));
  record->setGenreType(quorvane::Number::numberWithUnsignedShort(9));
  record->setTvSeason(quorvane::Number::numberWithUnsignedInt(2));
  record->setLongDesc(quorvane::makeText(std::string(400, 'd')));
  record->setCast(quorvane::makeNameList({"One", "Two", "Three"}));
  return record;
}

void BM_metadataCopy(benchmark::State& state) {
  auto record = fullRecord();
  for (auto _ : state) {
    auto copy = record->metadataCopy();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_metadataCopy)->Unit(benchmark::kNanosecond);

void BM_isEqualToMetadata(benchmark::State& state) {
  auto record = fullRecord();
  auto copy = record->metadataCopy();
  for (auto _ : state) {
    bool equal = record->isEqualToMetadata(copy);
    benchmark::DoNotOptimize(equal);
  }
}
BENCHMARK(BM_isEqualToMetadata)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
