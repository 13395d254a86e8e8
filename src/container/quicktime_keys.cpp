/*
 * Reads, edits and writes back key metadata: meta boxes with handler mdta, whose keys box lists
 * names and whose ilst items refer to a key by its position, counted from 1. Metas are parsed from
 * a moov in memory or straight from the file, and both routes try the same paths for the movie's
 * meta. Edits go through an index built on first use and touch only the parsed model. Saving
 * renders the changed metas and splices them into a copy of the moov, with the other boxes carried
 * over as bytes. Chunk offsets are not adjusted here, although the moov may change size.
 */
#include "container/quicktime_keys.h"

#include <algorithm>
#include <span>

#include "container/box_header.h"
#include "container/box_path.h"
#include "container/file_boxes.h"
#include "container/item_codec.h"
#include "container/metadata_tree.h"
#include "container/mp4_file.h"
#include "container/reason.h"
#include "container/track_headers.h"

namespace quorvane::container {
namespace {

constexpr FourCC kMdta = fourcc("mdta");

using Child = ChildBox;

// 4 for a FullBox meta, 0 for the plain QuickTime form.
size_t metaPrefix(const uint8_t* payload, size_t size) {
  return childrenPrefix(*containerBox(fourcc("meta")), payload, size);
}

// The entries of a keys box's payload; `complete` false when they stop short of its
// count or of its end.
std::vector<QuickTimeKey> parseKeys(const uint8_t* p, size_t size, bool& complete) {
  std::vector<QuickTimeKey> keys;
  complete = false;
  // Eight bytes hold the version and flags and the count; the entries follow.
  if (size < 8) return keys;
  const uint32_t count = readBe32(p + 4);
  size_t at = 8;
  // The subtraction cannot wrap: `at` starts at 8 in a payload of at least 8 bytes and grows only
  // by sizes that fit in what is left.
  while (keys.size() < count && keys.size() < kMaxQuickTimeKeys && size - at >= 8) {
    const uint32_t keySize = readBe32(p + at);
    // An entry's size includes its own 8 bytes of size and namespace, so 12 means a name of 4
    // bytes. A size that cannot be right ends the list, and the keys before it are kept.
    if (keySize < 8 || keySize > size - at) return keys;
    QuickTimeKey key;
    key.space = readBe32(p + at + 4);
    key.name.assign(reinterpret_cast<const char*>(p + at + 8), keySize - 8);
    keys.push_back(std::move(key));
    at += keySize;
  }
  // Bytes left over also make the list incomplete: new keys are appended behind the old payload,
  // where the leftover would stand between them and the old entries.
  complete = keys.size() == count && at == size;
  return keys;
}

// Entries already in the file are copied as bytes, and only keys from `keysParsed` on are
// rendered: with 3 parsed and 4 in all, the count becomes 4 and one entry is added. An old box
// must have its 8 leading bytes; setKeyItem sees to that by adding keys only to a complete list.
Bytes renderKeys(const QuickTimeMeta& meta, const Child& old) {
  Bytes payload;
  if (old.size > 0) {
    // Version and flags and the entries read, as they were.
    const uint8_t* p = meta.source->data() + old.offset + old.headerSize;
    append(payload, p, 4);
    appendBe32(payload, uint32_t(meta.keys.size()));
    append(payload, p + 8, old.size - old.headerSize - 8);
  } else {
    appendBe32(payload, 0);
    appendBe32(payload, uint32_t(meta.keys.size()));
  }
  for (size_t i = meta.keysParsed; i < meta.keys.size(); ++i) {
    const QuickTimeKey& key = meta.keys[i];
    appendBe32(payload, uint32_t(8 + key.name.size()));
    appendBe32(payload, key.space);
    append(payload, reinterpret_cast<const uint8_t*>(key.name.data()), key.name.size());
  }
  Bytes out;
  // A header of 16 bytes is the 64-bit size form, and a box that had it keeps it.
  appendBox(out, fourcc("keys"), payload, old.size > 0 && old.headerSize == 16);
  return out;
}

// `old` decides only the form of the header; the content comes from the parsed items. Null means
// there was no such box.
Bytes renderIlst(const QuickTimeMeta& meta, const Child* old) {
  Bytes body;
  appendItemList(body, meta.items);
  Bytes out;
  appendBox(out, fourcc("ilst"), body, old && old->headerSize == 16);
  return out;
}

// Builds a meta that has no old bytes to start from. Its payload begins directly with the hdlr,
// without version and flags, which is the plain QuickTime form.
Bytes newMetaBox(const QuickTimeMeta& meta) {
  Bytes payload;
  // hdlr: version and flags, pre_defined, "mdta", three reserved words, empty name.
  Bytes hdlr;
  appendBe32(hdlr, 0);
  appendBe32(hdlr, 0);
  appendBe32(hdlr, kMdta);
  for (int i = 0; i < 3; ++i) appendBe32(hdlr, 0);
  hdlr.push_back(0);
  appendBox(payload, fourcc("hdlr"), hdlr);
  const Bytes keys = renderKeys(meta, Child{});
  append(payload, keys.data(), keys.size());
  const Bytes ilst = renderIlst(meta, nullptr);
  append(payload, ilst.data(), ilst.size());
  return boxOf(fourcc("meta"), payload);
}

// The handler type of a meta box, 0 when it has no hdlr.
FourCC handlerOf(const uint8_t* bytes, const std::vector<Child>& children) {
  // The first hdlr decides. Twelve bytes reach to the end of the handler type, and a shorter box
  // counts as having none.
  for (const Child& child : children) {
    if (child.type != fourcc("hdlr")) continue;
    if (child.size - child.headerSize < 12) return 0;
    return readBe32(bytes + child.offset + child.headerSize + 8);
  }
  return 0;
}

bool isMdtaMeta(const uint8_t* box, size_t size) {
  const auto h = parseBoxHeader(box, size, size, false);
  if (!h || h->type != fourcc("meta")) return false;
  const size_t prefix = metaPrefix(box + h->headerSize, size_t(h->size) - h->headerSize);
  // Held to the end of the box, so a prefix longer than the payload gives an empty range of
  // children.
  const size_t begin = std::min(size_t(h->size), h->headerSize + prefix);
  return handlerOf(box, childBoxes(box, begin, size_t(h->size))) == kMdta;
}

// Where the movie's meta lies: one of the moov, else one in a udta of the moov (ffmpeg's
// place; a file may have several), the first with handler mdta. The reader and the save
// both find it so.
constexpr std::array<FourCC, 1> kMoovMeta = {fourcc("meta")};
constexpr std::array<FourCC, 2> kUdtaMeta = {fourcc("udta"), fourcc("meta")};
constexpr BoxPath kMovieMetaPaths[] = {kMoovMeta, kUdtaMeta};

// The boxes down to the movie's meta in a whole moov (`whole`); empty when it has none.
std::vector<Child> movieMetaChain(const Bytes& moov, const Child& whole) {
  const auto mdta = [&](const Child& box) {
    return isMdtaMeta(moov.data() + box.offset, box.size);
  };
  // Each path is searched in full before the next, so a meta directly in the moov wins even when a
  // udta with one comes earlier.
  for (BoxPath path : kMovieMetaPaths) {
    auto chain = findPathWhere(moov, whole, path, mdta);
    if (!chain.empty()) return chain;
  }
  return {};
}

// `trak` is the first byte of the box, and the children's offsets count from there. A first tkhd
// that does not parse gives no id; later ones are not tried.
std::optional<uint32_t> trackIdOf(const uint8_t* trak, const std::vector<Child>& children) {
  for (const Child& child : children) {
    if (child.type != fourcc("tkhd")) continue;
    const auto tkhd =
        parseTkhd(trak + child.offset + child.headerSize, child.size - child.headerSize);
    if (tkhd) return tkhd->trackId;
    return std::nullopt;
  }
  return std::nullopt;
}

// The index of `box` (offsets `base` past those of `children`) among `children`.
size_t indexOf(const std::vector<Child>& children, const Child& box, size_t base = 0) {
  // Matched by position, as several boxes may share a type: a child at 8 in a parent at `base` 100
  // is the box at 108. Without a match the result is children.size(), which `rebuilt` takes as an
  // addition at the end.
  size_t i = 0;
  while (i < children.size() && children[i].offset + base != box.offset) ++i;
  return i;
}

// The box at `box` with each child at index `replace[i].first` swapped for its bytes
// (index == children.size(): added at the end).
Bytes rebuilt(const uint8_t* box, const Child& whole, const std::vector<Child>& children,
              size_t childrenBegin, const std::vector<std::pair<size_t, Bytes>>& replace) {
  Bytes payload;
  // Bytes between the header and the first child, such as the version and flags of a meta, are
  // carried over.
  append(payload, box + whole.headerSize, childrenBegin - whole.headerSize);
  size_t end = childrenBegin;
  for (size_t i = 0; i < children.size(); ++i) {
    // The first entry given for an index is the one used.
    const auto r = std::find_if(replace.begin(), replace.end(),
                                [&](const auto& entry) { return entry.first == i; });
    if (r != replace.end()) {
      append(payload, r->second.data(), r->second.size());
    } else {
      append(payload, box + children[i].offset, children[i].size);
    }
    end = children[i].offset + children[i].size;
  }
  // Additions go in the order of `replace`, and ahead of any trailing bytes: a box placed after a
  // terminator would be missed by a reader that stops there.
  for (const auto& [at, bytes] : replace) {
    if (at == children.size()) append(payload, bytes.data(), bytes.size());
  }
  // What follows the last child (a terminator, bytes that are no box) stays.
  append(payload, box + end, whole.size - end);
  Bytes out;
  appendBox(out, whole.type, payload, whole.headerSize == 16);
  return out;
}

}  // namespace

std::optional<QuickTimeMeta> parseQuickTimeMeta(Bytes box, uint32_t trackId) {
  if (!isMdtaMeta(box.data(), box.size())) return std::nullopt;
  QuickTimeMeta meta;
  meta.trackId = trackId;
  meta.source = std::make_shared<const Bytes>(std::move(box));
  const Bytes& bytes = *meta.source;
  // Cannot fail: isMdtaMeta has just parsed the same bytes with the same limits.
  const auto h = parseBoxHeader(bytes.data(), bytes.size(), bytes.size(), false);
  meta.large = h->large;
  meta.prefix = metaPrefix(bytes.data() + h->headerSize, size_t(h->size) - h->headerSize);
  const auto children = childBoxes(bytes.data(), h->headerSize + meta.prefix, size_t(h->size));
  for (size_t i = 0; i < children.size(); ++i) {
    const Child& child = children[i];
    const uint8_t* payload = bytes.data() + child.offset + child.headerSize;
    const size_t payloadSize = child.size - child.headerSize;
    // Only the first keys and the first ilst are read; further ones stay ordinary children. The
    // indexes kept here are used again by serializeQuickTimeMeta, which lists the same children
    // from the same bytes.
    if (child.type == fourcc("keys") && meta.keysAt < 0) {
      meta.keysAt = int(i);
      meta.keys = parseKeys(payload, payloadSize, meta.keysComplete);
      meta.keysParsed = meta.keys.size();
    } else if (child.type == fourcc("ilst") && meta.ilstAt < 0) {
      meta.ilstAt = int(i);
      meta.items = parseItemList(
          SharedBytes(meta.source).slice(child.offset + child.headerSize, payloadSize));
    }
  }
  return meta;
}

// Gives the movie's meta first, then at most one for each track in the order of the trak boxes.
// Each is parsed from its own copy of the bytes, so the result does not depend on `moov` staying
// alive.
QuickTimeMetadata quickTimeOfMoov(const Bytes& moov) {
  QuickTimeMetadata out;
  const auto h = parseBoxHeader(moov.data(), moov.size(), moov.size(), false);
  if (!h || h->type != fourcc("moov")) return out;
  const Child whole{0, size_t(h->size), h->headerSize, h->type};
  const auto chain = movieMetaChain(moov, whole);
  if (!chain.empty()) {
    const uint8_t* m = moov.data() + chain.back().offset;
    if (auto meta = parseQuickTimeMeta(Bytes(m, m + chain.back().size), 0)) {
      // The chain leaves out the moov itself: one box is a meta directly in it, two are a udta and
      // its meta.
      meta->inUdta = chain.size() == 2;
      out.metas.push_back(std::move(*meta));
    }
  }
  for (const Child& child : childBoxes(moov.data(), h->headerSize, size_t(h->size))) {
    if (child.type != fourcc("trak")) continue;
    const uint8_t* at = moov.data() + child.offset;
    const auto kids = childBoxes(at, child.headerSize, child.size);
    const auto id = trackIdOf(at, kids);
    // Id 0 stands for the movie in the result, so a track with that id is passed over.
    if (!id || *id == 0) continue;
    for (const Child& kid : kids) {
      if (kid.type != fourcc("meta")) continue;
      const uint8_t* m = at + kid.offset;
      if (auto meta = parseQuickTimeMeta(Bytes(m, m + kid.size), *id)) {
        out.metas.push_back(std::move(*meta));
        break;
      }
    }
  }
  return out;
}

// A file without a moov gives an empty result; no result at all means that reading failed or a
// meta was too large.
std::optional<QuickTimeMetadata> readQuickTime(FileIO& io, const FileLayout& layout) {
  QuickTimeMetadata out;
  if (layout.moov < 0) return out;
  const TopLevelBox& top = layout.boxes[size_t(layout.moov)];
  BlockReader reader(io, layout.fileSize);
  // A moov that claims to run past the end of the file is read only up to that end.
  const uint64_t end = std::min(top.offset + top.header.size, layout.fileSize);
  const auto kids = fileChildren(reader, top.offset + top.header.headerSize, end, kMaxChildBoxes);
  if (!kids) return std::nullopt;
  bool failed = false;
  // Whether a meta's handler is mdta, from its hdlr alone: another meta (the item list's,
  // which may be as large as the moov) is never loaded to be passed over.
  const auto isMdta = [&](const FileBox& box) -> std::optional<bool> {
    const auto kids = fileChildren(reader, box);
    if (!kids) return std::nullopt;
    const FileBox* hdlr = findFileBox(*kids, fourcc("hdlr"));
    if (!hdlr || hdlr->payloadSize() < 12) return false;
    size_t got = 0;
    const uint8_t* head = reader.peek(hdlr->payload(), 12, got);
    // A short read is a failure and must not pass for a different handler, or the metadata would
    // seem to be absent.
    if (!head || got < 12) return std::nullopt;
    return readBe32(head + 8) == kMdta;
  };
  // The first mdta meta among `boxes`.
  const auto load = [&](const std::vector<FileBox>& boxes,
                        uint32_t trackId) -> std::optional<QuickTimeMeta> {
    // No result can mean that none was found or that reading failed; `failed` tells the two apart,
    // and callers check it.
    for (const FileBox& box : boxes) {
      if (box.type != fourcc("meta")) continue;
      const auto mdta = isMdta(box);
      if (!mdta) {
        failed = true;
        return std::nullopt;
      }
      if (!*mdta) continue;
      // Checked before the buffer is allocated, and only for an mdta meta: a larger one with
      // another handler is simply passed over.
      if (box.size > kMaxMetadataBytes) {
        setReason(MP4_REASON_TOO_LARGE);
        failed = true;
        return std::nullopt;
      }
      Bytes bytes(size_t(box.size));
      if (!io.read(box.offset, bytes.data(), bytes.size())) {
        failed = true;
        return std::nullopt;
      }
      if (auto meta = parseQuickTimeMeta(std::move(bytes), trackId)) return meta;
    }
    return std::nullopt;
  };
  std::optional<QuickTimeMeta> movie;
  const FileBox moov{top.offset, end - top.offset, top.header.headerSize, top.header.type};
  // Loads the meta while the search runs, so the box found need not be looked up again. It accepts
  // on a failure too, which ends the search; the check of `failed` then refuses the result.
  const auto accept = [&](const FileBox& box) {
    movie = load({box}, 0);
    return movie || failed;
  };
  for (BoxPath path : kMovieMetaPaths) {
    const auto chain = findPathWhere(reader, moov, path, accept);
    if (!chain || failed) return std::nullopt;
    if (movie) {
      movie->inUdta = chain->size() == 2;
      break;
    }
  }
  std::vector<QuickTimeMeta> tracks;
  for (const FileBox& box : *kids) {
    if (box.type == fourcc("trak")) {
      const auto trak = fileChildren(reader, box);
      if (!trak) return std::nullopt;
      const FileBox* tkhd = findFileBox(*trak, fourcc("tkhd"));
      // Tracks without a meta are dropped here, before their header is read.
      if (!findFileBox(*trak, fourcc("meta")) || !tkhd) continue;
      const auto header = readPayload(io, *tkhd, 256);
      // A header that cannot be read or parsed costs only this track its metadata; a failure while
      // loading a meta ends the whole read.
      if (!header) continue;
      const auto fields = parseTkhd(header->data(), header->size());
      if (!fields || fields->trackId == 0) continue;
      if (auto meta = load(*trak, fields->trackId)) tracks.push_back(std::move(*meta));
    }
    if (failed) return std::nullopt;
  }
  if (movie) out.metas.push_back(std::move(*movie));
  for (auto& meta : tracks) out.metas.push_back(std::move(meta));
  return out;
}

// Item codes count from 1: code 1 is keys[0], and 0 or a code past the last key gives null. The
// pointer holds until a key is added, which may move the vector.
const QuickTimeKey* keyOfItem(const QuickTimeMeta& meta, const Item& item) {
  if (item.code == 0 || item.code > meta.keys.size()) return nullptr;
  return &meta.keys[item.code - 1];
}

namespace {

// Builds the index once. From then on setKeyItem and removeKey keep it in step by hand, so a
// change to the keys or items by another way would leave it stale. Several ids may share a name,
// and several items an id.
QuickTimeIndex& indexOf(QuickTimeMeta& meta) {
  if (meta.index) return *meta.index;
  QuickTimeIndex& index = meta.index.emplace();
  for (size_t i = 0; i < meta.keys.size(); ++i) {
    index.idsOfName[meta.keys[i].name].push_back(uint32_t(i + 1));
  }
  const std::vector<Item>& items = meta.items.items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].removed) continue;
    index.itemsOfId[items[i].code].push_back(i);
    ++index.liveItems;
  }
  return index;
}

// The key ids of a name; none when no key has it.
const std::vector<uint32_t>& idsOf(const QuickTimeIndex& index, std::string_view name) {
  // A static empty list, so that a reference can be returned when the name is unknown.
  static const std::vector<uint32_t> none;
  const auto found = index.idsOfName.find(std::string(name));
  return found == index.idsOfName.end() ? none : found->second;
}

// The positions of the live items of these key ids, in file order.
std::vector<size_t> positionsOf(const QuickTimeIndex& index, const std::vector<uint32_t>& ids) {
  std::vector<size_t> out;
  for (uint32_t id : ids) {
    const auto found = index.itemsOfId.find(id);
    if (found != index.itemsOfId.end()) {
      out.insert(out.end(), found->second.begin(), found->second.end());
    }
  }
  // The positions of one id already ascend; joining several can break the order. Ids with items at
  // 0, 4 and at 2 give 0, 4, 2, sorted to 0, 2, 4.
  if (ids.size() > 1) std::sort(out.begin(), out.end());
  return out;
}

// Marks the items at `positions` removed and forgets them under `ids`.
void removeAt(QuickTimeMeta& meta, QuickTimeIndex& index, const std::vector<uint32_t>& ids,
              std::span<const size_t> positions) {
  // Items are flagged and stay in the vector, so the positions held in the index remain right. The
  // positions must be of live items, since each one lowers the live count.
  for (size_t at : positions) meta.items.items[at].removed = true;
  index.liveItems -= positions.size();
  for (uint32_t id : ids) index.itemsOfId.erase(id);
}

}  // namespace

std::vector<const Item*> itemsOfKey(QuickTimeMeta& meta, std::string_view name) {
  const QuickTimeIndex& index = indexOf(meta);
  std::vector<const Item*> out;
  // The pointers lead into the item vector and hold until an item is added.
  for (size_t at : positionsOf(index, idsOf(index, name))) out.push_back(&meta.items.items[at]);
  return out;
}

// Leaves the name with exactly one live item: the first one is replaced where it stands and the
// others are removed, or a new one goes at the end. All refusals come before the first change, so
// a refused call leaves the keys and items as they were.
MP4Reason setKeyItem(QuickTimeMeta& meta, std::string_view name, const std::vector<Bytes>& atoms) {
  QuickTimeIndex& index = indexOf(meta);
  // A copy, because a new key's id is added to it before the limits are checked, and the list
  // returned for an unknown name is shared.
  std::vector<uint32_t> ids = idsOf(index, name);
  const bool newKey = ids.empty();
  if (newKey) {
    // An id is a position, so every listed key must have been read: with five listed and three
    // parsed, a new key would take id 4, which already belongs to another.
    if (!meta.keysComplete) return MP4_REASON_MALFORMED;
    if (meta.keys.size() >= kMaxQuickTimeKeys) return MP4_REASON_TOO_LARGE;
    // An item may already name the id the new key takes.
    ids.push_back(uint32_t(meta.keys.size() + 1));
  }
  const std::vector<size_t> positions = positionsOf(index, ids);
  // Replacing does not raise the number of items, so the limits matter only when one is added.
  if (positions.empty() && (meta.items.cutAtBound || index.liveItems >= kMaxItems)) {
    return MP4_REASON_TOO_LARGE;
  }
  if (newKey) {
    meta.keys.push_back({kMdta, std::string(name)});
    index.idsOfName[std::string(name)].push_back(ids.front());
  }
  // Rendered and parsed back, so the new item has the same form as one read from a file.
  const Bytes bytes = renderItem(ids.front(), nullptr, nullptr, atoms);
  Item item = parseItem(bytes.data(), bytes.size());
  size_t at = meta.items.items.size();
  if (positions.empty()) {
    meta.items.items.push_back(std::move(item));
    ++index.liveItems;
  } else {
    at = positions.front();
    meta.items.items[at] = std::move(item);
    removeAt(meta, index, ids, std::span(positions).subspan(1));
  }
  // Must follow removeAt, which forgets every id of the name. With ids 2 and 5 and items at 3 (id
  // 5) and 7 (id 2), the item at 3 is rewritten under id 2, 7 is removed, and id 2 now leads to 3
  // alone.
  index.itemsOfId[ids.front()] = {at};
  meta.changed = true;
  return MP4_REASON_NONE;
}

// Removes the items but leaves the name among the keys: taking it out would shift the ids of all
// later keys. Setting the name again reuses its id. False means there was no live item and nothing
// changed.
bool removeKey(QuickTimeMeta& meta, std::string_view name) {
  QuickTimeIndex& index = indexOf(meta);
  const std::vector<uint32_t>& ids = idsOf(index, name);
  const std::vector<size_t> positions = positionsOf(index, ids);
  if (positions.empty()) return false;
  removeAt(meta, index, ids, positions);
  meta.changed = true;
  return true;
}

Bytes serializeQuickTimeMeta(const QuickTimeMeta& meta) {
  // Empty source bytes stand for a meta that was not read from a file.
  if (meta.source->empty()) return newMetaBox(meta);
  const Bytes& bytes = *meta.source;
  const auto h = parseBoxHeader(bytes.data(), bytes.size(), bytes.size(), false);
  const Child whole{0, bytes.size(), h->headerSize, h->type};
  const size_t begin = h->headerSize + meta.prefix;
  const auto children = childBoxes(bytes.data(), begin, bytes.size());
  std::vector<std::pair<size_t, Bytes>> replace;
  // The keys box is rewritten only when keys were added; the ilst is rendered each time. If both
  // are absent, both are added at the end in this order, keys before ilst.
  if (meta.keys.size() > meta.keysParsed) {
    const size_t at = meta.keysAt >= 0 ? size_t(meta.keysAt) : children.size();
    replace.emplace_back(at, renderKeys(meta, meta.keysAt >= 0 ? children[at] : Child{}));
  }
  const size_t ilstAt = meta.ilstAt >= 0 ? size_t(meta.ilstAt) : children.size();
  replace.emplace_back(ilstAt, renderIlst(meta, meta.ilstAt >= 0 ? &children[ilstAt] : nullptr));
  return rebuilt(bytes.data(), whole, children, begin, replace);
}

bool moovHasTrack(const Bytes& moov, uint32_t trackId) {
  const auto h = parseBoxHeader(moov.data(), moov.size(), moov.size(), false);
  if (!h || h->type != fourcc("moov")) return false;
  for (const Child& child : childBoxes(moov.data(), h->headerSize, size_t(h->size))) {
    if (child.type != fourcc("trak")) continue;
    const uint8_t* trak = moov.data() + child.offset;
    // A trak without a readable id compares unequal to every `trackId`.
    if (trackIdOf(trak, childBoxes(trak, child.headerSize, child.size)) == trackId) return true;
  }
  return false;
}

bool anyChanged(const QuickTimeMetadata& metadata) {
  return std::any_of(metadata.metas.begin(), metadata.metas.end(),
                     [](const QuickTimeMeta& meta) { return meta.changed; });
}

// Returns a new moov and leaves the old one alone. Nothing comes back when `moov` is not one, or
// when a changed meta no longer has its place; no partial result is given.
std::optional<Bytes> withQuickTime(const Bytes& moov, const QuickTimeMetadata& metadata) {
  const auto h = parseBoxHeader(moov.data(), moov.size(), moov.size(), false);
  if (!h || h->type != fourcc("moov")) return std::nullopt;
  const Child whole{0, moov.size(), h->headerSize, h->type};
  const auto children = childBoxes(moov.data(), h->headerSize, moov.size());
  // The indexes all refer to the children of the old moov, so the replacements are gathered first
  // and applied together at the end.
  std::vector<std::pair<size_t, Bytes>> replace;
  for (const QuickTimeMeta& meta : metadata.metas) {
    if (!meta.changed) continue;
    const Bytes box = serializeQuickTimeMeta(meta);
    if (meta.trackId == 0) {
      // Found again as the reader found it: the item list's save before this one may
      // have moved it within the moov, never elsewhere.
      const auto chain = movieMetaChain(moov, whole);
      // A meta read from a udta is not moved elsewhere when it cannot be found. Any other movie
      // meta without a place is added at the end of the moov.
      if (chain.empty() && meta.inUdta) return std::nullopt;
      if (chain.size() == 2) {
        const Child& udta = chain[0];
        // Two levels change here: the meta is swapped inside its udta, then the new udta replaces
        // the old one in the moov. The chain's offsets count from the moov and those of `kids`
        // from the udta, hence the base passed to indexOf.
        const uint8_t* at = moov.data() + udta.offset;
        const Child udtaBox{0, udta.size, udta.headerSize, udta.type};
        const auto kids = childBoxes(at, udta.headerSize, udta.size);
        replace.emplace_back(indexOf(children, udta),
                             rebuilt(at, udtaBox, kids, udta.headerSize,
                                     {{indexOf(kids, chain[1], udta.offset), box}}));
      } else {
        replace.emplace_back(chain.empty() ? children.size() : indexOf(children, chain[0]), box);
      }
      continue;
    }
    bool found = false;
    for (size_t i = 0; i < children.size() && !found; ++i) {
      const Child& c = children[i];
      if (c.type != fourcc("trak")) continue;
      const uint8_t* trak = moov.data() + c.offset;
      const Child trakBox{0, c.size, c.headerSize, c.type};
      const auto kids = childBoxes(trak, c.headerSize, c.size);
      if (trackIdOf(trak, kids) != meta.trackId) continue;
      // Stays at the end when the track has no mdta meta, so the box is added; a meta with another
      // handler is left beside it.
      size_t at = kids.size();
      for (size_t k = 0; k < kids.size(); ++k) {
        if (kids[k].type == fourcc("meta") && isMdtaMeta(trak + kids[k].offset, kids[k].size)) {
          at = k;
          break;
        }
      }
      replace.emplace_back(i, rebuilt(trak, trakBox, kids, c.headerSize, {{at, box}}));
      found = true;
    }
    // The track has gone from this moov, so the whole save is refused and its metadata is not
    // silently dropped.
    if (!found) return std::nullopt;
  }
  return rebuilt(moov.data(), whole, children, h->headerSize, replace);
}

}  // namespace quorvane::container
