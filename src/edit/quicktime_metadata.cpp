// TagFile: QuickTime metadata, the mdta keys of the movie and of its tracks.
#include <bit>
#include <cstring>
#include <string>

#include "container/item_codec.h"
#include "container/quicktime_keys.h"
#include "container/text_encoding.h"
#include "edit/edit_calls.h"
#include "edit/item_values.h"
#include "formats/byte_order.h"
#include "formats/utf8.h"

namespace quorvane {

using namespace edit;
using container::QuickTimeMeta;
using container::QuickTimeMetadata;

namespace {

// QuickTime's floats; the item lists' enum calls 24 a parental advisory, which a key
// never holds.
constexpr uint32_t kFloat32Type = 23;
constexpr uint32_t kFloat64Type = 24;

// An integer read unsigned in `width` bytes as the two's complement of that width: a
// signed type's value.
int64_t signedInWidth(uint64_t value, size_t width) {
  // At full width the cast already gives the signed value, and the subtraction below could
  // overflow.
  if (width >= 8) return int64_t(value);
  // Flipping the sign bit and subtracting it extends the sign. In one byte, 0xFF becomes 0x7F, and
  // 127 - 128 is -1; 0x7F becomes 0xFF, and 255 - 128 is 127. The width must be at least 1 and the
  // value must have no bits above it.
  const uint64_t sign = uint64_t(1) << (8 * width - 1);
  return int64_t(value ^ sign) - int64_t(sign);
}

std::optional<CoverFormat> imageFormat(uint32_t type) {
  // The format's enum value is itself the data atom's type code, so a type that equals none of the
  // listed formats is no cover.
  for (CoverFormat format : coverFormats()) {
    if (uint32_t(format) == type) return format;
  }
  return std::nullopt;
}

// Smallest of 1, 2 and 4 bytes holding the value; 8 when none does.
size_t widthOf(uint64_t magnitudeBits) {
  if (magnitudeBits <= 8) return 1;
  if (magnitudeBits <= 16) return 2;
  if (magnitudeBits <= 32) return 4;
  return 8;
}

size_t signedWidth(int64_t v) {
  for (size_t n : {1, 2, 4}) {
    // The range of n bytes runs from low to -low - 1. For n = 1 that is -128 to 127, so 128 takes
    // 2 bytes; 40000 is past 32767 and takes 4, as no 3-byte width is offered.
    const int64_t low = -(int64_t(1) << (8 * n - 1));
    if (v >= low && v < -low) return n;
  }
  return 8;
}

size_t unsignedWidth(uint64_t v) {
  // Counts the bits up to the highest one set: 255 has 8 and takes 1 byte, 256 has 9 and takes 2.
  // Zero has none and still takes 1 byte. The bound of 64 keeps the shift below the type's width,
  // where it is defined.
  size_t bits = 0;
  while (bits < 64 && (v >> bits) != 0) ++bits;
  return widthOf(bits);
}

struct Encoded {
  uint32_t type = 0;
  uint32_t locale = 0;
  Bytes bytes;
};

// Joins several lambdas into one object whose overloads std::visit chooses from by the alternative
// held; the guide below deduces the lambdas' types.
template <typename... F>
struct Visitor : F... {
  using F::operator()...;
};
template <typename... F>
Visitor(F...) -> Visitor<F...>;

// Gives the type code and bytes a value is stored as, or nullopt for one that cannot be stored,
// which the setter turns into a refusal. Numbers take the smallest width that keeps them exact.
std::optional<Encoded> encode(const QuickTimeValue& value) {
  return std::visit(Visitor{
                        [](const std::string& text) -> std::optional<Encoded> {
                          if (!formats::isUtf8(text)) return std::nullopt;
                          return Encoded{MP4_ITMF_BT_UTF8, 0, Bytes(text.begin(), text.end())};
                        },
                        [](int64_t v) -> std::optional<Encoded> {
                          const size_t n = signedWidth(v);
                          return Encoded{MP4_ITMF_BT_INTEGER, 0,
                                         container::encodeInteger(uint64_t(v), uint8_t(n))};
                        },
                        [](uint64_t v) -> std::optional<Encoded> {
                          const size_t n = unsignedWidth(v);
                          return Encoded{MP4_ITMF_BT_UNSIGNED_INTEGER, 0,
                                         container::encodeInteger(v, uint8_t(n))};
                        },
                        [](double v) -> std::optional<Encoded> {
                          const float narrow = float(v);
                          // Four bytes are used when narrowing loses nothing: 0.5 survives the
                          // round trip, 0.1 does not and takes eight. NaN never equals itself, so
                          // the second test is what sends it to the short form.
                          if (double(narrow) == v || v != v) {
                            uint32_t bits = 0;
                            // The float's bit pattern is stored as an integer, and
                            // quickTimeValueOf turns it back with be32; the eight-byte form pairs
                            // with be64.
                            std::memcpy(&bits, &narrow, 4);
                            return Encoded{kFloat32Type, 0, container::encodeInteger(bits, 4)};
                          }
                          uint64_t bits = 0;
                          std::memcpy(&bits, &v, 8);
                          return Encoded{kFloat64Type, 0, container::encodeInteger(bits, 8)};
                        },
                        [](const Cover& cover) -> std::optional<Encoded> {
                          // The format supplies the type code, so a cover of unknown format is
                          // refused rather than stored under a code that says nothing.
                          if (cover.format == CoverFormat::Unknown) return std::nullopt;
                          return Encoded{uint32_t(cover.format), 0, cover.bytes.toVector()};
                        },
                        [](const ItemData& data) -> std::optional<Encoded> {
                          if (data.typeCode > 0xffffff) return std::nullopt;
                          return Encoded{data.typeCode, data.locale, data.value.toVector()};
                        },
                    },
                    value);
}

// Whether two values store as one: floats by their bits, so that the NaN the file holds
// is equal to itself and -0.0 differs from 0.0.
bool sameValue(const QuickTimeValue& a, const QuickTimeValue& b) {
  const double* x = std::get_if<double>(&a);
  const double* y = std::get_if<double>(&b);
  if (x && y) return std::bit_cast<uint64_t>(*x) == std::bit_cast<uint64_t>(*y);
  // Different alternatives are never equal: a signed 5 and an unsigned 5 differ, as they are
  // stored under different type codes.
  return a == b;
}

// Track ID 0 stands for the movie's own metadata. The pointer goes into the metas vector, so
// adding a meta can invalidate it.
QuickTimeMeta* metaOf(QuickTimeMetadata& metadata, uint32_t trackId) {
  for (QuickTimeMeta& meta : metadata.metas) {
    if (meta.trackId == trackId) return &meta;
  }
  return nullptr;
}

// An argument refused for what it is, with the reason in the status's detail.
Status refused(std::string detail) {
  Status status = failed(MP4_REASON_INVALID_ARGUMENT);
  status.detail = std::move(detail);
  return status;
}

QuickTimeMetadata* metadataOf(MP4FileHandle handle) {
  if (!handle) return nullptr;
  return container::quickTimeOf(*handle);
}

}  // namespace

// Turns a data atom into the most specific value its type and size allow. Data that fits no case
// comes back unchanged, so nothing is lost and encode can store it again.
QuickTimeValue quickTimeValueOf(const ItemData& data) {
  const uint32_t type = data.typeCode;
  const container::DataView view{0, type, data.locale, data.value};
  const size_t n = view.value.size();
  switch (type) {
    case MP4_ITMF_BT_UTF8:
    case MP4_ITMF_BT_UTF8_SORT:
      return std::string(data.value.begin(), data.value.end());
    case MP4_ITMF_BT_UTF16:
    case MP4_ITMF_BT_UTF16_SORT:
      return container::utf16ToUtf8(data.value.data(), n);
    case kFloat32Type:
      // A float type with any other number of bytes stays raw data instead of being read in part.
      if (n == 4) return double(std::bit_cast<float>(formats::be32(view.value, 0)));
      return data;
    case kFloat64Type:
      if (n == 8) return std::bit_cast<double>(formats::be64(view.value, 0));
      return data;
    default:
      break;
  }
  // An integer in a size its type takes: a sized type exactly its own, 21 and 22 any of
  // 1 to 8 bytes (which the codec reads).
  const container::IntegerType* integer = container::integerTypeOf(type);
  // A width of 0 marks a type that takes several sizes; any other must match the data exactly.
  if (integer && (integer->width == 0 || n == integer->width)) {
    if (const std::optional<uint64_t> v = container::decodeInteger(view)) {
      // The sign is taken from the bytes present, not from the type: FF FE under a signed type is
      // 0xFFFE in two bytes, which gives -2.
      return integer->isSigned ? QuickTimeValue(signedInWidth(*v, n)) : QuickTimeValue(*v);
    }
  }
  if (const auto format = imageFormat(type)) return Cover{*format, data.value};
  return data;
}

std::vector<QuickTimeItem> TagFile::quickTimeItems() const {
  return query<std::vector<QuickTimeItem>>([&] {
    std::vector<QuickTimeItem> out;
    QuickTimeMetadata* metadata = metadataOf(handle_);
    if (!metadata) return out;
    for (const QuickTimeMeta& meta : metadata->metas) {
      for (const Item& item : meta.items.items) {
        if (item.removed) continue;
        const container::QuickTimeKey* key = container::keyOfItem(meta, item);
        // An item that no key in its meta belongs to has no name to report and is left out.
        if (!key) continue;
        QuickTimeItem entry{meta.trackId, key->name, key->space, {}};
        for (const DataAtom& atom : item.data) entry.data.push_back(dataOf(atom));
        out.push_back(std::move(entry));
      }
    }
    return out;
  });
}

std::optional<QuickTimeValue> TagFile::quickTimeValue(std::string_view key,
                                                      uint32_t trackId) const {
  return query<std::optional<QuickTimeValue>>([&]() -> std::optional<QuickTimeValue> {
    QuickTimeMetadata* metadata = metadataOf(handle_);
    if (!metadata) return std::nullopt;
    QuickTimeMeta* meta = metaOf(*metadata, trackId);
    if (!meta) return std::nullopt;
    // The first item of the key that holds data decides, and only its first atom is read;
    // quickTimeItems gives the rest.
    for (const Item* item : container::itemsOfKey(*meta, key)) {
      if (!item->data.empty()) return quickTimeValueOf(dataOf(item->data.front()));
    }
    return std::nullopt;
  });
}

Status TagFile::setQuickTimeValue(std::string_view key, const QuickTimeValue& value,
                                  uint32_t trackId) {
  return setQuickTimeValues(key, std::vector<QuickTimeValue>{value}, trackId);
}

Status TagFile::setQuickTimeValues(std::string_view key, const std::vector<QuickTimeValue>& values,
                                   uint32_t trackId) {
  return run([&] {
    // The key and all the values are checked and encoded before the metadata is touched, so a
    // refusal there changes nothing.
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    if (key.empty() || key.find('\0') != std::string_view::npos ||
        key.size() > container::kMaxMetadataBytes) {
      return refused("a QuickTime key is a name of 1 to " +
                     std::to_string(container::kMaxMetadataBytes) + " bytes without NUL");
    }
    // An empty list is not taken as a removal; removeQuickTimeKey does that.
    if (values.empty()) return refused("a QuickTime key is set to one value or more");
    std::vector<Bytes> atoms;
    uint64_t bytes = 0;
    for (const QuickTimeValue& value : values) {
      const auto encoded = encode(value);
      if (!encoded) {
        return refused(
            "a QuickTime value is UTF-8 text, a number, a cover of a known format or data of a "
            "type code below 2^24");
      }
      // The running total is checked after each value and before its atom is rendered, so an
      // oversized list stops early.
      bytes += encoded->bytes.size();
      if (bytes > container::kMaxMoovBytes) return failed(MP4_REASON_TOO_LARGE);
      atoms.push_back(dataAtom(encoded->type, encoded->locale, encoded->bytes));
    }
    QuickTimeMetadata* metadata = metadataOf(handle_);
    if (!metadata) return failed(MP4GetLastReason());
    QuickTimeMeta* meta = metaOf(*metadata, trackId);
    if (!meta) {
      // Only a real track ID is looked up in the moov; 0 means the movie and needs no track.
      if (trackId != 0 && !container::moovHasTrack(*handle_->tree.source, trackId)) {
        return refused("the file has no track with ID " + std::to_string(trackId));
      }
      QuickTimeMeta made;
      made.trackId = trackId;
      metadata->metas.push_back(std::move(made));
      // Taken after the push, which may move the vector's elements.
      meta = &metadata->metas.back();
    }
    // The same values as the only item held: nothing to change.
    const auto held = container::itemsOfKey(*meta, key);
    if (held.size() == 1 && held.front()->data.size() == values.size()) {
      bool same = true;
      // Decoded values are compared, not bytes. A signed 5 held in eight bytes equals a new signed
      // 5, so it stays as it is and is not rewritten in one byte; a different locale on the atom
      // does not count as a change either.
      for (size_t i = 0; i < values.size() && same; ++i) {
        same = sameValue(quickTimeValueOf(dataOf(held.front()->data[i])), values[i]);
      }
      if (same) return Status{};
    }
    if (const MP4Reason reason = container::setKeyItem(*meta, key, atoms);
        reason != MP4_REASON_NONE) {
      return failed(reason);
    }
    return Status{};
  });
}

Status TagFile::removeQuickTimeKey(std::string_view key, uint32_t trackId) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    QuickTimeMetadata* metadata = metadataOf(handle_);
    if (!metadata) return failed(MP4GetLastReason());
    QuickTimeMeta* meta = metaOf(*metadata, trackId);
    // Removing a key from a movie or track without metadata succeeds, and no empty meta is made
    // for it.
    if (meta) container::removeKey(*meta, key);
    return Status{};
  });
}

}  // namespace quorvane
