#include "container/metadata_tree.h"

#include <limits>

#include "container/box_header.h"
#include "container/box_path.h"

namespace quorvane::container {
namespace {

constexpr FourCC kUdta = kItemListPath[0];
constexpr FourCC kMeta = kItemListPath[1];
constexpr FourCC kIlst = kItemListPath[2];

// Splits `box` of `source` into its parts: header, prefix, children and tail.
PathBox splitBox(const Bytes& source, const ChildBox& box) {
  PathBox out;
  out.present = true;
  out.type = box.type;
  out.large = box.large;
  const size_t start = childrenStart(source, box);
  out.prefix = {box.payload(), start - box.payload()};
  size_t stoppedAt = start;
  out.children = children(source, box, &stoppedAt);
  out.tail = {stoppedAt, box.end() - stoppedAt};
  return out;
}

// The box that `source` starts with, when its header reads and it fits.
std::optional<ChildBox> firstBox(const Bytes& source) {
  const auto h = parseBoxHeader(source.data(), source.size(), source.size(), false);
  if (!h) return std::nullopt;
  return ChildBox{0, size_t(h->size), h->headerSize, h->type, h->large};
}

PathBox splitFirstBox(const Bytes& source) {
  const auto box = firstBox(source);
  return box ? splitBox(source, *box) : PathBox{};
}

// The handler type of a meta's hdlr child, 0 when there is none.
FourCC handlerType(const Bytes& source, const PathBox& meta) {
  for (const ChildBox& child : meta.children) {
    if (child.type != fourcc("hdlr")) continue;
    if (child.payloadSize() < 12) return 0;
    return readBe32(source.data() + child.payload() + 8);
  }
  return 0;
}

int findChild(const PathBox& box, FourCC type) {
  const ChildBox* found = findBox(box.children, type);
  return found ? int(found - box.children.data()) : -1;
}

// The iTunes item list's meta: the first with handler mdir, else the first that has an
// ilst and no handler at all.
void findItunesMeta(MetadataTree& tree) {
  int fallback = -1;
  PathBox fallbackBox;
  for (size_t i = 0; i < tree.udta.children.size(); ++i) {
    const ChildBox& child = tree.udta.children[i];
    if (child.type != kMeta) continue;
    PathBox meta = splitBox(*tree.source, child);
    const FourCC handler = handlerType(*tree.source, meta);
    if (handler == fourcc("mdir")) {
      tree.udta.next = int(i);
      tree.meta = std::move(meta);
      tree.mdirMeta = true;
      return;
    }
    if (handler == 0 && fallback < 0 && findChild(meta, kIlst) >= 0) {
      fallback = int(i);
      fallbackBox = std::move(meta);
    }
  }
  if (fallback >= 0) {
    tree.udta.next = fallback;
    tree.meta = std::move(fallbackBox);
  }
}

// True when a meta among the udta's children has handler mdir.
bool holdsMdirMeta(const Bytes& source, const PathBox& udta) {
  for (const ChildBox& child : udta.children) {
    if (child.type == kMeta && handlerType(source, splitBox(source, child)) == fourcc("mdir")) {
      return true;
    }
  }
  return false;
}

void parseBelowUdta(MetadataTree& tree) {
  if (!tree.udta.present) return;
  findItunesMeta(tree);
  if (!tree.meta.present) return;
  tree.meta.next = findChild(tree.meta, kIlst);
  if (tree.meta.next < 0) return;
  const ChildBox& ilst = tree.meta.children[size_t(tree.meta.next)];
  tree.hasIlst = true;
  tree.ilstLarge = ilst.large;
  tree.ilstBody = {ilst.payload(), ilst.payloadSize()};
}

void appendSpan(Bytes& out, const Bytes& source, Span span) {
  append(out, source.data() + span.offset, span.size);
}

size_t boxHeaderSize(uint64_t payloadSize, bool keepLarge) {
  return !keepLarge && payloadSize + 8 <= std::numeric_limits<uint32_t>::max() ? 8 : 16;
}

size_t boxSize(uint64_t payloadSize, bool keepLarge) {
  return boxHeaderSize(payloadSize, keepLarge) + payloadSize;
}

// The payload of `box` with its `next` child replaced by an inner box of `innerSize`
// bytes (or that box added as the last child when `next` is -1).
size_t rebuiltPayloadSize(const PathBox& box, size_t innerSize) {
  size_t size = box.prefix.size + box.tail.size + innerSize;
  for (size_t i = 0; i < box.children.size(); ++i) {
    if (int(i) != box.next) size += box.children[i].size;
  }
  return size;
}

// Appends that box; `appendInner` appends the inner box in its place. The moov is
// written once into one buffer, so a large cover is copied once, not once per level.
template <typename AppendInner>
void appendRebuilt(Bytes& out, const Bytes& source, const PathBox& box, size_t innerSize,
                   AppendInner&& appendInner) {
  appendBoxHeader(out, box.type, rebuiltPayloadSize(box, innerSize), box.large);
  appendSpan(out, source, box.prefix);
  for (size_t i = 0; i < box.children.size(); ++i) {
    if (int(i) == box.next) {
      appendInner();
    } else {
      appendSpan(out, source, {box.children[i].offset, box.children[i].size});
    }
  }
  if (box.next < 0) appendInner();
  appendSpan(out, source, box.tail);
}

// A new meta: version and flags, then hdlr (version/flags, pre_defined, "mdir", "appl",
// two reserved words, empty name), then the ilst.
constexpr size_t kNewMetaPrefixSize = 4 + 8 + 25;

template <typename AppendIlst>
void appendNewMeta(Bytes& out, size_t ilstSize, AppendIlst&& appendIlst) {
  appendBoxHeader(out, fourcc("meta"), kNewMetaPrefixSize + ilstSize);
  appendBe32(out, 0);
  appendBoxHeader(out, fourcc("hdlr"), 25);
  appendBe32(out, 0);
  appendBe32(out, 0);
  appendBe32(out, fourcc("mdir"));
  appendBe32(out, fourcc("appl"));
  appendBe32(out, 0);
  appendBe32(out, 0);
  out.push_back(0);
  appendIlst();
}

// Gives the box at `at`, which runs past the end of `bytes`, the size that ends it
// there. False when it is no box or lies wholly inside.
bool endBoxAtEnd(Bytes& bytes, size_t at) {
  const size_t room = bytes.size() - at;
  const auto h =
      parseBoxHeader(bytes.data() + at, room, std::numeric_limits<uint64_t>::max(), false);
  if (!h || h->size <= room || room < h->headerSize) return false;
  if (h->large) {
    writeBe64(bytes.data() + at + 8, room);
  } else {
    writeBe32(bytes.data() + at, uint32_t(room));
  }
  return true;
}

// The offset of the child that runs past the end of `bytes`, walking whole children
// from `at`.
std::optional<size_t> cutChild(const Bytes& bytes, size_t at) {
  for (size_t count = 0; at < bytes.size() && count < kMaxChildBoxes; ++count) {
    const size_t room = bytes.size() - at;
    const auto h =
        parseBoxHeader(bytes.data() + at, room, std::numeric_limits<uint64_t>::max(), false);
    if (!h) return std::nullopt;
    if (h->size > room) return at;
    at += size_t(h->size);
  }
  return std::nullopt;
}

}  // namespace

MetadataTree treeFromCutUdta(Bytes udta) {
  if (udta.size() <= 8 || !endBoxAtEnd(udta, 0)) return treeFromUdta(std::move(udta));
  const auto box = firstBox(udta);
  const auto meta = box ? cutChild(udta, childrenStart(udta, *box)) : std::nullopt;
  if (meta && readBe32(udta.data() + *meta + 4) == kMeta && endBoxAtEnd(udta, *meta)) {
    const auto metaBox = wholeBox(udta, *meta, udta.size() - *meta);
    const auto ilst = metaBox ? cutChild(udta, childrenStart(udta, *metaBox)) : std::nullopt;
    if (ilst && readBe32(udta.data() + *ilst + 4) == kIlst) endBoxAtEnd(udta, *ilst);
  }
  return treeFromUdta(std::move(udta));
}

MetadataTree treeFromMoov(Bytes moov) {
  MetadataTree tree;
  tree.source = std::make_shared<const Bytes>(std::move(moov));
  tree.moov = splitFirstBox(*tree.source);
  if (!tree.moov.present) return tree;
  // A moov may hold several udta boxes: the item list is the one of the first whose
  // meta has handler mdir, else the first udta's, as a reader finds it.
  tree.moov.next = findChild(tree.moov, kUdta);
  for (size_t i = 0; i < tree.moov.children.size(); ++i) {
    const ChildBox& child = tree.moov.children[i];
    if (child.type != kUdta || !holdsMdirMeta(*tree.source, splitBox(*tree.source, child))) {
      continue;
    }
    tree.moov.next = int(i);
    break;
  }
  if (tree.moov.next >= 0) {
    tree.udta = splitBox(*tree.source, tree.moov.children[size_t(tree.moov.next)]);
  }
  parseBelowUdta(tree);
  itemsOf(tree);  // a moov is loaded to be edited
  return tree;
}

SharedBytes itemBoxes(const MetadataTree& tree) {
  if (!tree.hasIlst) return {};
  return SharedBytes(tree.source).slice(tree.ilstBody.offset, tree.ilstBody.size);
}

const ItemList& itemsOf(const MetadataTree& tree) {
  if (!tree.parsedItems) tree.parsedItems = parseItemList(itemBoxes(tree));
  return *tree.parsedItems;
}

ItemList& itemsOf(MetadataTree& tree) {
  itemsOf(static_cast<const MetadataTree&>(tree));
  return *tree.parsedItems;
}

bool holdsItemListMeta(const MetadataTree& tree) { return tree.mdirMeta; }

MetadataTree treeFromUdta(Bytes udta) {
  MetadataTree tree;
  tree.source = std::make_shared<const Bytes>(std::move(udta));
  tree.udta = splitFirstBox(*tree.source);
  parseBelowUdta(tree);
  return tree;
}

bool untouched(const MetadataTree& tree) {
  const ItemList& list = itemsOf(tree);
  if (list.items.size() != list.parsed) return false;
  if (list.parsed == 0 && list.tail.empty()) return true;
  // The items and the tail lie one after another in the source, as they were parsed.
  const uint8_t* next = list.parsed > 0 ? list.items.front().bytes.data() : list.tail.data();
  for (const Item& item : list.items) {
    if (item.removed || item.bytes.owner() != tree.source || item.bytes.data() != next)
      return false;
    next += item.bytes.size();
  }
  return list.tail.owner() == tree.source && list.tail.data() == next;
}

Bytes serializeMoov(const MetadataTree& tree) {
  const size_t items = itemListSize(itemsOf(tree));
  const bool needed = tree.hasIlst || items > 0;
  if (!needed) return *tree.source;
  const Bytes& source = *tree.source;
  // Sizes from the inside out, then one buffer written from the outside in.
  const size_t ilst = boxSize(items, tree.ilstLarge);
  const size_t meta = tree.meta.present
                          ? boxSize(rebuiltPayloadSize(tree.meta, ilst), tree.meta.large)
                          : boxSize(kNewMetaPrefixSize + ilst, false);
  const size_t udta = tree.udta.present
                          ? boxSize(rebuiltPayloadSize(tree.udta, meta), tree.udta.large)
                          : boxSize(meta, false);
  Bytes out;
  out.reserve(boxSize(rebuiltPayloadSize(tree.moov, udta), tree.moov.large));
  const auto appendIlst = [&] {
    appendBoxHeader(out, fourcc("ilst"), items, tree.ilstLarge);
    appendItemList(out, itemsOf(tree));
  };
  const auto appendMeta = [&] {
    if (tree.meta.present) {
      appendRebuilt(out, source, tree.meta, ilst, appendIlst);
    } else {
      appendNewMeta(out, ilst, appendIlst);
    }
  };
  const auto appendUdta = [&] {
    if (tree.udta.present) {
      appendRebuilt(out, source, tree.udta, meta, appendMeta);
    } else {
      appendBoxHeader(out, fourcc("udta"), meta);
      appendMeta();
    }
  };
  appendRebuilt(out, source, tree.moov, udta, appendUdta);
  return out;
}

}  // namespace quorvane::container
