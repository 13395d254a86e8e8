// The ilst: a list of items, each keeping its exact bytes until a call changes it.
#ifndef QUORVANE_CONTAINER_ITEM_LIST_H
#define QUORVANE_CONTAINER_ITEM_LIST_H

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "container/box_header.h"
#include "container/bytes.h"
#include "container/shared_bytes.h"

namespace quorvane::container {

// Bounds on what one ilst may hold; what lies beyond is kept as unparsed bytes.
constexpr size_t kMaxItems = 16384;
constexpr size_t kMaxDataAtomsPerItem = 4096;
constexpr size_t kDataAtomHeaderSize = 16;

constexpr FourCC kFreeformCode = 0x2d2d2d2d;  // "----"

// A data atom's fields and value, as the item codecs read them.
struct DataView {
  uint8_t typeSet = 0;
  uint32_t typeCode = 0;  // 24 bits
  uint32_t locale = 0;
  std::span<const uint8_t> value;
};

struct DataAtom {
  uint8_t typeSet = 0;
  uint32_t typeCode = 0;  // 24 bits
  uint32_t locale = 0;
  SharedBytes value;  // inside its item's bytes
  // Where the atom's bytes lie inside its item's bytes.
  size_t rawOffset = 0;
  size_t rawSize = 0;
  operator DataView() const { return {typeSet, typeCode, locale, value}; }
};

// An item's data atoms, in order. Nearly every item has one, held in place: a list of
// many items is read without an allocation for each.
class DataAtoms {
 public:
  const DataAtom* begin() const { return spill_.empty() ? &one_ : spill_.data(); }
  const DataAtom* end() const { return begin() + size(); }
  size_t size() const { return spill_.empty() ? size_t(hasOne_) : spill_.size(); }
  bool empty() const { return size() == 0; }
  const DataAtom& operator[](size_t i) const { return begin()[i]; }
  const DataAtom& front() const { return *begin(); }

  void push_back(DataAtom atom) {
    if (spill_.empty() && !hasOne_) {
      one_ = std::move(atom);
      hasOne_ = true;
      return;
    }
    if (spill_.empty()) {
      spill_.reserve(4);
      spill_.push_back(std::exchange(one_, DataAtom{}));
    }
    spill_.push_back(std::move(atom));
  }

 private:
  DataAtom one_;
  bool hasOne_ = false;
  std::vector<DataAtom> spill_;  // all of them, once there are two
};

struct Item {
  uint64_t id = 0;  // engine identity, unique in the process
  FourCC code = 0;
  SharedBytes bytes;  // the whole item box, exactly as it will be written
  bool hasMean = false;
  bool hasName = false;
  std::string mean;
  std::string name;
  DataAtoms data;
  bool removed = false;
};

// Where the items of each code, and the freeform items of each mean and name, lie in a
// list's items, removed ones too, built on the first lookup (codePositions,
// freeformPositions). An entry may name an item since removed or replaced, which a
// lookup checks; an item that takes a place in the list is added (placeItemAt,
// appendItem). Items never move in the list, so places stay.
struct ItemIndex {
  std::unordered_map<FourCC, std::vector<size_t>> ofCode;
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> ofFreeform;
};

struct ItemList {
  std::vector<Item> items;
  mutable std::optional<ItemIndex> index;
  SharedBytes tail;  // trailing bytes that are no item box, kept as they were
  // The parser stopped at kMaxItems: the tail holds items nobody sees, so no item
  // may be added (it could duplicate one of them).
  bool cutAtBound = false;
  size_t parsed = 0;  // items the parser found; later ones were added on the handle
};

// True when items were added to a list cut at the bound.
bool addsPastBound(const ItemList& list);

uint64_t newItemId();
// `count` ids in a row; the first is returned.
uint64_t newItemIds(size_t count);

// Parses the body of an ilst box (what follows its header); the items share its buffer.
ItemList parseItemList(const SharedBytes& body);

// The item boxes of an ilst body as parseItemList takes them, in order: `visit(offset,
// header)` for each, at most kMaxItems. Returns where they end (the tail begins), and
// sets `cut` when a further box lies past the bound.
template <typename Visit>
size_t forEachItemBox(const uint8_t* body, size_t size, bool& cut, Visit&& visit) {
  cut = false;
  size_t offset = 0;
  for (size_t count = 0; offset < size; ++count) {
    const auto header = parseBoxHeader(body + offset, size - offset, size - offset, false);
    if (!header) break;
    if (count == kMaxItems) {
      cut = true;
      break;
    }
    visit(offset, *header);
    offset += size_t(header->size);
  }
  return offset;
}

// The first data atom of an item box (with this header), as parseItem reads it into
// data.front(); nothing when it has none.
std::optional<DataView> firstDataAtom(const uint8_t* box, const BoxHeader& header);
// Parses one item box (header included) that is known to fit; the item shares its
// buffer, or holds a copy of the bytes.
Item parseItem(const SharedBytes& box);
Item parseItem(const SharedBytes& box, uint64_t id);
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
