// One save through the C API: MP4Modify, the tags fetched, one field set, stored,
// MP4Close. The saves the benchmarks time, on our side.
#ifndef QUORVANE_BENCH_MP4_SAVES_H
#define QUORVANE_BENCH_MP4_SAVES_H

#include <quorvane/mp4.h>

#include <cstdint>
#include <string>

namespace bench {

template <class Set>
bool saveField(const std::string& path, std::uint32_t flags, Set set) {
  MP4FileHandle file = MP4Modify(path.c_str(), flags);
  if (file == MP4_INVALID_FILE_HANDLE) return false;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, file);
  const bool ok = set(tags) && MP4TagsStore(tags, file);
  MP4TagsFree(tags);
  return MP4Close(file, 0) && ok;
}

inline bool saveTitle(const std::string& path, const char* title, std::uint32_t flags = 0) {
  return saveField(path, flags, [&](const MP4Tags* tags) { return MP4TagsSetName(tags, title); });
}

inline bool saveLongDescription(const std::string& path, const char* value,
                                std::uint32_t flags = 0) {
  return saveField(path, flags,
                   [&](const MP4Tags* tags) { return MP4TagsSetLongDescription(tags, value); });
}

}  // namespace bench

#endif  // QUORVANE_BENCH_MP4_SAVES_H
