// taglib_properties_read LIST [ROUNDS]: TagLib reading the tags and the audio properties
// (average accuracy) of every file named in LIST, ROUNDS times (default 5); prints the
// best round's time per file in microseconds.
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_files.h"

namespace {

unsigned readOne(const std::string& path) {
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
  if (ref.isNull()) return 0;
  unsigned sum = ref.tag() ? ref.tag()->title().size() + 1 : 0;
  if (const TagLib::AudioProperties* p = ref.audioProperties())
    sum += unsigned(p->lengthInMilliseconds() + p->bitrate() + p->sampleRate() + p->channels());
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: taglib_properties_read LIST [ROUNDS]\n");
    return 2;
  }
  const auto [perFile, sum] = bench::bestRoundPerFile(bench::listedFiles(argv[1]),
                                                      argc > 2 ? std::atoi(argv[2]) : 5, readOne);
  std::printf("%.2f\n", perFile);
  return sum == 0 ? 1 : 0;
}
