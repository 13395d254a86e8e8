#include "platform/heif_items.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include "formats/box_header.h"
#include "formats/byte_order.h"

namespace quorvane {
namespace {

using formats::fourcc;

// References, properties and data extents: a few for each item.
constexpr std::uint64_t kMaxEntries = 4 * kMaxHEIFItems;

// The fields of a box in order, and its item ids, whose width the box's version sets.
struct Fields : formats::ByteCursor {
  // A 16-bit field in version 0 of a box, a 32-bit one after.
  std::uint64_t id(unsigned version) { return read(version == 0 ? 2 : 4); }
};

struct Box {
  std::uint32_t type = 0;
  ImageBytes payload;
};

// Calls `visit` with each box of `bytes` in order (a box of size 0 runs to the end of
// them). False when a box is malformed or runs past the end, or `visit` says so.
template <typename Visit>
bool forEachBox(ImageBytes bytes, Visit&& visit) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    const auto header = formats::parseBoxHeader(bytes.data() + at, left, left, true);
    if (!header) return false;
    const auto size = static_cast<std::size_t>(header->size);
    if (!visit(
            Box{header->type, bytes.subspan(at + header->headerSize, size - header->headerSize)}))
      return false;
    at += size;
  }
  return true;
}

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Location {
  unsigned method = 0;  // 0: in the file, 1: in idat, 2: in another item
  std::uint64_t base = 0;
  std::vector<Extent> extents;
};

struct Items {
  std::optional<std::uint64_t> primary;
  std::unordered_map<std::uint64_t, Location> locations;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> derivedFrom;  // dimg
  std::uint64_t references = 0;
  std::uint64_t properties = 0;
  std::uint64_t extents = 0;
  std::size_t idatSize = 0;
  bool sawIdat = false;
};

bool readPrimary(ImageBytes payload, Items& items) {
  Fields f{{payload}};
  const unsigned version = static_cast<unsigned>(f.u8());
  f.read(3);
  items.primary = f.id(version);
  return f.ok;
}

bool readItemInfo(ImageBytes payload) {
  Fields f{{payload}};
  const unsigned version = static_cast<unsigned>(f.u8());
  f.read(3);
  const std::uint64_t count = f.id(version);
  return f.ok && count <= kMaxHEIFItems;
}

bool readReferences(ImageBytes payload, Items& items) {
  Fields f{{payload}};
  const unsigned version = static_cast<unsigned>(f.u8());
  f.read(3);
  if (!f.ok) return false;
  return forEachBox(payload.subspan(f.at), [&](const Box& box) {
    Fields r{{box.payload}};
    const std::uint64_t from = r.id(version);
    const std::uint64_t count = r.u16();
    if (!r.ok) return false;
    items.references += count;
    if (items.references > kMaxEntries) return false;
    if (box.type != fourcc("dimg")) return true;
    if (count > kMaxHEIFGridTiles) return false;
    std::vector<std::uint64_t>& to = items.derivedFrom[from];
    for (std::uint64_t i = 0; i < count; ++i) to.push_back(r.id(version));
    return r.ok && to.size() <= kMaxHEIFGridTiles;
  });
}

bool readAssociations(ImageBytes payload) {
  Fields f{{payload}};
  f.u8();
  f.read(3);
  const std::uint64_t count = f.u32();
  return f.ok && count <= kMaxHEIFItems;
}

bool readLocations(ImageBytes payload, Items& items) {
  Fields f{{payload}};
  const unsigned version = static_cast<unsigned>(f.u8());
  f.read(3);
  const std::uint64_t sizes = f.u16();
  const unsigned offsetSize = sizes >> 12 & 15, lengthSize = sizes >> 8 & 15,
                 baseSize = sizes >> 4 & 15, indexSize = version >= 1 ? sizes & 15 : 0;
  for (unsigned size : {offsetSize, lengthSize, baseSize, indexSize}) {
    if (size != 0 && size != 4 && size != 8) return false;
  }
  const std::uint64_t count = version < 2 ? f.u16() : f.u32();
  if (!f.ok || count > kMaxHEIFItems) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t id = version < 2 ? f.u16() : f.u32();
    Location location;
    if (version >= 1) location.method = static_cast<unsigned>(f.u16() & 15);
    f.u16();  // data reference
    location.base = f.read(baseSize);
    const std::uint64_t extents = f.u16();
    // Extents whose fields have no bytes (sizes of 0) take none of the box: only this
    // count bounds them, for this walk (and libheif's).
    items.extents += extents;
    if (!f.ok || items.extents > kMaxEntries) return false;
    for (std::uint64_t e = 0; e < extents; ++e) {
      f.read(indexSize);
      const std::uint64_t offset = f.read(offsetSize);
      const std::uint64_t length = f.read(lengthSize);
      location.extents.push_back({offset, length});
    }
    if (!f.ok) return false;
    items.locations.insert_or_assign(id, std::move(location));
  }
  return true;
}

bool readMeta(ImageBytes payload, Items& items) {
  if (payload.size() < 4) return false;  // version and flags
  return forEachBox(payload.subspan(4), [&](const Box& box) {
    switch (box.type) {
      case fourcc("pitm"):
        return readPrimary(box.payload, items);
      case fourcc("iinf"):
        return readItemInfo(box.payload);
      case fourcc("iref"):
        return readReferences(box.payload, items);
      case fourcc("iloc"):
        return readLocations(box.payload, items);
      case fourcc("idat"):
        items.sawIdat = true;
        items.idatSize = box.payload.size();
        return true;
      case fourcc("iprp"):
        return forEachBox(box.payload, [&](const Box& child) {
          if (child.type == fourcc("ipma")) return readAssociations(child.payload);
          if (child.type != fourcc("ipco")) return true;
          return forEachBox(child.payload,
                            [&](const Box&) { return ++items.properties <= kMaxEntries; });
        });
      default:
        return true;
    }
  });
}

// Whether the item's data, when the file locates it, lies within the file (or its idat).
bool dataWithin(const Items& items, std::uint64_t id, std::uint64_t fileSize) {
  const auto found = items.locations.find(id);
  if (found == items.locations.end()) return true;
  const Location& location = found->second;
  if (location.method > 1) return true;
  const std::uint64_t limit = location.method == 0 ? fileSize : items.idatSize;
  if (location.method == 1 && !items.sawIdat) return false;
  for (const Extent& extent : location.extents) {
    if (location.base > limit || extent.offset > limit - location.base) return false;
    const std::uint64_t start = location.base + extent.offset;
    // A length of 0 runs to the end.
    if (extent.length > limit - start || (extent.length == 0 && start == limit)) return false;
  }
  return true;
}

}  // namespace

bool checkHEIFItems(ImageBytes file) {
  Items items;
  bool sawMeta = false;
  const bool walked = forEachBox(file, [&](const Box& box) {
    if (box.type != fourcc("meta")) return true;
    if (sawMeta) return false;
    sawMeta = true;
    return readMeta(box.payload, items);
  });
  if (!walked || !sawMeta || !items.primary) return false;
  if (!dataWithin(items, *items.primary, file.size())) return false;
  if (const auto tiles = items.derivedFrom.find(*items.primary); tiles != items.derivedFrom.end()) {
    for (const std::uint64_t tile : tiles->second) {
      if (!dataWithin(items, tile, file.size())) return false;
    }
  }
  return true;
}

}  // namespace quorvane
