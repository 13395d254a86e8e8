// Copying one record's fields into another, and clearing.
#include <memory>
#include <variant>

#include "quorvane/metadata.h"

namespace quorvane {

namespace {

// Field by field, in the record's order: each value is read from the source
// and handed to this record's setter before the next field is read. An absent
// source reads as absent in every field. The setters do the copying.
void copyFields(MP4Metadata& target, const MP4Metadata* source) {
  for (const MetadataField& field : metadataFields()) {
    field.set(target, source ? field.get(*source) : FieldValue{std::monostate{}});
  }
}

std::shared_ptr<MP4Metadata> recordCopiedFrom(const MP4Metadata* source) {
  std::shared_ptr<MP4Metadata> record = MP4Metadata::init();
  if (record) copyFields(*record, source);
  return record;
}

}  // namespace

std::shared_ptr<MP4Metadata> MP4Metadata::initWithMetadata(
    const std::shared_ptr<const MP4Metadata>& source) {
  return recordCopiedFrom(source.get());
}

void MP4Metadata::copyFromMetadata(const std::shared_ptr<const MP4Metadata>& source) {
  copyFields(*this, source.get());
}

void MP4Metadata::clearAll() { copyFields(*this, nullptr); }

// Always a plain MP4Metadata, whatever the class of this record.
std::shared_ptr<MP4Metadata> MP4Metadata::metadataCopy() const { return recordCopiedFrom(this); }

std::shared_ptr<MP4Metadata> MP4Metadata::copyWithZone(void* /*zone*/) const {
  return metadataCopy();
}

}  // namespace quorvane
