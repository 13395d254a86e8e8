// TagLib's side of the start-up table (bench/process_table.py): the same
// commands as process_bench where TagLib has them. TagLib's saves never sync.
//
//   taglib_process_bench load
//   taglib_process_bench read FILE
//   taglib_process_bench read-many DIR
//   taglib_process_bench title-each DIR TITLE
//   taglib_process_bench grow FILE BYTES
//   taglib_process_bench covers DIR          every file's cover bytes
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_files.h"
#include "taglib_saves.h"

namespace {

bool read(const std::string& path) {
  TagLib::MP4::File file(path.c_str(), false);
  return file.isValid() && !file.tag()->title().isEmpty();
}

bool covers(const std::string& path) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid()) return false;
  const TagLib::MP4::CoverArtList list = file.tag()->item("covr").toCoverArtList();
  return !list.isEmpty() && list.front().data().size() > 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  bool ok = true;
  if (what == "load") {
    ok = argc > 5 ? read(argv[2]) : true;
  } else if (what == "read" && argc == 3) {
    ok = read(argv[2]);
  } else if (what == "read-many" && argc == 3) {
    for (const auto& f : bench::numberedFiles(argv[2])) ok = read(f) && ok;
  } else if (what == "title-each" && argc == 4) {
    ok = bench::retitleWithTagLib(bench::numberedFiles(argv[2]), argv[3]).empty();
  } else if (what == "grow" && argc == 4) {
    ok = bench::saveLongDescriptionWithTagLib(argv[2],
                                              std::string(std::strtoul(argv[3], nullptr, 10), 'a'));
  } else if (what == "covers" && argc == 3) {
    for (const auto& f : bench::numberedFiles(argv[2])) ok = covers(f) && ok;
  } else {
    std::fprintf(stderr, "usage: see the comment at the top of bench/taglib_process_bench.cpp\n");
    return 2;
  }
  return ok ? 0 : 1;
}
