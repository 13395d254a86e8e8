// One whole process per figure, for the start-up table (bench/process_table.py):
// the library loaded and nothing done, a read of one file, and the 1,000-file
// reads and saves the other benchmarks time inside one process. Prints nothing;
// exits non-zero when a file cannot be read or saved.
//
//   process_bench load
//   process_bench read FILE                 MP4Read, the tags, MP4Close
//   process_bench read-many DIR             the same for DIR/0.m4a .. DIR/999.m4a
//   process_bench title-each DIR TITLE      durable title change, file by file
//   process_bench grow FILE BYTES           a long description of BYTES, durable
//   process_bench save-all DIR TITLE        TagFile set, one TagFile::saveAll
//   process_bench items DIR                 TagFile::open for reading, items()
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quorvane/edit.h"
#include "quorvane/mp4.h"

namespace {

std::vector<std::string> filesIn(const char* dir) {
  std::vector<std::string> files;
  for (int i = 0; i < 1000; ++i)
    files.push_back(std::string(dir) + "/" + std::to_string(i) + ".m4a");
  return files;
}

bool read(const std::string& path) {
  MP4FileHandle file = MP4Read(path.c_str());
  if (file == MP4_INVALID_FILE_HANDLE) return false;
  const MP4Tags* tags = MP4TagsAlloc();
  const bool ok = MP4TagsFetch(tags, file) && tags->name != nullptr;
  MP4TagsFree(tags);
  MP4Close(file, 0);
  return ok;
}

bool retitle(const std::string& path, const char* title) {
  MP4FileHandle file = MP4Modify(path.c_str(), 0);
  if (file == MP4_INVALID_FILE_HANDLE) return false;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, file);
  const bool ok = MP4TagsSetName(tags, title) && MP4TagsStore(tags, file);
  MP4TagsFree(tags);
  return MP4Close(file, 0) && ok;
}

bool grow(const char* path, std::size_t bytes) {
  MP4FileHandle file = MP4Modify(path, 0);
  if (file == MP4_INVALID_FILE_HANDLE) return false;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, file);
  const std::string value(bytes, 'a');
  const bool ok = MP4TagsSetLongDescription(tags, value.c_str()) && MP4TagsStore(tags, file);
  MP4TagsFree(tags);
  return MP4Close(file, 0) && ok;
}

bool saveAll(const char* dir, const char* title) {
  std::vector<quorvane::TagFile> open;
  open.reserve(1000);
  std::vector<quorvane::TagFile*> batch;
  for (const auto& f : filesIn(dir)) {
    auto file = quorvane::TagFile::open(f, quorvane::OpenMode::Edit);
    if (!file || !file.value->setText("name", title)) return false;
    open.push_back(std::move(*file.value));
    batch.push_back(&open.back());
  }
  for (const auto& status : quorvane::TagFile::saveAll(batch))
    if (!status.ok()) return false;
  return true;
}

bool items(const char* dir) {
  std::size_t total = 0;
  for (const auto& f : filesIn(dir)) {
    auto file = quorvane::TagFile::open(f, quorvane::OpenMode::Read);
    if (!file) return false;
    total += file.value->items().size();
  }
  return total > 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  bool ok = false;
  if (what == "load") {
    // The library stays linked: its start-up is what is measured.
    ok = argc > 5 ? MP4Read(argv[2]) != MP4_INVALID_FILE_HANDLE : true;
  } else if (what == "read" && argc == 3) {
    ok = read(argv[2]);
  } else if (what == "read-many" && argc == 3) {
    ok = true;
    for (const auto& f : filesIn(argv[2])) ok = read(f) && ok;
  } else if (what == "title-each" && argc == 4) {
    ok = true;
    for (const auto& f : filesIn(argv[2])) ok = retitle(f, argv[3]) && ok;
  } else if (what == "grow" && argc == 4) {
    ok = grow(argv[2], std::strtoul(argv[3], nullptr, 10));
  } else if (what == "save-all" && argc == 4) {
    ok = saveAll(argv[2], argv[3]);
  } else if (what == "items" && argc == 3) {
    ok = items(argv[2]);
  } else {
    std::fprintf(stderr, "usage: see the comment at the top of bench/process_bench.cpp\n");
    return 2;
  }
  return ok ? 0 : 1;
}
