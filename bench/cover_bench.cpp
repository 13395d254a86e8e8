// Covers: reading records of 1,000 small files that each hold a 1500x1500
// JPEG cover, reading and writing them back, side by side with TagLib; and
// decoding a 3000x3000 cover in each format. scripts/bench.sh makes the
// images (ImageMagick) and runs each benchmark in a process of its own, so
// that each peak RSS is its own.
//
// Counters: decodes and encodes are image decodes and PNG encodes per file;
// changed_files counts the files whose bytes a read and write-back changed;
// peak_rss_kib is the process's peak resident size (getrusage).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "quorvane/metadata.h"
#include "quorvane/mp4.h"

namespace {

using bench::Bytes;
using bench::readBytes;
namespace fs = std::filesystem;

constexpr int kFiles = 1000;

std::uint64_t decodes() {
#ifdef QUORVANE_BENCH_OLD_API
  return 0;
#else
  return quorvane::imageDecodeCount();
#endif
}

std::uint64_t encodes() {
#ifdef QUORVANE_BENCH_OLD_API
  return 0;
#else
  return quorvane::imageEncodeCount();
#endif
}

// 1,000 copies of a small song with the cover as its one cover entry, typed
// JPEG, as taggers store it. Made once per set.
std::vector<std::string> coverFiles(const std::string& set) {
  const fs::path folder = bench::path("covers-" + set);
  const std::vector<std::string> files = bench::numberedFiles(folder.string(), kFiles);
  if (fs::exists(folder)) return files;
  fs::create_directories(folder);
  const fs::path first = files.front();
  fs::copy_file(fs::path(QUORVANE_SOURCE_DIR) / "tests/data/audio.m4a", first);
  Bytes cover = readBytes(bench::path("cover-1500.jpg"));
  MP4FileHandle handle = MP4Modify(first.c_str(), 0);
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, handle);
  MP4TagArtwork entry{cover.data(), static_cast<std::uint32_t>(cover.size()), MP4_ART_JPEG};
  MP4TagsAddArtwork(tags, &entry);
  MP4TagsSetName(tags, "Song");
  MP4TagsStore(tags, handle);
  MP4TagsFree(tags);
  MP4Close(handle, 0);
  for (int i = 1; i < kFiles; ++i) fs::copy_file(first, files[i]);
  return files;
}

void RecordReadCovers(benchmark::State& state) {
  const auto files = coverFiles("read");
  const std::uint64_t decodesBefore = decodes();
  for (auto _ : state) {
    for (const auto& f : files) {
      auto record = quorvane::MP4Metadata::initWithFileURL(quorvane::FileURL::fromPath(f));
      if (!record || !record->artwork()) return state.SkipWithError(("cannot read " + f).c_str());
      benchmark::DoNotOptimize(record->artwork()->size());
    }
  }
  const double perFile = static_cast<double>(state.iterations()) * kFiles;
  state.counters["decodes"] = static_cast<double>(decodes() - decodesBefore) / perFile;
  state.counters["peak_rss_kib"] = bench::peakRssKiB();
  state.SetItemsProcessed(static_cast<int64_t>(perFile));
}
BENCHMARK(RecordReadCovers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void TagLibReadCovers(benchmark::State& state) {
  const auto files = coverFiles("read");
  for (auto _ : state) {
    for (const auto& f : files) {
      TagLib::MP4::File file(f.c_str(), false);
      if (!file.isValid()) return state.SkipWithError(("cannot read " + f).c_str());
      const TagLib::MP4::CoverArtList covers = file.tag()->item("covr").toCoverArtList();
      if (covers.isEmpty()) return state.SkipWithError("no cover");
      benchmark::DoNotOptimize(covers.front().data().size());
    }
  }
  state.counters["peak_rss_kib"] = bench::peakRssKiB();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFiles));
}
BENCHMARK(TagLibReadCovers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Read, then write back unchanged. The first save of a file stores what every
// save writes (the cover as PNG, media type 9, the two freeform items); it is made
// before timing, so the figures are those of a file as it stays. The files are
// copies of one, so that one is saved (a decode and an encode, about 0.1 s) and
// copied over the others.
void RecordReadWriteCovers(benchmark::State& state) {
  const auto files = coverFiles("write-ours");
  static bool firstSaveMade = false;
  if (!firstSaveMade) {
    const auto url = quorvane::FileURL::fromPath(files.front());
    auto record = quorvane::MP4Metadata::initWithFileURL(url);
    if (!record || !record->writeToURL(url)) return state.SkipWithError("first save failed");
    for (std::size_t i = 1; i < files.size(); ++i)
      fs::copy_file(files.front(), files[i], fs::copy_options::overwrite_existing);
    firstSaveMade = true;
  }
  const Bytes before = readBytes(files.front());
  const std::uint64_t decodesBefore = decodes();
  const std::uint64_t encodesBefore = encodes();
  for (auto _ : state) {
    for (const auto& f : files) {
      const auto url = quorvane::FileURL::fromPath(f);
      auto record = quorvane::MP4Metadata::initWithFileURL(url);
      if (!record || !record->writeToURL(url)) return state.SkipWithError("save failed");
    }
  }
  const double perFile = static_cast<double>(state.iterations()) * kFiles;
  state.counters["decodes"] = static_cast<double>(decodes() - decodesBefore) / perFile;
  state.counters["encodes"] = static_cast<double>(encodes() - encodesBefore) / perFile;
  int changed = 0;
  for (const auto& f : files) changed += readBytes(f) != before;
  state.counters["changed_files"] = changed;
  state.counters["peak_rss_kib"] = bench::peakRssKiB();
}
BENCHMARK(RecordReadWriteCovers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void TagLibReadWriteCovers(benchmark::State& state) {
  const auto files = coverFiles("write-taglib");
  for (auto _ : state) {
    for (const auto& f : files) {
      TagLib::MP4::File file(f.c_str(), false);
      if (!file.isValid() || !file.save()) return state.SkipWithError("save failed");
    }
  }
  state.counters["peak_rss_kib"] = bench::peakRssKiB();
}
BENCHMARK(TagLibReadWriteCovers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One 3000x3000 cover decoded to pixels.
void DecodeCover(benchmark::State& state, const std::string& name) {
  const Bytes file = readBytes(bench::path("cover-3000." + name));
  if (file.empty()) return state.SkipWithError(("no cover-3000." + name).c_str());
  for (auto _ : state) {
    quorvane::BitmapRepRef rep = quorvane::decodeBitmap(file.data(), file.size());
    if (!rep) return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(rep);
  }
  state.counters["file_kib"] = static_cast<double>(file.size()) / 1024;
  state.counters["peak_rss_kib"] = bench::peakRssKiB();
}
BENCHMARK_CAPTURE(DecodeCover, jpg, std::string("jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCover, cmyk_jpg, std::string("cmyk.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCover, png, std::string("png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCover, gif, std::string("gif"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCover, bmp, std::string("bmp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCover, tif, std::string("tif"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCover, webp, std::string("webp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCover, heic, std::string("heic"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCover, avif, std::string("avif"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCover, jp2, std::string("jp2"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
