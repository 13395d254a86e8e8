#include "container/metadata_tree.h"

#include <limits>

#include "container/box_header.h"

namespace quorvane::container {
namespace {

// Splits the box at `box` into its parts; `prefix` bytes of the payload come before
// the children.
PathBox splitBox(const Bytes& source, Span box, size_t prefix) {
  PathBox out;
  const uint8_t* base = source.data() + box.offset;
  const auto header = parseBoxHeader(base, box.size, box.size, false);
  if (!header) return out;
  out.present = true;
  out.type = header->type;
  out.large = header->large;
  const size_t payloadStart = header->headerSize;
  const size_t end = size_t(header->size);
  if (prefix > end - payloadStart) prefix = end - payloadStart;
  out.prefix = {box.offset + payloadStart, prefix};
  size_t offset = payloadStart + prefix;
  while (offset < end && out.children.size() < kMaxChildBoxes) {
    const auto child = parseBoxHeader(base + offset, end - offset, end - offset, false);
    if (!child) break;
    out.children.push_back({box.offset + offset, size_t(child->size)});
    offset += size_t(child->size);
  }
  out.tail = {box.offset + offset, end - offset};
  return out;
}

FourCC childType(const Bytes& source, Span child) {
  return readBe32(source.data() + child.offset + 4);
}

size_t childHeaderSize(const Bytes& source, Span child) {
  return readBe32(source.data() + child.offset) == 1 ? 16 : 8;
}

bool isMetaChild(FourCC type) {
  return type == fourcc("hdlr") || type == fourcc("ilst") || type == fourcc("mhdr") ||
         type == fourcc("ctry") || type == fourcc("lang") || type == fourcc("keys") ||
         type == fourcc("free") || type == fourcc("skip");
}

// FullBox meta (4 bytes of version and flags) or the plain QuickTime form.
size_t metaPrefixSize(const Bytes& source, Span meta) {
  const size_t headerSize = childHeaderSize(source, meta);
  const uint8_t* payload = source.data() + meta.offset + headerSize;
  const size_t size = meta.size - headerSize;
  if (size >= 12 && readBe32(payload) == 0 && isMetaChild(readBe32(payload + 8))) return 4;
  if (size >= 8 && isMetaChild(readBe32(payload + 4))) return 0;
  return size >= 4 && readBe32(payload) == 0 ? 4 : 0;
}

// The handler type of a meta's hdlr child, 0 when there is none.
FourCC handlerType(const Bytes& source, const PathBox& meta) {
  for (Span child : meta.children) {
    if (childType(source, child) != fourcc("hdlr")) continue;
    const size_t headerSize = childHeaderSize(source, child);
    if (child.size < headerSize + 12) return 0;
    return readBe32(source.data() + child.offset + headerSize + 8);
  }
  return 0;
}

int findChild(const Bytes& source, const PathBox& box, FourCC type) {
  for (size_t i = 0; i < box.children.size(); ++i) {
    if (childType(source, box.children[i]) == type) return int(i);
  }
  return -1;
}

// The iTunes item list's meta: the first with handler mdir, else the first that has an
// ilst and no handler at all.
void findItunesMeta(MetadataTree& tree) {
  int fallback = -1;
  PathBox fallbackBox;
  for (size_t i = 0; i < tree.udta.children.size(); ++i) {
    const Span child = tree.udta.children[i];
    if (childType(*tree.source, child) != fourcc("meta")) continue;
    PathBox meta = splitBox(*tree.source, child, metaPrefixSize(*tree.source, child));
    if (!meta.present) continue;
    const FourCC handler = handlerType(*tree.source, meta);
    if (handler == fourcc("mdir")) {
      tree.udta.next = int(i);
      tree.meta = std::move(meta);
      return;
    }
    if (handler == 0 && fallback < 0 && findChild(*tree.source, meta, fourcc("ilst")) >= 0) {
      fallback = int(i);
      fallbackBox = std::move(meta);
    }
  }
  if (fallback >= 0) {
    tree.udta.next = fallback;
    tree.meta = std::move(fallbackBox);
  }
}

void parseBelowUdta(MetadataTree& tree) {
  if (!tree.udta.present) return;
  findItunesMeta(tree);
  if (!tree.meta.present) return;
  tree.meta.next = findChild(*tree.source, tree.meta, fourcc("ilst"));
  if (tree.meta.next < 0) return;
  const Span ilst = tree.meta.children[size_t(tree.meta.next)];
  const size_t headerSize = childHeaderSize(*tree.source, ilst);
  tree.hasIlst = true;
  tree.ilstLarge = headerSize == 16;
  tree.items = parseItemList(
      SharedBytes(tree.source).slice(ilst.offset + headerSize, ilst.size - headerSize));
}

void appendSpan(Bytes& out, const Bytes& source, Span span) {
  append(out, source.data() + span.offset, span.size);
}

// The box with its `next` child replaced by `inner` (or `inner` added as the last
// child when `next` is -1).
Bytes rebuild(const Bytes& source, const PathBox& box, const Bytes& inner) {
  Bytes payload;
  appendSpan(payload, source, box.prefix);
  for (size_t i = 0; i < box.children.size(); ++i) {
    if (int(i) == box.next) {
      append(payload, inner.data(), inner.size());
    } else {
      appendSpan(payload, source, box.children[i]);
    }
  }
  if (box.next < 0) append(payload, inner.data(), inner.size());
  appendSpan(payload, source, box.tail);
  Bytes out;
  appendBoxHeader(out, box.type, payload.size(), box.large);
  append(out, payload.data(), payload.size());
  return out;
}

Bytes newMeta(const Bytes& ilst) {
  Bytes payload;
  appendBe32(payload, 0);  // version and flags
  // hdlr: version/flags, pre_defined, "mdir", "appl", two reserved words, empty name.
  appendBoxHeader(payload, fourcc("hdlr"), 25);
  appendBe32(payload, 0);
  appendBe32(payload, 0);
  appendBe32(payload, fourcc("mdir"));
  appendBe32(payload, fourcc("appl"));
  appendBe32(payload, 0);
  appendBe32(payload, 0);
  payload.push_back(0);
  append(payload, ilst.data(), ilst.size());
  Bytes out;
  appendBoxHeader(out, fourcc("meta"), payload.size());
  append(out, payload.data(), payload.size());
  return out;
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
  const auto meta = cutChild(udta, childHeaderSize(udta, {0, udta.size()}));
  if (meta && childType(udta, {*meta, 8}) == fourcc("meta") && endBoxAtEnd(udta, *meta)) {
    const Span box{*meta, udta.size() - *meta};
    const auto ilst =
        cutChild(udta, *meta + childHeaderSize(udta, box) + metaPrefixSize(udta, box));
    if (ilst && childType(udta, {*ilst, 8}) == fourcc("ilst")) endBoxAtEnd(udta, *ilst);
  }
  return treeFromUdta(std::move(udta));
}

MetadataTree treeFromMoov(Bytes moov) {
  MetadataTree tree;
  tree.source = std::make_shared<const Bytes>(std::move(moov));
  tree.moov = splitBox(*tree.source, {0, tree.source->size()}, 0);
  if (!tree.moov.present) return tree;
  tree.moov.next = findChild(*tree.source, tree.moov, fourcc("udta"));
  if (tree.moov.next >= 0) {
    tree.udta = splitBox(*tree.source, tree.moov.children[size_t(tree.moov.next)], 0);
  }
  parseBelowUdta(tree);
  return tree;
}

MetadataTree treeFromUdta(Bytes udta) {
  MetadataTree tree;
  tree.source = std::make_shared<const Bytes>(std::move(udta));
  tree.udta = splitBox(*tree.source, {0, tree.source->size()}, 0);
  parseBelowUdta(tree);
  return tree;
}

bool untouched(const MetadataTree& tree) {
  const ItemList& list = tree.items;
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
  const Bytes items = serializeItemList(tree.items);
  const bool needed = tree.hasIlst || !items.empty();
  if (!needed) return *tree.source;
  Bytes ilst;
  appendBoxHeader(ilst, fourcc("ilst"), items.size(), tree.ilstLarge);
  append(ilst, items.data(), items.size());
  const Bytes meta = tree.meta.present ? rebuild(*tree.source, tree.meta, ilst) : newMeta(ilst);
  const Bytes udta =
      tree.udta.present ? rebuild(*tree.source, tree.udta, meta) : boxOf(fourcc("udta"), meta);
  return rebuild(*tree.source, tree.moov, udta);
}

}  // namespace quorvane::container
