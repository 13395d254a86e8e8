// taglib_properties_read LIST [ROUNDS]: TagLib reading the tags and the audio properties
// (average accuracy) of every file named in LIST, ROUNDS times (default 5); prints the
// best round's time per file in microseconds.
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: taglib_properties_read LIST [ROUNDS]\n");
    return 2;
  }
  std::vector<std::string> files;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) files.push_back(line);
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  double best = 1e300;
  unsigned sink = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& f : files) {
      TagLib::FileRef ref(f.c_str(), true, TagLib::AudioProperties::Average);
      if (ref.isNull()) continue;
      sink += ref.tag() ? ref.tag()->title().size() + 1 : 0;
      if (const TagLib::AudioProperties* p = ref.audioProperties()) {
        sink +=
            unsigned(p->lengthInMilliseconds() + p->bitrate() + p->sampleRate() + p->channels());
      }
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  std::printf("%.2f\n", files.empty() ? 0.0 : best / double(files.size()));
  return sink == 0 ? 1 : 0;
}
