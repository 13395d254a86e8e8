// TagLib's one-field saves, which never sync: the peer that the save benchmarks
// are measured against.
#ifndef QUORVANE_BENCH_TAGLIB_SAVES_H
#define QUORVANE_BENCH_TAGLIB_SAVES_H

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <string>
#include <vector>

namespace bench {

inline bool saveTitleWithTagLib(const std::string& path, const TagLib::String& title) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid()) return false;
  file.tag()->setTitle(title);
  return file.save();
}

inline bool saveLongDescriptionWithTagLib(const std::string& path, const std::string& value) {
  TagLib::MP4::File file(path.c_str(), false);
  if (!file.isValid()) return false;
  file.tag()->setItem(
      "ldes", TagLib::MP4::Item(TagLib::StringList(TagLib::String(value, TagLib::String::UTF8))));
  return file.save();
}

// Sets the title of every file and saves it. The first file that failed, or "".
inline std::string retitleWithTagLib(const std::vector<std::string>& files,
                                     const std::string& title) {
  const TagLib::String value(title, TagLib::String::UTF8);
  std::string failed;
  for (const auto& f : files)
    if (!saveTitleWithTagLib(f, value) && failed.empty()) failed = f;
  return failed;
}

}  // namespace bench

#endif  // QUORVANE_BENCH_TAGLIB_SAVES_H
