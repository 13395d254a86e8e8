// One whole process per figure, for the start-up table (bench/process_table.py):
// the library loaded and nothing done, a read of one file, and the 1,000-file
// reads and saves the other benchmarks time inside one process. Prints nothing;
// exits non-zero when a file cannot be read or saved.
//
//   process_bench load
//   process_bench read FILE                 MP4Read, the tags, MP4Close
//   process_bench read-many DIR             the same for DIR/0.m4a .. DIR/999.m4a
//   process_bench floor DIR                 open, one 4 KiB pread, close: the floor of a read
//   process_bench title-each DIR TITLE      durable title change, file by file
//   process_bench grow FILE BYTES           a long description of BYTES, durable
//   process_bench save-all DIR TITLE        TagFile set, one TagFile::saveAll
//   process_bench items DIR                 TagFile::open for reading, items()
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_files.h"
#include "mp4_saves.h"
#include "quorvane/edit.h"
#include "quorvane/mp4.h"

namespace {

bool read(const std::string& path) {
  MP4FileHandle file = MP4Read(path.c_str());
  if (file == MP4_INVALID_FILE_HANDLE) return false;
  const MP4Tags* tags = MP4TagsAlloc();
  const bool ok = MP4TagsFetch(tags, file) && tags->name != nullptr;
  MP4TagsFree(tags);
  MP4Close(file, 0);
  return ok;
}

// What any reader of a small file must do: open it, read its first block, close it.
bool floorRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[4096];
  const bool ok = ::pread(fd, block, sizeof block, 0) > 8;
  ::close(fd);
  return ok;
}

bool saveAll(const char* dir, const char* title) {
  std::vector<quorvane::TagFile> open;
  open.reserve(1000);
  std::vector<quorvane::TagFile*> batch;
  for (const auto& f : bench::numberedFiles(dir)) {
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
  for (const auto& f : bench::numberedFiles(dir)) {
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
    for (const auto& f : bench::numberedFiles(argv[2])) ok = read(f) && ok;
  } else if (what == "floor" && argc == 3) {
    ok = true;
    for (const auto& f : bench::numberedFiles(argv[2])) ok = floorRead(f) && ok;
  } else if (what == "title-each" && argc == 4) {
    ok = true;
    for (const auto& f : bench::numberedFiles(argv[2])) ok = bench::saveTitle(f, argv[3]) && ok;
  } else if (what == "grow" && argc == 4) {
    const std::string value(std::strtoul(argv[3], nullptr, 10), 'a');
    ok = bench::saveLongDescription(argv[2], value.c_str());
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
