// The covers codec, for the tag record (MP4TagsFetch/MP4TagsStore) and the edit API
// (TagFile) alike: every data atom of the covr items, with the type code it stands for.
#ifndef QUORVANE_CONTAINER_COVER_CODEC_H
#define QUORVANE_CONTAINER_COVER_CODEC_H

#include <cstdint>
#include <span>
#include <vector>

#include "container/item_list.h"
#include "quorvane/reason.h"

namespace quorvane::container {

struct StoredCover {
  SharedBytes bytes;      // the data atom's value, shared with the item list
  uint32_t typeCode = 0;  // an image format's code (artwork_types.h), or 0
};

struct CoverValue {
  std::span<const uint8_t> bytes;
  uint32_t typeCode = 0;  // 0: the format the bytes start like, if any
};

// The image format code whose magic bytes `bytes` start with; 0 for none of them.
uint32_t sniffCoverTypeCode(std::span<const uint8_t> bytes);

// Every data atom of the live covr items, in file order. An atom whose type code
// names no image format takes the format its bytes start like.
std::vector<StoredCover> readCovers(const ItemList& items);

// Makes the covr items hold `covers`, in order (none: removes them); nothing changes
// when they hold these already. A cover the list holds keeps its data atom's bytes.
// MP4_REASON_TOO_LARGE when the covers are more than a moov holds or the list is full.
MP4Reason writeCovers(ItemList& items, std::span<const CoverValue> covers);

}  // namespace quorvane::container

#endif
