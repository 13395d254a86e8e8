/*
 * Turns the covr items of an item list into typed covers and writes a new set back. Both
 * directions start from heldAtoms, which flattens the live covr items into one list with each
 * atom's format code settled. writeCovers compares the new covers with that list, then builds a
 * single item from reused and freshly rendered atoms. The list only points into the ItemList, so
 * it must not be used once placeItem has been handed the items.
 */
#include "container/cover_codec.h"

#include <algorithm>

#include "container/artwork_types.h"
#include "container/item_codec.h"
#include "container/mp4_file.h"
#include "formats/image_signature.h"

namespace quorvane::container {
namespace {

constexpr FourCC kCoversCode = fourcc("covr");

uint32_t typeCodeOf(const DataAtom& atom) {
  return isArtworkTypeCode(atom.typeCode) ? atom.typeCode : sniffCoverTypeCode(atom.value);
}

// A data atom of the list, with the item whose bytes hold it.
struct HeldAtom {
  const Item* item;
  const DataAtom* atom;
  uint32_t typeCode;
  bool is(std::span<const uint8_t> bytes, uint32_t code) const {
    return typeCode == code && std::ranges::equal(atom->value, bytes);
  }
  // rawOffset counts from the start of the item's own bytes, which is why the item is kept beside
  // the atom.
  Bytes raw() const {
    const auto from = item->bytes.begin() + atom->rawOffset;
    return Bytes(from, from + atom->rawSize);
  }
};

std::vector<HeldAtom> heldAtoms(const ItemList& items) {
  std::vector<HeldAtom> out;
  for (const Item& item : items.items) {
    if (item.removed || item.code != kCoversCode) continue;
    for (const DataAtom& atom : item.data) out.push_back({&item, &atom, typeCodeOf(atom)});
  }
  return out;
}

}  // namespace

uint32_t sniffCoverTypeCode(std::span<const uint8_t> bytes) {
  const ArtworkType* row = artworkTypeOfSignature(formats::imageSignature(bytes));
  return row ? row->typeCode : 0;
}

std::vector<StoredCover> readCovers(const ItemList& items) {
  std::vector<StoredCover> out;
  for (const HeldAtom& held : heldAtoms(items)) out.push_back({held.atom->value, held.typeCode});
  return out;
}

MP4Reason writeCovers(ItemList& items, std::span<const CoverValue> covers) {
  const std::vector<HeldAtom> old = heldAtoms(items);
  std::vector<uint32_t> codes;
  uint64_t total = 0;
  for (const CoverValue& cover : covers) {
    codes.push_back(cover.typeCode ? cover.typeCode : sniffCoverTypeCode(cover.bytes));
    total += cover.bytes.size();
  }
  // Checked before anything is placed, so a set that is too large leaves the items as they were.
  if (total > kMaxMoovBytes) return MP4_REASON_TOO_LARGE;
  bool same = old.size() == covers.size();
  for (size_t i = 0; same && i < old.size(); ++i) same = old[i].is(covers[i].bytes, codes[i]);
  if (same) return MP4_REASON_NONE;
  if (covers.empty()) return placeItem(items, itemsOfCode(kCoversCode), nullptr);
  // Each old atom is reused at most once: with A and B held, the covers B, B give B's raw bytes
  // and then a newly rendered B.
  std::vector<bool> used(old.size(), false);
  std::vector<Bytes> atoms;
  for (size_t c = 0; c < covers.size(); ++c) {
    size_t i = 0;
    while (i < old.size() && (used[i] || !old[i].is(covers[c].bytes, codes[c]))) ++i;
    if (i < old.size()) {
      used[i] = true;
      atoms.push_back(old[i].raw());
    } else {
      atoms.push_back(
          renderDataAtom(0, codes[c], 0, covers[c].bytes.data(), covers[c].bytes.size()));
    }
  }
  const Bytes item = renderItem(kCoversCode, nullptr, nullptr, atoms);
  return placeItem(items, itemsOfCode(kCoversCode), &item);
}

}  // namespace quorvane::container
