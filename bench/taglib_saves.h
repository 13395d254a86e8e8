// TagLib's one-field save, which never syncs: the peer that the save
// benchmarks are measured against.
#ifndef QUORVANE_BENCH_TAGLIB_SAVES_H
#define QUORVANE_BENCH_TAGLIB_SAVES_H

#include <benchmark/benchmark.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <string>
#include <vector>

namespace bench {

// Sets the title of every file with TagLib and saves it; `round` alternates the
// title so that every save changes the file.
inline void retitleWithTagLib(benchmark::State& state, const std::vector<std::string>& files,
                              int round) {
  const TagLib::String title("Bench Title " + std::to_string(round % 2));
  for (const auto& f : files) {
    TagLib::MP4::File file(f.c_str(), false);
    file.tag()->setTitle(title);
    if (!file.save()) state.SkipWithError(("save failed: " + f).c_str());
  }
}

}  // namespace bench

#endif  // QUORVANE_BENCH_TAGLIB_SAVES_H
