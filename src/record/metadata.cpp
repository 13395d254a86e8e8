// The record's construction, its state and its eighty accessors.
#include "quorvane/metadata.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

// One field: its getter and setter exclude each other, nothing more.
template <class T>
class Field {
 public:
  T load() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void store(T value) {
    T old;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      old = std::exchange(value_, std::move(value));
    }
    // the replaced value is let go outside the lock
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// What a setter stores. Text and name lists: the record's own copy, so a
// caller that still holds a mutable original cannot change what the record
// holds.
Text stored(Text value) {
  if (!value) return nullptr;
  return std::make_shared<const std::string>(*value);
}

NameList stored(NameList value) {
  if (!value) return nullptr;
  return std::make_shared<const std::vector<std::string>>(*value);
}

// Numbers and the image: the very object given.
NumberRef stored(NumberRef value) { return value; }
ImageRef stored(ImageRef value) { return value; }

}  // namespace

struct MP4Metadata::Fields {
#define QUORVANE_FIELD_MEMBER(Type, field, ...) Field<Type> field;
  QUORVANE_METADATA_FIELDS(QUORVANE_FIELD_MEMBER, QUORVANE_FIELD_MEMBER)
#undef QUORVANE_FIELD_MEMBER
};

MP4Metadata::MP4Metadata() : fields_(std::make_unique<Fields>()) {}

MP4Metadata::~MP4Metadata() = default;

std::shared_ptr<MP4Metadata> MP4Metadata::init() {
  try {
    return std::make_shared<MP4Metadata>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

#define QUORVANE_DEFINE_ACCESSORS(Type, field, Setter, ...)         \
  Type MP4Metadata::field() const { return fields_->field.load(); } \
  void MP4Metadata::Setter(Type value) { fields_->field.store(stored(std::move(value))); }

QUORVANE_METADATA_FIELDS(QUORVANE_DEFINE_ACCESSORS, QUORVANE_DEFINE_ACCESSORS)

#undef QUORVANE_DEFINE_ACCESSORS

}  // namespace quorvane
