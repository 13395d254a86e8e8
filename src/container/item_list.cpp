/*
 * Parses an ilst body into items that share its buffer, and renders items and whole lists back to
 * bytes. Parsing walks the boxes twice, first to count them and then to read each into its item.
 * Whatever is not understood stays in an item's bytes or in the list's tail, and writing copies
 * those bytes instead of rebuilding them from the parsed fields.
 */
#include "container/item_list.h"

#include <atomic>

#include "container/box_header.h"

namespace quorvane::container {

namespace {

// Counting starts at 1, so 0 is left to mean no item: the item API refuses a null handle.
std::atomic<uint64_t> nextItemId{1};

}  // namespace

// Relaxed order is enough, since the ids need only differ and no other data is published through
// the counter.
uint64_t newItemId() { return nextItemId.fetch_add(1, std::memory_order_relaxed); }

uint64_t newItemIds(size_t count) { return nextItemId.fetch_add(count, std::memory_order_relaxed); }

namespace {

// mean and name: 4 bytes version and flags, then the text.
std::string fullBoxText(const uint8_t* payload, size_t size) {
  // Too short for version and flags gives empty text, yet readItem still marks the mean or name as
  // present.
  if (size < 4) return {};
  return std::string(reinterpret_cast<const char*>(payload) + 4, size - 4);
}

}  // namespace

Item parseItem(const uint8_t* box, size_t size) {
  // The bytes are copied first, so the item does not depend on the caller's buffer.
  return parseItem(SharedBytes(Bytes(box, box + size)));
}

Item parseItem(const SharedBytes& bytes) { return parseItem(bytes, newItemId()); }

namespace {

// The children of an item box in order, up to the first that does not read (the rest of
// the item stays as its bytes are): `visit(child, offset)` returns false to stop.
template <typename Visit>
void forEachItemChild(const uint8_t* box, size_t size, size_t offset, Visit&& visit) {
  // Eight bytes is the smallest box header. The walk advances by the child's own size, so it
  // relies on parseBoxHeader to return one that is not zero and fits what is left.
  while (offset + 8 <= size) {
    const auto child = parseBoxHeader(box + offset, size - offset, size - offset, false);
    if (!child || !visit(*child, offset)) return;
    offset += size_t(child->size);
  }
}

// A data child the parser takes as a data atom: a plain header and room for its own.
std::optional<DataView> dataAtomAt(const uint8_t* box, const BoxHeader& child, size_t offset) {
  // The fixed offsets below need an 8-byte box header, followed by 4 bytes of type and 4 of
  // locale: a child of 20 bytes has a 4-byte value.
  if (child.type != fourcc("data") || child.size < kDataAtomHeaderSize || child.headerSize != 8) {
    return std::nullopt;
  }
  const uint8_t* payload = box + offset + 8;
  // The first word holds the type set in its top byte and the type code in the other three: 00 00
  // 00 15 is set 0, code 21. The value points into the box, which must outlive the view.
  return DataView{payload[0],
                  readBe32(payload) & 0xffffff,
                  readBe32(payload + 4),
                  {payload + 8, size_t(child.size) - kDataAtomHeaderSize}};
}

// Fills `item` (new) from its box, which it shares.
void readItem(Item& item, const SharedBytes& bytes) {
  item.bytes = bytes;
  const uint8_t* box = bytes.data();
  const size_t size = bytes.size();
  const auto header = parseBoxHeader(box, size, size, false);
  // An item whose header does not read keeps its bytes, with code 0 and no atoms.
  if (!header) return;
  item.code = header->type;
  forEachItemChild(box, size, header->headerSize, [&](const BoxHeader& child, size_t offset) {
    const uint8_t* payload = box + offset + child.headerSize;
    const size_t payloadSize = size_t(child.size - child.headerSize);
    if (child.type == fourcc("data")) {
      const auto view = dataAtomAt(box, child, offset);
      // Atoms past the limit are not listed, but they remain in the item's bytes and are written
      // back.
      if (view && item.data.size() < kMaxDataAtomsPerItem) {
        DataAtom atom;
        atom.typeSet = view->typeSet;
        atom.typeCode = view->typeCode;
        atom.locale = view->locale;
        atom.value = bytes.slice(offset + kDataAtomHeaderSize, view->value.size());
        atom.rawOffset = offset;
        atom.rawSize = size_t(child.size);
        item.data.push_back(std::move(atom));
      }
    } else if (item.code == kFreeformCode && child.type == fourcc("mean") && !item.hasMean) {
      // The first mean wins, as does the first name; later ones stay in the bytes unread.
      item.hasMean = true;
      item.mean = fullBoxText(payload, payloadSize);
    } else if (item.code == kFreeformCode && child.type == fourcc("name") && !item.hasName) {
      item.hasName = true;
      item.name = fullBoxText(payload, payloadSize);
    }
    return true;
  });
}

}  // namespace

Item parseItem(const SharedBytes& bytes, uint64_t id) {
  Item item;
  item.id = id;
  readItem(item, bytes);
  return item;
}

std::optional<DataView> firstDataAtom(const uint8_t* box, const BoxHeader& header) {
  std::optional<DataView> first;
  forEachItemChild(box, size_t(header.size), header.headerSize,
                   [&](const BoxHeader& child, size_t offset) {
                     first = dataAtomAt(box, child, offset);
                     // Stops at the first atom accepted; a data child that is too short is passed
                     // over, as in readItem.
                     return !first;
                   });
  return first;
}

ItemList parseItemList(const SharedBytes& bytes) {
  ItemList list;
  const uint8_t* body = bytes.data();
  const size_t size = bytes.size();
  // The items counted first, so that the list is allocated once.
  size_t count = 0;
  bool cut = false;
  forEachItemBox(body, size, cut, [&](size_t, const BoxHeader&) { ++count; });
  list.items.reserve(count);
  const uint64_t firstId = newItemIds(count);
  const size_t end = forEachItemBox(body, size, cut, [&](size_t offset, const BoxHeader& header) {
    Item& item = list.items.emplace_back();
    // The list already counts the new item, hence the minus one: the first gets firstId, the third
    // firstId + 2.
    item.id = firstId + list.items.size() - 1;
    readItem(item, bytes.slice(offset, size_t(header.size)));
  });
  list.cutAtBound = cut;
  // When the list was cut, the tail starts with the first box past the bound, so writing the list
  // keeps those items.
  list.tail = bytes.slice(end, size - end);
  list.parsed = list.items.size();
  return list;
}

bool addsPastBound(const ItemList& list) {
  if (!list.cutAtBound) return false;
  // Appended items lie from `parsed` on, because items never move. One that was added and then
  // removed does not count.
  for (size_t i = list.parsed; i < list.items.size(); ++i) {
    if (!list.items[i].removed) return true;
  }
  return false;
}

Bytes renderDataAtom(uint8_t typeSet, uint32_t typeCode, uint32_t locale, const uint8_t* value,
                     size_t size) {
  Bytes out;
  out.reserve(kDataAtomHeaderSize + size);
  // The header is given the payload size: type and locale take 8 bytes, so a 4-byte value makes
  // 12.
  appendBoxHeader(out, fourcc("data"), 8 + uint64_t(size));
  // The mask keeps an oversized type code from spilling into the type set.
  appendBe32(out, (uint32_t(typeSet) << 24) | (typeCode & 0xffffff));
  appendBe32(out, locale);
  if (size > 0) append(out, value, size);
  return out;
}

Bytes renderItem(FourCC code, const std::string* mean, const std::string* name,
                 const std::vector<Bytes>& dataAtoms) {
  Bytes payload;
  auto addText = [&payload](FourCC type, const std::string& text) {
    // The four zero bytes of version and flags are part of the size, and fullBoxText skips them on
    // reading.
    appendBoxHeader(payload, type, 4 + uint64_t(text.size()));
    appendBe32(payload, 0);
    append(payload, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  // For any other code, a mean or name passed in is left out of the box.
  if (code == kFreeformCode) {
    if (mean) addText(fourcc("mean"), *mean);
    if (name) addText(fourcc("name"), *name);
  }
  for (const Bytes& atom : dataAtoms) append(payload, atom.data(), atom.size());
  Bytes out;
  appendBoxHeader(out, code, payload.size());
  append(out, payload.data(), payload.size());
  return out;
}

size_t itemListSize(const ItemList& list) {
  size_t size = list.tail.size();
  for (const Item& item : list.items) {
    // This must skip the same items as appendItemList, or the size would not match the bytes
    // written.
    if (!item.removed) size += item.bytes.size();
  }
  return size;
}

void appendItemList(Bytes& out, const ItemList& list) {
  for (const Item& item : list.items) {
    if (!item.removed) append(out, item.bytes.data(), item.bytes.size());
  }
  append(out, list.tail.data(), list.tail.size());
}

}  // namespace quorvane::container
