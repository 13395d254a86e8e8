// The tag record: MP4Tags members pointing into memory the record owns.
#include <cstring>
#include <memory>
#include <string_view>

#include "container/guarded.h"
#include "container/mp4_file.h"
#include "container/tag_fields.h"
#include "formats/utf8.h"

using namespace quorvane::container;

namespace {

// Typed storage a member points at; only the one matching the member's kind is used.
struct TagSlot {
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  MP4TagTrack track{};
  MP4TagDisk disk{};
};

struct TagsRecord {
  MP4Tags tags{};
  TagValues values;  // members[i] backs member i; slots[i] holds its typed copy
  std::array<TagSlot, kTagCount> slots;
  std::vector<MP4TagArtwork> artView;
};

// Text as a member carries it: well-formed UTF-8 up to its first NUL, where the C
// string ends. In place, as most texts already are so and keep their buffer.
void makeMemberText(std::string& text) {
  if (quorvane::formats::isAsciiWithoutNul(text)) return;
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (!quorvane::formats::isUtf8(text)) text = quorvane::formats::repairUtf8(text);
}

std::string memberText(std::string_view text) {
  std::string out(text);
  makeMemberText(out);
  return out;
}

// A value read for a member made what the member gives.
void asMember(const TagField& field, TagValue& value) {
  if (value.present && field.type == MemberType::Text) makeMemberText(value.text);
}

// The value a fetch of these items gives the member. The store compares with this, not
// with the item's bytes, so a member handed back as it was fetched leaves its item as it
// is: text holding a NUL, UTF-16 or ill-formed UTF-8, integers of another width, other
// type codes, further data atoms.
TagValue fetchedValue(const TagField& field, const ItemList& items) {
  TagValue value = readTagValue(field, items);
  asMember(field, value);
  return value;
}

TagsRecord* recordOf(const MP4Tags* tags) {
  return tags ? static_cast<TagsRecord*>(tags->__handle) : nullptr;
}

void setMember(MP4Tags& tags, size_t member, const void* p) {
  std::memcpy(reinterpret_cast<char*>(&tags) + member, &p, sizeof p);
}

// Points the member at the slot's value, or null when absent.
void expose(TagsRecord& r, size_t index) {
  const TagField& field = kTagFields[index];
  TagSlot& slot = r.slots[index];
  const TagValue& value = r.values.members[index];
  const void* p = nullptr;
  if (value.present) {
    switch (field.type) {
      case MemberType::Text:
        p = value.text.c_str();
        break;
      case MemberType::U8:
        slot.u8 = uint8_t(value.number);
        p = &slot.u8;
        break;
      case MemberType::U16:
        slot.u16 = uint16_t(value.number);
        p = &slot.u16;
        break;
      case MemberType::U32:
        slot.u32 = uint32_t(value.number);
        p = &slot.u32;
        break;
      case MemberType::U64:
        slot.u64 = value.number;
        p = &slot.u64;
        break;
      case MemberType::Track:
        slot.track = {uint16_t(value.number), value.total};
        p = &slot.track;
        break;
      case MemberType::Disk:
        slot.disk = {uint16_t(value.number), value.total};
        p = &slot.disk;
        break;
    }
  }
  setMember(r.tags, field.member, p);
}

void exposeArtwork(TagsRecord& r) {
  r.artView.clear();
  for (ArtworkEntry& entry : r.values.art) {
    // Read-only for the caller, as every member is.
    r.artView.push_back(
        {const_cast<uint8_t*>(entry.bytes.data()), uint32_t(entry.bytes.size()), entry.type});
  }
  r.tags.artwork = r.artView.empty() ? nullptr : r.artView.data();
  r.tags.artworkCount = uint32_t(r.artView.size());
}

bool setValue(const MP4Tags* tags, Tag tag, TagValue value) {
  TagsRecord* r = recordOf(tags);
  if (!r) return false;
  const size_t index = size_t(tag);
  r->values.members[index] = std::move(value);
  expose(*r, index);
  return true;
}

bool setText(const MP4Tags* tags, Tag tag, const char* text) {
  TagValue value;
  if (text) {
    value.present = true;
    value.text = memberText(text);  // a copy, even when `text` is the member itself
  }
  return setValue(tags, tag, std::move(value));
}

template <typename T>
bool setNumber(const MP4Tags* tags, Tag tag, const T* number) {
  TagValue value;
  if (number) {
    value.present = true;
    value.number = *number;
  }
  return setValue(tags, tag, std::move(value));
}

template <typename T>
bool setPair(const MP4Tags* tags, Tag tag, const T* pair) {
  TagValue value;
  if (pair) {
    value.present = true;
    value.number = pair->index;
    value.total = pair->total;
  }
  return setValue(tags, tag, std::move(value));
}

bool setFrom(const MP4Tags* tags, Tag tag, const char* v) { return setText(tags, tag, v); }
bool setFrom(const MP4Tags* tags, Tag tag, const MP4TagTrack* v) { return setPair(tags, tag, v); }
bool setFrom(const MP4Tags* tags, Tag tag, const MP4TagDisk* v) { return setPair(tags, tag, v); }
template <typename T>
bool setFrom(const MP4Tags* tags, Tag tag, const T* v) {
  return setNumber(tags, tag, v);
}

std::optional<ArtworkEntry> entryOf(const MP4TagArtwork* art) {
  if (!art || (!art->data && art->size > 0)) return std::nullopt;
  ArtworkEntry entry;
  const auto* p = static_cast<const uint8_t*>(art->data);
  if (art->size > 0) entry.bytes = SharedBytes(Bytes(p, p + art->size));
  entry.type = art->type;
  return entry;
}

}  // namespace

namespace quorvane::container {

SharedBytes artworkBytes(const MP4Tags* tags, uint32_t index) {
  const TagsRecord* r = recordOf(tags);
  if (!r || index >= r->values.art.size()) return {};
  return r->values.art[index].bytes;
}

}  // namespace quorvane::container

extern "C" {

const MP4Tags* MP4TagsAlloc(void) {
  auto* r = new (std::nothrow) TagsRecord;
  if (!r) return nullptr;
  r->tags.__handle = r;
  return &r->tags;
}

void MP4TagsFree(const MP4Tags* tags) { delete recordOf(tags); }

bool MP4TagsFetch(const MP4Tags* tags, MP4FileHandle hFile) {
  return guarded(false, [&] {
    TagsRecord* r = recordOf(tags);
    if (!r || !hFile) return false;
    // Tags of a list nobody has parsed come straight from its item boxes.
    const MetadataTree& tree = hFile->tree;
    if (tree.parsedItems) {
      readTags(*tree.parsedItems, r->values);
    } else {
      readTagsFromItemBoxes(itemBoxes(tree), r->values);
    }
    for (size_t i = 0; i < kTagCount; ++i) {
      asMember(kTagFields[i], r->values.members[i]);
      expose(*r, i);
    }
    exposeArtwork(*r);
    return true;
  });
}

// Compares each member with what a fetch of this handle's items gives it now (the
// record may come from another file) and changes only the items that differ.
bool MP4TagsStore(const MP4Tags* tags, MP4FileHandle hFile) {
  return guarded(false, [&] {
    TagsRecord* r = recordOf(tags);
    if (!r || !hFile || !hFile->writable) return false;
    ItemList& items = itemsOf(hFile->tree);
    MP4Reason reason = MP4_REASON_NONE;
    for (size_t i = 0; i < kTagCount && reason == MP4_REASON_NONE; ++i) {
      const TagValue& wanted = r->values.members[i];
      if (fetchedValue(kTagFields[i], items) != wanted) {
        reason = writeTagValue(kTagFields[i], wanted, items);
      }
    }
    if (reason == MP4_REASON_NONE && readArtwork(items) != r->values.art) {
      reason = writeArtwork(r->values.art, items);
    }
    return reason == MP4_REASON_NONE || fail(reason);
  });
}

// One setter per member; the overload of `setFrom` picks the member's kind.
#define QUORVANE_SETTER(setter, code, member, ...)                            \
  bool MP4TagsSet##setter(const MP4Tags* tags, decltype(MP4Tags::member) v) { \
    return guarded(false, [&] { return setFrom(tags, Tag::setter, v); });     \
  }
QUORVANE_TAG_FIELDS(QUORVANE_SETTER)
#undef QUORVANE_SETTER

bool MP4TagsAddArtwork(const MP4Tags* tags, MP4TagArtwork* art) {
  return guarded(false, [&] {
    TagsRecord* r = recordOf(tags);
    auto entry = entryOf(art);
    if (!r || !entry) return false;
    r->values.art.push_back(std::move(*entry));
    exposeArtwork(*r);
    return true;
  });
}

bool MP4TagsSetArtwork(const MP4Tags* tags, uint32_t index, MP4TagArtwork* art) {
  return guarded(false, [&] {
    TagsRecord* r = recordOf(tags);
    auto entry = entryOf(art);
    if (!r || !entry || index >= r->values.art.size()) return false;
    r->values.art[index] = std::move(*entry);
    exposeArtwork(*r);
    return true;
  });
}

bool MP4TagsRemoveArtwork(const MP4Tags* tags, uint32_t index) {
  return guarded(false, [&] {
    TagsRecord* r = recordOf(tags);
    if (!r || index >= r->values.art.size()) return false;
    r->values.art.erase(r->values.art.begin() + index);
    exposeArtwork(*r);
    return true;
  });
}

}  // extern "C"
