// set --from-json's reading on any bytes: the manifest's objects, the changes each asks
// for, and those changes applied to a movie in memory that holds QuickTime keys (the
// movie's and a track's) and an XMP packet. A refusal always has its reason; changes
// that apply save, and the saved movie opens again with what show --json reads of it.
#include <quorvane/edit.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "manifest_json.h"
#include "tag_changes.h"
#include "tag_json.h"

namespace {

using namespace quorvane;
using namespace quorvane::tool;

std::vector<uint8_t> movie;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::ifstream in(QUORVANE_FUZZ_MOVIE, std::ios::binary);
  movie.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (movie.empty()) {
    std::fprintf(stderr, "cannot read %s\n", QUORVANE_FUZZ_MOVIE);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ManifestObject> objects;
  std::string error;
  if (!manifestObjects(std::vector<uint8_t>(data, data + size), objects, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  // A few objects are enough to reach every path; each is a save of the movie.
  if (objects.size() > 4) objects.resize(4);
  for (const ManifestObject& object : objects) {
    TagChanges changes;
    if (!changesFromJSON(object.value, changes, error)) {
      if (error.empty()) std::abort();
      continue;
    }
    std::vector<uint8_t> copy = movie;
    auto file = TagFile::openMemory(copy, OpenMode::Edit);
    if (!file) std::abort();
    if (auto problem = applyChanges(*file.value, changes)) {
      if (problem->empty()) std::abort();
      file.value->close();
      continue;
    }
    if (!file.value->save()) continue;  // a value the file cannot hold, with its reason
    auto again = TagFile::openMemory(copy.data(), copy.size());
    if (!again) std::abort();
    volatile size_t sink = tagsJSON(*again.value, "").dump().size();
    (void)sink;
  }
  return 0;
}
