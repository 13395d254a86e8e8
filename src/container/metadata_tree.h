// The path to the item list (moov/udta/meta/ilst) held in memory: each box on the path split into
// header, prefix, children and tail, so that everything off the path is written back as it was.
#ifndef QUORVANE_CONTAINER_METADATA_TREE_H
#define QUORVANE_CONTAINER_METADATA_TREE_H

#include <memory>
#include <optional>
#include <vector>

#include "container/box_children.h"
#include "container/item_list.h"

namespace quorvane::container {

struct Span {
  size_t offset = 0;
  size_t size = 0;
};

struct PathBox {
  bool present = false;
  FourCC type = 0;
  bool large = false;  // 64-bit header form, kept on rewrite
  Span prefix;         // between header and first child (meta's version and flags)
  std::vector<ChildBox> children;
  Span tail;      // trailing bytes that are no box (udta's zero terminator)
  int next = -1;  // the child that is the next box on the path
};

struct MetadataTree {
  // The moov box (when opened for modification) or the udta box; the items share it.
  std::shared_ptr<const Bytes> source = std::make_shared<const Bytes>();
  PathBox moov;  // present only when `source` is the moov
  PathBox udta;
  PathBox meta;
  bool mdirMeta = false;  // `meta` has handler mdir
  bool hasIlst = false;
  bool ilstLarge = false;
  Span ilstBody;  // the ilst's payload in `source`
  // The item list, parsed from ilstBody on first use (itemsOf): a reader that only
  // fetches the tags reads them from the item boxes and never builds it. A tree is
  // used on one thread at a time, as its handle is.
  mutable std::optional<ItemList> parsedItems;
};

// The tree's item list, parsed on the first call.
const ItemList& itemsOf(const MetadataTree& tree);
ItemList& itemsOf(MetadataTree& tree);
// The ilst body the item list is parsed from (empty when there is no ilst).
SharedBytes itemBoxes(const MetadataTree& tree);

// Builds the tree from a whole moov box, or from a whole udta box (all a reader needs).
MetadataTree treeFromMoov(Bytes moov);
MetadataTree treeFromUdta(Bytes udta);
// Builds the tree from the part of a udta that a file cut short holds: the udta, and the
// meta and ilst it ends in, are taken to end where the bytes do, so that the items
// wholly inside read and a partial one is left out.
MetadataTree treeFromCutUdta(Bytes udta);

// True when the tree's udta holds a meta with handler mdir (a reader that finds none in
// one udta looks in the next).
bool holdsItemListMeta(const MetadataTree& tree);

// The moov box with the current item list; creates udta, meta (FullBox, hdlr mdir)
// and ilst when there are items and they are missing.
Bytes serializeMoov(const MetadataTree& tree);
// True when every item is the one parsed from `source`, in its place, and none was
// added or removed: serializeMoov would give `source` back.
bool untouched(const MetadataTree& tree);

}  // namespace quorvane::container

#endif
