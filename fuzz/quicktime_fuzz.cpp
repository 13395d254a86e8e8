// Arbitrary bytes through the QuickTime metadata and XMP parsers: as a meta box (keys,
// items, their values decoded, a key added and the box written back, then parsed
// again), as a moov's children (a packet written into its udta), and as a whole file
// read through memory, and opened for editing with its packet removed.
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
  if (meta->keysComplete) meta->keys.push_back({fourcc("mdta"), "fuzz.key"});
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
