// Writing many records to their files with the saves' barriers shared: every file
// opened and written in memory, then closed together.
#include <algorithm>

#include "container/reason.h"
#include "file/file_handle.h"
#include "file/record_on_handle.h"
#include "quorvane/metadata.h"

namespace quorvane {
namespace {

// Files open at once: each holds a descriptor until its batch is closed.
constexpr size_t kFilesPerBatch = 256;

// Closes the handles held together, each write's reason into `out`.
void closeHeld(std::vector<MP4Reason>& out, std::vector<MP4FileHandle>& handles,
               std::vector<size_t>& index, std::vector<MP4Reason>& reasons) {
  MP4CloseMany(handles.data(), handles.size(), 0, nullptr, reasons.data());
  for (size_t k = 0; k < index.size(); ++k) out[index[k]] = reasons[k];
  handles.clear();
  index.clear();
}

// The files of writes[from, to): `out` gets each one's reason. Where the process may
// hold fewer files open than a batch, the files held are closed when no more can be
// opened, and the rest go on after them.
void writeBatch(const std::vector<RecordWrite>& writes, size_t from, size_t to,
                std::vector<MP4Reason>& out, std::vector<MP4FileHandle>& handles,
                std::vector<size_t>& index, std::vector<MP4Reason>& reasons) {
  for (size_t i = from; i < to; ++i) {
    const RecordWrite& w = writes[i];
    if (!w.record || !w.url || !w.url->path()) {
      out[i] = MP4_REASON_INVALID_ARGUMENT;
      continue;
    }
    for (;;) {
      container::setReason(MP4_REASON_NONE);
      const bool opened = container::guarded(false, [&] {
        OpenFile file(MP4Modify(w.url->path()->c_str(), 0));
        if (!file || !writeRecordToHandle(*w.record, file.get())) return false;  // discarded
        handles.push_back(file.get());
        index.push_back(i);
        file.release();
        return true;
      });
      if (opened) break;
      const MP4Reason why = MP4GetLastReason();
      if (why == MP4_REASON_TOO_MANY_OPEN_FILES && !handles.empty()) {
        closeHeld(out, handles, index, reasons);
        continue;
      }
      out[i] = why == MP4_REASON_NONE ? MP4_REASON_IO_ERROR : why;
      break;
    }
  }
  closeHeld(out, handles, index, reasons);
}

}  // namespace

std::vector<MP4Reason> writeRecords(const std::vector<RecordWrite>& writes) {
  std::vector<MP4Reason> out;
  std::vector<MP4FileHandle> handles;
  std::vector<size_t> index;
  std::vector<MP4Reason> reasons;
  const bool ready = container::guarded(false, [&] {
    out.assign(writes.size(), MP4_REASON_NONE);
    handles.reserve(kFilesPerBatch);
    index.reserve(kFilesPerBatch);
    reasons.resize(kFilesPerBatch);
    return true;
  });
  if (!ready) return {};
  const MP4Reason before = MP4GetLastReason();
  for (size_t from = 0; from < writes.size(); from += kFilesPerBatch) {
    writeBatch(writes, from, std::min(writes.size(), from + kFilesPerBatch), out, handles, index,
               reasons);
  }
  const auto failed =
      std::find_if(out.begin(), out.end(), [](MP4Reason r) { return r != MP4_REASON_NONE; });
  container::setReason(failed == out.end() ? before : *failed);
  return out;
}

}  // namespace quorvane
