// properties_read LIST [ROUNDS]: reads the tags and the stream properties of every file
// named in LIST (one path a line) through the C API, ROUNDS times (default 5), and
// prints the best round's time per file in microseconds. With QUORVANE_ONLY_TAGS set
// in the environment the properties are left out.
#include <quorvane/mp4.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_files.h"

namespace {

// Everything a host shows beside the tags: the movie's duration and each track's.
unsigned readOne(const std::string& path, bool properties) {
  MP4FileHandle h = MP4Read(path.c_str());
  if (!h) return 0;
  unsigned sum = 1;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  sum += tags->name ? 1 : 0;
  MP4TagsFree(tags);
  if (properties) {
    sum += unsigned(MP4GetDuration(h) / (MP4GetTimeScale(h) + 1));
    const uint32_t n = MP4GetNumberOfTracks(h, nullptr, 0);
    for (uint32_t i = 0; i < n; ++i) {
      const MP4TrackId id = MP4FindTrackId(h, uint16_t(i), nullptr, 0);
      char language[4];
      sum += MP4GetTrackBitRate(h, id) + unsigned(MP4GetTrackAudioChannels(h, id)) +
             MP4GetTrackAudioSampleRate(h, id) + MP4GetTrackVideoWidth(h, id) +
             unsigned(MP4GetTrackVideoFrameRate(h, id)) + (MP4GetTrackCodecString(h, id) ? 1 : 0) +
             MP4GetTrackLanguage(h, id, language);
    }
  }
  MP4Close(h, 0);
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: properties_read LIST [ROUNDS]\n");
    return 2;
  }
  const bool properties = std::getenv("QUORVANE_ONLY_TAGS") == nullptr;
  const auto [perFile, sum] =
      bench::bestRoundPerFile(bench::listedFiles(argv[1]), argc > 2 ? std::atoi(argv[2]) : 5,
                              [&](const std::string& f) { return readOne(f, properties); });
  std::printf("%.2f\n", perFile);
  return sum == 0 ? 1 : 0;
}
