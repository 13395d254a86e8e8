// The ilst: a list of items, each keeping its exact bytes until a call changes it.
#ifndef QUORVANE_CONTAINER_ITEM_LIST_H
#define QUORVANE_CONTAINER_ITEM_LIST_H

#include <cstdint>
#include <string>
#include <vector>

#include "container/bytes.h"
#include "container/shared_bytes.h"

namespace quorvane::container {

// Bounds on what one ilst may hold; what lies beyond is kept as unparsed bytes.
constexpr size_t kMaxItems = 16384;
constexpr size_t kMaxDataAtomsPerItem = 4096;
constexpr size_t kDataAtomHeaderSize = 16;

constexpr FourCC kFreeformCode = 0x2d2d2d2d;  // "----"

struct DataAtom {
  uint8_t typeSet = 0;
  uint32_t typeCode = 0;  // 24 bits
  uint32_t locale = 0;
  SharedBytes value;  // inside its item's bytes
  // Where the atom's bytes lie inside its item's bytes.
  size_t rawOffset = 0;
  size_t rawSize = 0;
};

struct Item {
  uint64_t id = 0;  // engine identity, unique in the process
  FourCC code = 0;
  SharedBytes bytes;  // the whole item box, exactly as it will be written
  bool hasMean = false;
  bool hasName = false;
  std::string mean;
  std::string name;
  std::vector<DataAtom> data;
  bool removed = false;
};

struct ItemList {
  std::vector<Item> items;
  SharedBytes tail;  // trailing bytes that are no item box, kept as they were
  // The parser stopped at kMaxItems: the tail holds items nobody sees, so no item
  // may be added (it could duplicate one of them).
  bool cutAtBound = false;
  size_t parsed = 0;  // items the parser found; later ones were added on the handle
};

// True when items were added to a list cut at the bound.
bool addsPastBound(const ItemList& list);

uint64_t newItemId();

// Parses the body of an ilst box (what follows its header); the items share its buffer.
ItemList parseItemList(const SharedBytes& body);
// Parses one item box (header included) that is known to fit; the item shares its
// buffer, or holds a copy of the bytes.
Item parseItem(const SharedBytes& box);
Item parseItem(const uint8_t* box, size_t size);

// The item box for these parts: "----" items get mean and name children first.
Bytes renderItem(FourCC code, const std::string* mean, const std::string* name,
                 const std::vector<Bytes>& dataAtoms);
Bytes renderDataAtom(uint8_t typeSet, uint32_t typeCode, uint32_t locale, const uint8_t* value,
                     size_t size);

// The ilst body: every item that is not removed, in order, then the tail.
size_t itemListSize(const ItemList& list);
void appendItemList(Bytes& out, const ItemList& list);

}  // namespace quorvane::container

#endif
