// The title a handle reads: what the save tests check a file by.
#ifndef QUORVANE_TESTS_CONTAINER_TAG_NAME_H
#define QUORVANE_TESTS_CONTAINER_TAG_NAME_H

#include <string>

#include "quorvane/mp4.h"

// The title of an open handle, which it then closes: `absent` when it has none, ""
// when the handle is invalid.
inline std::string nameThenClose(MP4FileHandle h, const std::string& absent = "") {
  if (!h) return {};
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  std::string name = tags->name ? tags->name : absent;
  MP4TagsFree(tags);
  MP4Close(h, 0);
  return name;
}

#endif  // QUORVANE_TESTS_CONTAINER_TAG_NAME_H
