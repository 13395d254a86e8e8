// TagFile: opening, saving and closing, and the items of any code.
#include <unistd.h>

#include <cerrno>

#include "container/item_catalogue.h"
#include "edit/edit_calls.h"
#include "edit/item_values.h"
#include "quorvane/url.h"

namespace quorvane {

using namespace edit;
using container::fourcc;

namespace {

// Must run right after the failed open, because it reads the engine's last reason. That reason
// wins; failing it, a path that access() cannot reach gives the errno reason, and a file that is
// there gives MP4_REASON_NOT_MP4.
MP4Reason fileOpenReason(const std::string& path) {
  const MP4Reason engine = MP4GetLastReason();
  if (engine != MP4_REASON_NONE) return engine;
  if (::access(path.c_str(), F_OK) != 0) return container::reasonFromErrno(errno);
  return MP4_REASON_NOT_MP4;
}

}  // namespace

// ---- open and close --------------------------------------------------------------

Result<TagFile> TagFile::open(const std::string& path, OpenMode mode, uint32_t modifyFlags) {
  return container::guardedWith(failedResult<TagFile>, [&] {
    Result<TagFile> out;
    // Cleared before the engine is called, or fileOpenReason could report a reason left by an
    // earlier call.
    container::setReason(MP4_REASON_NONE);
    if (!FileURL::isFilePath(path)) {
      out.reason = MP4_REASON_INVALID_ARGUMENT;
      container::setReason(out.reason);
      return out;
    }
    const bool edit = mode == OpenMode::Edit;
    MP4FileHandle handle = edit ? MP4Modify(path.c_str(), modifyFlags) : MP4Read(path.c_str());
    if (!handle) {
      out.reason = fileOpenReason(path);
      container::setReason(out.reason);
      return out;
    }
    // From here the TagFile owns the handle, and its destructor discards whatever save() has not
    // committed.
    out.value = TagFile(handle, edit);
    return out;
  });
}

MP4Reason TagFile::readOnlyReason() const {
  return handle_ ? MP4FileReadOnlyReason(handle_) : MP4_REASON_NONE;
}

// A closed file gives false too, so false alone does not say that the media comes first.
bool TagFile::metadataFirst() const {
  return handle_ && container::moovBeforeMedia(handle_->layout);
}

// The source is left with a null handle, so only one of the two objects ever closes the file.
TagFile::TagFile(TagFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), editable_(other.editable_) {}

TagFile& TagFile::operator=(TagFile&& other) noexcept {
  // Without this test a self-move would close the file and lose its unsaved changes. A real move
  // does discard those of the file held before.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    editable_ = other.editable_;
  }
  return *this;
}

TagFile::~TagFile() { close(); }

void TagFile::close() {
  if (!handle_) return;
  // The handle is nulled as it is passed on, so a second close(), or the destructor after a save,
  // does nothing.
  MP4Close(std::exchange(handle_, nullptr), MP4_CLOSE_DISCARD);
}

// The file is closed whatever the outcome: a failed save cannot be retried on this object, and a
// second call gives MP4_REASON_INVALID_ARGUMENT. A file opened for reading is just closed, with
// success.
Status TagFile::save() {
  if (!handle_) return failed(MP4_REASON_INVALID_ARGUMENT);
  if (!editable_) {
    close();
    return {};
  }
  container::setReason(MP4_REASON_NONE);
  if (MP4Close(std::exchange(handle_, nullptr), 0)) return {};
  const MP4Reason reason = MP4GetLastReason();
  // A failed close that left no reason is reported as an I/O error, so that it cannot pass for
  // success.
  return failed(reason == MP4_REASON_NONE ? MP4_REASON_IO_ERROR : reason);
}

// Entry i of the result belongs to files[i]. For {A, null, B, C} with B read-only, the handles are
// {A, C} and from is {0, 3}, so reasons[1] lands in out[3]. A file listed twice fails at its
// second place, its handle already being gone.
std::vector<Status> TagFile::saveAll(const std::vector<TagFile*>& files) {
  std::vector<Status> out;
  std::vector<MP4FileHandle> handles;
  std::vector<size_t> from;  // the file each handle came from
  std::vector<MP4Reason> reasons;
  // All memory is taken before any handle leaves its TagFile, so the push_backs below cannot throw
  // and strand an open handle.
  const bool ready = container::guarded(false, [&] {
    out.resize(files.size());
    handles.reserve(files.size());
    from.reserve(files.size());
    reasons.resize(files.size());
    return true;
  });
  if (!ready) return {};  // nothing saved, every file still open
  for (size_t i = 0; i < files.size(); ++i) {
    TagFile* file = files[i];
    if (!file || !file->handle_) {
      out[i].reason = MP4_REASON_INVALID_ARGUMENT;
    } else if (!file->editable_) {
      file->close();
    } else {
      handles.push_back(std::exchange(file->handle_, nullptr));
      from.push_back(i);
    }
  }
  MP4CloseMany(handles.data(), handles.size(), 0, nullptr, reasons.data());
  for (size_t k = 0; k < from.size(); ++k) out[from[k]].reason = reasons[k];
  // The first failure in the caller's order becomes the last reason; later ones are found only in
  // the result.
  for (const Status& s : out) {
    if (!s.ok()) {
      container::setReason(s.reason);
      break;
    }
  }
  return out;
}

// ---- the item list ---------------------------------------------------------------

std::vector<FileItem> TagFile::items() const {
  return query<std::vector<FileItem>>([&] {
    std::vector<FileItem> out;
    for (const Item& item : listOf(handle_).items) {
      // Removed items stay in the list with a mark, so each reader has to pass over them.
      if (item.removed) continue;
      FileItem& f = out.emplace_back();
      f.code = container::fourccText(item.code);
      if (item.hasMean) f.mean = item.mean;
      if (item.hasName) f.name = item.name;
      for (const DataAtom& atom : item.data) f.data.push_back(dataOf(atom));
    }
    return out;
  });
}

// ---- any code --------------------------------------------------------------------

std::vector<ItemData> TagFile::data(std::string_view code) const {
  return query<std::vector<ItemData>>([&] {
    std::vector<ItemData> out;
    const auto c = literalCode(code);
    // A code that cannot be read gives the same empty list as a code without items; setData
    // refuses it instead.
    if (!c) return out;
    for (const DataAtom* atom : codeAtomsOf(listOf(handle_), *c)) out.push_back(dataOf(*atom));
    return out;
  });
}

Status TagFile::setData(std::string_view code, const std::vector<ItemData>& values) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    const auto c = literalCode(code);
    if (!c) return failed(MP4_REASON_INVALID_ARGUMENT);
    std::vector<Bytes> atoms;
    for (const ItemData& v : values) {
      // The type code has 24 bits: 0xffffff passes and 0x1000000 is refused. The loop ends before
      // anything is written, so one bad value leaves the item as it was.
      if (v.typeCode > 0xffffff) return failed(MP4_REASON_INVALID_ARGUMENT);
      atoms.push_back(dataAtom(v.typeCode, v.locale, v.value));
    }
    // Equal values write nothing, which includes an empty list for a code that has no data.
    if (data(code) == values) return Status{};
    return writeItemOfCode(handle_, *c, atoms);
  });
}

Status TagFile::remove(std::string_view key) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    // Named freeform rows are matched through their row, not by a plain code, so they are handled
    // first. Any other key falls through to plainCode.
    if (const ItemRow* row = findItemRow(key); row && row->isNamedFreeform()) {
      placeItem(itemsOf(handle_->tree), itemsOfRow(*row), nullptr);
      return Status{};
    }
    const auto code = plainCode(key);
    if (!code) return failed(MP4_REASON_INVALID_ARGUMENT);
    placeItem(itemsOf(handle_->tree), itemsOfCode(*code), nullptr);
    // Success is returned whether or not an item matched, so removing an absent item is no error.
    return Status{};
  });
}

Status TagFile::removeEveryItem() {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    container::ItemList& list = itemsOf(handle_->tree);
    for (container::Item& item : list.items) item.removed = true;
    // Past the last item: bytes that are no item, and the items past the parser's bound.
    list.tail = {};
    list.cutAtBound = false;
    return Status{};
  });
}

}  // namespace quorvane
