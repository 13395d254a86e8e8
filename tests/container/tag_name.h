// The title a handle reads: what the save tests check a file by.
#ifndef QUORVANE_TESTS_CONTAINER_TAG_NAME_H
#define QUORVANE_TESTS_CONTAINER_TAG_NAME_H

#include <string>

#include "quorvane/mp4.h"

// The title of an open handle ("" when it has none or the handle is invalid),
// which it then closes.
inline std::string nameThenClose(MP4FileHandle h) {
  if (!h) return {};
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  std::string name = tags->name ? tags->name : "";
  MP4TagsFree(tags);
  MP4Close(h, 0);
  return name;
}

#endif  // QUORVANE_TESTS_CONTAINER_TAG_NAME_H
