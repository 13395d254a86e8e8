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

namespace {

std::string fileIn(const char* dir, int i) {
  return std::string(dir) + "/" + std::to_string(i) + ".m4a";
}

bool read(const std::string& path) {
  TagLib::MP4::File file(path.c_str(), false);
  return file.isValid() && !file.tag()->title().isEmpty();
}

bool retitle(const std::string& path, const char* title) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid()) return false;
  file.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
  return file.save();
}

bool grow(const char* path, std::size_t bytes) {
  TagLib::MP4::File file(path, false);
  if (!file.isValid()) return false;
  file.tag()->setItem("ldes", TagLib::MP4::Item(TagLib::StringList(
                                  TagLib::String(std::string(bytes, 'a'), TagLib::String::UTF8))));
  return file.save();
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
    for (int i = 0; i < 1000; ++i) ok = read(fileIn(argv[2], i)) && ok;
  } else if (what == "title-each" && argc == 4) {
    for (int i = 0; i < 1000; ++i) ok = retitle(fileIn(argv[2], i), argv[3]) && ok;
  } else if (what == "grow" && argc == 4) {
    ok = grow(argv[2], std::strtoul(argv[3], nullptr, 10));
  } else if (what == "covers" && argc == 3) {
    for (int i = 0; i < 1000; ++i) ok = covers(fileIn(argv[2], i)) && ok;
  } else {
    std::fprintf(stderr, "usage: see the comment at the top of bench/taglib_process_bench.cpp\n");
    return 2;
  }
  return ok ? 0 : 1;
}
