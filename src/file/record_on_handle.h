// The record's readers and writers in their order on one open handle: what a file
// opened by URL and a file open in the edit API go through alike.
#ifndef QUORVANE_FILE_RECORD_ON_HANDLE_H
#define QUORVANE_FILE_RECORD_ON_HANDLE_H

#include "items/freeform_item.h"
#include "quorvane/metadata.h"

namespace quorvane {

// The standard tags of the handle into the record; false, with the engine's reason,
// when they cannot be fetched (memory), so that no field reads as absent for it.
bool readTagsOf(MP4Metadata& record, MP4FileHandle handle);

// The standard tags, then the content-rating item, then the movie-info item. False, or
// an exception (memory), when the file's values cannot all be read: the caller's read
// fails rather than giving a field as absent.
inline bool readRecordOfHandle(MP4Metadata& record, MP4FileHandle handle) {
  if (!readTagsOf(record, handle)) return false;
  readContentRatingOfHandle(record, handle);
  readMovieInfoOfHandle(record, handle);
  return true;
}

// The same order, stopping at the first writer that fails.
inline bool writeRecordToHandle(const MP4Metadata& record, MP4FileHandle handle) {
  return record.writeTagsOfHandle(handle) && record.writeItmfEXTCOfHandle(handle) &&
         record.writeItmfMOVIOfHandle(handle);
}

}  // namespace quorvane

#endif  // QUORVANE_FILE_RECORD_ON_HANDLE_H
