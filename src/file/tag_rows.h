// The record's fields kept in standard tags, each with its tag bridge pair, in
// the record's field order: what reading and writing a file go through.
#ifndef QUORVANE_FILE_TAG_ROWS_H
#define QUORVANE_FILE_TAG_ROWS_H

#include <string_view>

#include "quorvane/metadata.h"
#include "quorvane/tags.h"

namespace quorvane {

struct TagRow {
  // The bridge reader's value handed to the field's setter.
  void (*read)(MP4Metadata& record, const MP4Tags* tags);
  // The field's getter's value handed to the bridge writer; its result.
  bool (*write)(const MP4Metadata& record, const MP4Tags* tags);
  // Whether a false from the writer fails the write. Only the cover's: a cover the
  // record holds that cannot be stored (its data does not decode) must not be
  // dropped from the file in silence; the other writers' results are not looked at
  // (the store decides).
  bool failureFailsTheWrite;
};

namespace tag_rows {

template <class T, void (MP4Metadata::*Set)(T), T (*Read)(const MP4Tags*)>
void readRow(MP4Metadata& record, const MP4Tags* tags) {
  (record.*Set)(Read(tags));
}

template <class T, T (MP4Metadata::*Get)() const, bool (*Write)(const MP4Tags*, const T&)>
bool writeRow(const MP4Metadata& record, const MP4Tags* tags) {
  return Write(tags, (record.*Get)());
}

#define QUORVANE_TAG_ROW(Type, field, Setter, bits, Bridge)                     \
  TagRow{&tag_rows::readRow<Type, &MP4Metadata::Setter, &MP4TagsRead##Bridge>,  \
         &tag_rows::writeRow<Type, &MP4Metadata::field, &MP4TagsWrite##Bridge>, \
         std::string_view(#Bridge) == "Artwork"},
#define QUORVANE_NOT_A_TAG(...)

}  // namespace tag_rows

inline constexpr TagRow kTagRows[] = {
    QUORVANE_METADATA_FIELDS(QUORVANE_TAG_ROW, QUORVANE_NOT_A_TAG)};

#undef QUORVANE_TAG_ROW
#undef QUORVANE_NOT_A_TAG

}  // namespace quorvane

#endif  // QUORVANE_FILE_TAG_ROWS_H
