#include "container/item_list.h"

#include <atomic>

#include "container/box_header.h"

namespace quorvane::container {

uint64_t newItemId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// mean and name: 4 bytes version and flags, then the text.
std::string fullBoxText(const uint8_t* payload, size_t size) {
  if (size < 4) return {};
  return std::string(reinterpret_cast<const char*>(payload) + 4, size - 4);
}

}  // namespace

Item parseItem(const uint8_t* box, size_t size) {
  return parseItem(SharedBytes(Bytes(box, box + size)));
}

Item parseItem(const SharedBytes& bytes) {
  Item item;
  item.id = newItemId();
  item.bytes = bytes;
  const uint8_t* box = bytes.data();
  const size_t size = bytes.size();
  const auto header = parseBoxHeader(box, size, size, false);
  if (!header) return item;
  item.code = header->type;
  size_t offset = header->headerSize;
  while (offset + 8 <= size) {
    const auto child = parseBoxHeader(box + offset, size - offset, size - offset, false);
    if (!child) break;  // the rest of the item is unreadable; its bytes stay as they are
    const uint8_t* payload = box + offset + child->headerSize;
    const size_t payloadSize = size_t(child->size - child->headerSize);
    if (child->type == fourcc("data")) {
      if (child->size >= kDataAtomHeaderSize && child->headerSize == 8 &&
          item.data.size() < kMaxDataAtomsPerItem) {
        DataAtom atom;
        atom.typeSet = payload[0];
        atom.typeCode = readBe32(payload) & 0xffffff;
        atom.locale = readBe32(payload + 4);
        atom.value = bytes.slice(offset + child->headerSize + 8, payloadSize - 8);
        atom.rawOffset = offset;
        atom.rawSize = size_t(child->size);
        item.data.push_back(std::move(atom));
      }
    } else if (item.code == kFreeformCode && child->type == fourcc("mean") && !item.hasMean) {
      item.hasMean = true;
      item.mean = fullBoxText(payload, payloadSize);
    } else if (item.code == kFreeformCode && child->type == fourcc("name") && !item.hasName) {
      item.hasName = true;
      item.name = fullBoxText(payload, payloadSize);
    }
    offset += size_t(child->size);
  }
  return item;
}

ItemList parseItemList(const SharedBytes& bytes) {
  ItemList list;
  const uint8_t* body = bytes.data();
  const size_t size = bytes.size();
  // The items counted first, so that the list is allocated once.
  size_t count = 0;
  for (size_t at = 0; at < size && count < kMaxItems; ++count) {
    const auto header = parseBoxHeader(body + at, size - at, size - at, false);
    if (!header) break;
    at += size_t(header->size);
  }
  list.items.reserve(count);
  size_t offset = 0;
  while (offset < size) {
    const auto header = parseBoxHeader(body + offset, size - offset, size - offset, false);
    if (!header) break;
    if (list.items.size() >= kMaxItems) {
      list.cutAtBound = true;
      break;
    }
    list.items.push_back(parseItem(bytes.slice(offset, size_t(header->size))));
    offset += size_t(header->size);
  }
  list.tail = bytes.slice(offset, size - offset);
  list.parsed = list.items.size();
  return list;
}

bool addsPastBound(const ItemList& list) {
  if (!list.cutAtBound) return false;
  for (size_t i = list.parsed; i < list.items.size(); ++i) {
    if (!list.items[i].removed) return true;
  }
  return false;
}

Bytes renderDataAtom(uint8_t typeSet, uint32_t typeCode, uint32_t locale, const uint8_t* value,
                     size_t size) {
  Bytes out;
  out.reserve(kDataAtomHeaderSize + size);
  appendBoxHeader(out, fourcc("data"), 8 + uint64_t(size));
  appendBe32(out, (uint32_t(typeSet) << 24) | (typeCode & 0xffffff));
  appendBe32(out, locale);
  if (size > 0) append(out, value, size);
  return out;
}

Bytes renderItem(FourCC code, const std::string* mean, const std::string* name,
                 const std::vector<Bytes>& dataAtoms) {
  Bytes payload;
  auto addText = [&payload](FourCC type, const std::string& text) {
    appendBoxHeader(payload, type, 4 + uint64_t(text.size()));
    appendBe32(payload, 0);
    append(payload, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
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
