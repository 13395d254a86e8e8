// MP4Metadata: the record of the descriptive metadata of one MPEG-4 file.
//
// Forty optional fields, listed in order in quorvane/metadata_fields.h;
// absent is the empty pointer. Text and name-list
// setters store their own copy of the value; number and image setters store
// the very object given (numbers are immutable; the image is shared, so a
// change made to it is seen through every record that holds it).
//
// Each field's getter and setter are atomic with respect to each other. The
// whole-record operations (copy, compare, dump, file reads and writes) take
// the fields one at a time and lock nothing else.
//
// printAll writes 41 log entries: "MP4Metadata :" and one per field,
// "\t<name>:<spaces to 15 characters><value>". Values are shown as: text as
// it stands; a number in decimal; absent as "(null)"; a name list as
// ("a", "b") on one line, a double quote or backslash inside a name escaped
// with a backslash, an empty list as (); an image as
// "<Image 1500x1500, 1 representation>".
#ifndef QUORVANE_METADATA_H
#define QUORVANE_METADATA_H

#include <any>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "quorvane/export.h"
#include "quorvane/image.h"
#include "quorvane/metadata_fields.h"
#include "quorvane/mp4.h"
#include "quorvane/url.h"
#include "quorvane/values.h"

namespace quorvane {

class TagFile;  // quorvane/edit.h

class QUORVANE_API MP4Metadata {
 public:
  // A record whose forty fields are absent. Its state is allocated, so a
  // direct construction can throw std::bad_alloc; init() gives absent instead.
  MP4Metadata();
  virtual ~MP4Metadata();
  MP4Metadata(const MP4Metadata&) = delete;
  MP4Metadata& operator=(const MP4Metadata&) = delete;

  // A new record with every field absent; absent when it cannot be allocated.
  static std::shared_ptr<MP4Metadata> init();
  // A new record holding the source's values; an absent source gives init's.
  static std::shared_ptr<MP4Metadata> initWithMetadata(
      const std::shared_ptr<const MP4Metadata>& source);
  // A new record read from the file, or absent when it cannot be opened.
  static std::shared_ptr<MP4Metadata> initWithFileURL(const std::optional<FileURL>& url);

  // The readers initWithFileURL runs in order, on an open engine handle: the tags,
  // then the iTunEXTC and iTunMOVI freeform items.
  void readTagsOfHandle(MP4FileHandle handle);
  void readItmfEXTCOfHandle(MP4FileHandle handle);
  void readItmfMOVIOfHandle(MP4FileHandle handle);

  // Any object: true for this very record, or for a record of this record's
  // class or of a class derived from it whose fields all match. A record is
  // passed as itself, a plain pointer or a std::shared_ptr, const or not, to
  // MP4Metadata or a class derived from it; inside a std::any it must be a
  // pointer or std::shared_ptr to MP4Metadata itself (a std::any cannot be
  // asked for the bases of what it holds). Anything else, and absent, is not
  // equal.
  bool isEqualTo(const std::any& object) const;
  template <class T>
  bool isEqualTo(const T& object) const;
  // Field by field; an absent argument counts as a record of absent fields.
  bool isEqualToMetadata(const std::shared_ptr<const MP4Metadata>& other) const;

  // Sets every field to the source's value; an absent source clears them all.
  void copyFromMetadata(const std::shared_ptr<const MP4Metadata>& source);
  // Sets every field to what the file holds; false when it cannot be read.
  bool copyFromFileAtURL(const std::optional<FileURL>& url);
  // Makes every field absent.
  void clearAll();
  // Logs every field (the log's sink).
  void printAll() const;

  // The writers writeToURL runs in order on a handle open for editing: the tags, then
  // the iTunEXTC and iTunMOVI items; false when one refuses.
  bool writeTagsOfHandle(MP4FileHandle handle) const;
  bool writeItmfEXTCOfHandle(MP4FileHandle handle) const;
  bool writeItmfMOVIOfHandle(MP4FileHandle handle) const;
  // Runs the writers in order and stops at the first that fails. True only
  // when every writer succeeded and the commit reached the file; when a writer
  // fails, nothing is committed and the file stays byte-identical.
  bool writeToURL(const std::optional<FileURL>& url) const;

  // The same readers and writers on a file open in the edit API, so that a host
  // can mix the record with item edits on one open file. Reading works on a
  // file open for reading or editing; writing needs one open for editing and
  // changes only the open file's items: TagFile::save() commits them with the
  // file's other changes. A writer that fails takes back what the writers
  // before it changed, so false leaves the open file as it was.
  static std::shared_ptr<MP4Metadata> initWithTagFile(const TagFile& file);
  bool readFromTagFile(const TagFile& file);
  bool writeToTagFile(TagFile& file) const;

  // A new record holding this record's values.
  std::shared_ptr<MP4Metadata> metadataCopy() const;
  // The zone is not used.
  std::shared_ptr<MP4Metadata> copyWithZone(void* zone) const;

  // The eighty accessors, in the field order: name(), setName(Text), ...
#define QUORVANE_DECLARE_ACCESSORS(Type, field, Setter, ...) \
  Type field() const;                                        \
  void Setter(Type value);
  QUORVANE_METADATA_FIELDS(QUORVANE_DECLARE_ACCESSORS, QUORVANE_DECLARE_ACCESSORS)
#undef QUORVANE_DECLARE_ACCESSORS

 private:
  // isEqualTo once the object is known to refer to a record, or to none
  // (null).
  bool isEqualToRecord(const MP4Metadata* other) const;

  struct Fields;
  std::unique_ptr<Fields> fields_;
};

// One record and the file to write it to.
struct RecordWrite {
  std::shared_ptr<const MP4Metadata> record;  // what to write
  std::optional<FileURL> url;                 // where
};

// Writes each record to its file as writeToURL does, with the same guarantee for
// each file, the files' saves together with their barriers shared (MP4CloseMany), a
// few hundred files at a time. A write that fails does not stop the others. Gives
// each write's reason, MP4_REASON_NONE for those written; an absent record is
// MP4_REASON_INVALID_ARGUMENT. A file named twice among the same few hundred is held
// by its first write: the later one fails with MP4_REASON_BUSY. Empty, with
// MP4_REASON_NO_MEMORY on the thread, when even that cannot be allocated. The thread's
// reason is the first failing write's, else as it was.
QUORVANE_API std::vector<MP4Reason> writeRecords(const std::vector<RecordWrite>& writes);

namespace detail {
// What a record reference refers to: the pointee of a pointer or a
// std::shared_ptr, or the object itself; void for anything else.
template <class T>
struct Referred {
  using type = std::conditional_t<std::is_class_v<T>, T, void>;
};
template <class T>
struct Referred<T*> {
  using type = T;
};
template <class T>
struct Referred<std::shared_ptr<T>> {
  using type = T;
};
}  // namespace detail

template <class T>
bool MP4Metadata::isEqualTo(const T& object) const {
  using Record = std::remove_cv_t<typename detail::Referred<T>::type>;
  if constexpr (!std::is_base_of_v<MP4Metadata, Record>) {
    return false;
  } else if constexpr (std::is_base_of_v<MP4Metadata, T>) {
    return isEqualToRecord(&object);
  } else {
    return isEqualToRecord(std::to_address(object));
  }
}

// The field table, in the record's field order, for code that goes through
// all forty fields (copy, equality, dump, tools).
enum class FieldKind { Text, Number, Image, NameList };
// A field's value of any kind; std::monostate for absent.
using FieldValue = std::variant<std::monostate, Text, NumberRef, ImageRef, NameList>;

// One row of the field table.
struct MetadataField {
  const char* name;  // the getter's name, e.g. "tvEpisodeID"; also its JSON key
  FieldKind kind;    // the kind of its value
  // A number field's width in the file, in bits (8, 16, 32 or 64): the largest
  // value it keeps is 2^bits - 1, a larger one is cut to its low bits. 0 for
  // the fields that are not numbers.
  unsigned bits;
  // Through the field's getter; absent gives std::monostate.
  FieldValue (*get)(const MP4Metadata& record);
  // Through the field's setter; std::monostate clears the field. A value of
  // another kind is refused (false) and the field is left as it was.
  bool (*set)(MP4Metadata& record, const FieldValue& value);
};

// The number of fields, and the table of them.
inline constexpr std::size_t kMetadataFieldCount = 40;
QUORVANE_API const std::array<MetadataField, kMetadataFieldCount>& metadataFields();

}  // namespace quorvane

#endif  // QUORVANE_METADATA_H
