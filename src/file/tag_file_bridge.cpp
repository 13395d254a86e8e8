// The record on a file open in the edit API: the same readers and writers on the
// TagFile's engine handle. The commit stays the TagFile's own save.
#include "container/mp4_file.h"
#include "container/reason.h"
#include "file/file_handle.h"
#include "file/record_on_handle.h"
#include "quorvane/edit.h"
#include "quorvane/metadata.h"

namespace quorvane {

std::shared_ptr<MP4Metadata> MP4Metadata::initWithTagFile(const TagFile& file) {
  std::shared_ptr<MP4Metadata> record = init();
  if (!record) {
    container::setReason(MP4_REASON_NO_MEMORY);
    return nullptr;
  }
  if (!record->readFromTagFile(file)) return nullptr;
  return record;
}

bool MP4Metadata::readFromTagFile(const TagFile& file) {
  if (!file.isOpen()) return container::fail(MP4_REASON_INVALID_ARGUMENT);
  return container::guarded(false, [&] { return readRecordOfHandle(*this, file.handle()); });
}

bool MP4Metadata::writeToTagFile(TagFile& file) const {
  if (!file.isOpen() || !file.isEditable()) return container::fail(MP4_REASON_INVALID_ARGUMENT);
  MP4FileHandle handle = file.handle();
  return container::guarded(false, [&] {
    // The item list as it was, to put back when a writer fails half way: the
    // changes made through the TagFile before stay, those of the writers go.
    container::ItemList before = itemsOf(handle->tree);
    if (writeRecordToHandle(*this, handle)) return true;
    const MP4Reason why = MP4GetLastReason();
    itemsOf(handle->tree) = std::move(before);
    return container::fail(why == MP4_REASON_NONE ? MP4_REASON_IO_ERROR : why);
  });
}

}  // namespace quorvane
