// Arbitrary bytes through the QuickTime metadata and XMP parsers: as a meta box (keys,
// items, their values decoded, keys set and removed with the index of keys and items
// held to a pass over them, the box written back, then parsed again), as a moov's children (a
// packet written into its udta), and as a whole file read through memory, and opened for editing
// with its packet removed.
#include <quorvane/edit.h>

#include "container/quicktime_keys.h"
#include "container/xmp_packet.h"

namespace {

using namespace quorvane;
using namespace quorvane::container;

unsigned values(const QuickTimeMeta& meta) {
  unsigned sum = unsigned(meta.keys.size());
  for (const Item& item : meta.items.items) {
    if (const QuickTimeKey* key = keyOfItem(meta, item)) sum += unsigned(key->name.size());
    for (const DataAtom& atom : item.data) {
      const ItemData data{atom.typeCode, atom.locale,
                          ItemBytes(atom.value.owner(), {atom.value.data(), atom.value.size()})};
      sum += unsigned(quickTimeValueOf(data).index());
    }
  }
  return sum;
}

// The live items of every key of this name by a pass over the meta: what the index of
// keys and items must find.
std::vector<const Item*> scanned(const QuickTimeMeta& meta, const std::string& name) {
  std::vector<const Item*> out;
  for (const Item& item : meta.items.items) {
    const QuickTimeKey* key = keyOfItem(meta, item);
    if (!item.removed && key && key->name == name) out.push_back(&item);
  }
  return out;
}

void check(QuickTimeMeta& meta, const std::string& name) {
  if (itemsOfKey(meta, name) != scanned(meta, name)) __builtin_trap();
}

// Sets and removals of the first key's name, a new key and a key id past the box.
unsigned edits(QuickTimeMeta& meta) {
  const std::string first = meta.keys.empty() ? "first" : meta.keys.front().name;
  const std::vector<Bytes> atoms = {renderDataAtom(0, 1, 0, nullptr, 0)};
  unsigned sum = 0;
  for (const std::string& name : {first, std::string("fuzz.key"), first, std::string("other")}) {
    check(meta, name);
    const size_t keys = meta.keys.size();
    const MP4Reason reason = setKeyItem(meta, name, atoms);
    // A refusal changes nothing; a set leaves one item of the name.
    if (reason != MP4_REASON_NONE && meta.keys.size() != keys) __builtin_trap();
    if (reason == MP4_REASON_NONE && scanned(meta, name).size() != 1) __builtin_trap();
    check(meta, name);
    check(meta, first);
    sum += unsigned(reason);
  }
  if (removeKey(meta, first) && !scanned(meta, first).empty()) __builtin_trap();
  check(meta, first);
  return sum;
}

unsigned moovChildren(const uint8_t* data, size_t size) {
  const Bytes moov = boxOf(fourcc("moov"), Bytes(data, data + size));
  XmpPacket packet;
  packet.changed = true;
  packet.pending = Bytes{'<', 'x', '/', '>'};
  unsigned sum = 0;
  if (const auto out = withXmp(moov, packet)) sum += unsigned(out->size());
  packet.pending.reset();
  if (const auto out = withXmp(moov, packet)) sum += unsigned(out->size());
  // A removal that supersedes a top-level packet leaves an empty box.
  packet.topLevel = {0};
  if (const auto out = withXmp(moov, packet)) sum += unsigned(out->size());
  return sum;
}

unsigned metaBox(const uint8_t* data, size_t size) {
  auto meta = parseQuickTimeMeta(Bytes(data, data + size), 0);
  if (!meta) return 0;
  unsigned sum = values(*meta);
  sum += edits(*meta);
  meta->changed = true;
  const Bytes written = serializeQuickTimeMeta(*meta);
  const auto again = parseQuickTimeMeta(written, 0);
  if (!again) __builtin_trap();  // what we write is an mdta meta
  sum += values(*again);
  QuickTimeMetadata all;
  all.metas.push_back(std::move(*meta));
  Bytes moov = boxOf(fourcc("moov"), Bytes(data, data + size));
  if (const auto out = withQuickTime(moov, all)) sum += unsigned(out->size());
  sum += unsigned(quickTimeOfMoov(moov).metas.size());
  return sum;
}

unsigned wholeFile(const uint8_t* data, size_t size) {
  auto opened = TagFile::openMemory(data, size);
  if (!opened) return 0;
  unsigned sum = 0;
  for (const QuickTimeItem& item : opened.value->quickTimeItems()) {
    sum += item.trackId + unsigned(item.key.size()) + unsigned(item.data.size());
  }
  if (const auto xmp = opened.value->xmp()) sum += unsigned(xmp->size());
  // Open for editing, every top-level packet box is looked up, and a removal planned
  // (the copy is discarded unsaved).
  std::vector<uint8_t> copy(data, data + size);
  auto edited = TagFile::openMemory(copy, OpenMode::Edit);
  if (!edited) return sum;
  if (edited.value->removeXmp()) sum += unsigned(edited.value->xmpBoxes().size());
  edited.value->close();
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  volatile unsigned sink = metaBox(data, size) + moovChildren(data, size) + wholeFile(data, size);
  (void)sink;
  return 0;
}
