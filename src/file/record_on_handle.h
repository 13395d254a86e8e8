// The record's readers and writers in their order on one open handle: what a file
// opened by URL and a file open in the edit API go through alike.
#ifndef QUORVANE_FILE_RECORD_ON_HANDLE_H
#define QUORVANE_FILE_RECORD_ON_HANDLE_H

#include "quorvane/metadata.h"

namespace quorvane {

// The standard tags, then the content-rating item, then the movie-info item.
inline void readRecordOfHandle(MP4Metadata& record, MP4FileHandle handle) {
  record.readTagsOfHandle(handle);
  record.readItmfEXTCOfHandle(handle);
  record.readItmfMOVIOfHandle(handle);
}

// The same order, stopping at the first writer that fails.
inline bool writeRecordToHandle(const MP4Metadata& record, MP4FileHandle handle) {
  return record.writeTagsOfHandle(handle) && record.writeItmfEXTCOfHandle(handle) &&
         record.writeItmfMOVIOfHandle(handle);
}

}  // namespace quorvane

#endif  // QUORVANE_FILE_RECORD_ON_HANDLE_H
