// QuickTime metadata: a meta box with handler mdta in the moov or in a trak, whose keys
// box lists the keys and whose ilst items are typed by the 1-based index of their key.
// Each meta keeps its bytes; a changed one is written back with its keys (new keys
// appended, so every index stays) and its item list, everything else as it was.
#ifndef QUORVANE_CONTAINER_QUICKTIME_KEYS_H
#define QUORVANE_CONTAINER_QUICKTIME_KEYS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "container/file_io.h"
#include "container/file_layout.h"
#include "container/item_list.h"
#include "quorvane/reason.h"

namespace quorvane::container {

// More keys than any real file has; a keys box past it is kept but not read.
constexpr size_t kMaxQuickTimeKeys = 65536;

struct QuickTimeKey {
  FourCC space = 0x6d647461;  // the key's namespace: "mdta"
  std::string name;           // "com.apple.quicktime.make"
};

// A meta's keys by name and its live items by key id, so that a lookup or an edit
// costs what its own key holds, not what the meta holds.
struct QuickTimeIndex {
  std::unordered_map<std::string, std::vector<uint32_t>> idsOfName;  // 1-based, ascending
  std::unordered_map<uint32_t, std::vector<size_t>> itemsOfId;  // positions in items, ascending
  size_t liveItems = 0;
};

// One mdta meta of the movie (trackId 0) or of a track. Its keys and items change only
// through setKeyItem and removeKey, which keep the index in step.
struct QuickTimeMeta {
  uint32_t trackId = 0;
  // The movie's meta lies in moov/udta (where ffmpeg writes it) rather than in the moov.
  bool inUdta = false;
  // The whole meta box as read; empty for a meta made by an edit. Items share it.
  std::shared_ptr<const Bytes> source = std::make_shared<const Bytes>();
  size_t prefix = 0;   // 4 for the FullBox form, 0 for the plain QuickTime form
  bool large = false;  // 64-bit header, kept on rewrite
  int keysAt = -1;     // index among the meta's children, -1 when none
  int ilstAt = -1;
  bool keysComplete = true;  // every entry of the keys box read (else no key is added)
  std::vector<QuickTimeKey> keys;
  size_t keysParsed = 0;  // keys read from the file; those after were added
  ItemList items;
  bool changed = false;                 // an edit touched the keys or the items
  std::optional<QuickTimeIndex> index;  // built on the first lookup (itemsOfKey)
};

struct QuickTimeMetadata {
  std::vector<QuickTimeMeta> metas;  // the movie's first, then the tracks' in file order
};

// The meta box (header included) when its handler is mdta.
std::optional<QuickTimeMeta> parseQuickTimeMeta(Bytes box, uint32_t trackId);

// Every mdta meta of a whole moov box: the movie's (moov/meta, else moov/udta/meta),
// and each trak/meta under the trak's track ID.
QuickTimeMetadata quickTimeOfMoov(const Bytes& moov);

// The same read from the file by box headers: only the meta boxes and the track
// headers are loaded. Nothing on a read error or a meta past kMaxMetadataBytes.
std::optional<QuickTimeMetadata> readQuickTime(FileIO& io, const FileLayout& layout);

// The key an item's code names; null for an index out of range.
const QuickTimeKey* keyOfItem(const QuickTimeMeta& meta, const Item& item);

// The live items of every key of this name (a keys box may name one twice), in file order.
std::vector<const Item*> itemsOfKey(QuickTimeMeta& meta, std::string_view name);

// The key's item becomes one of these data atoms, typed by the first key of the name (a
// new key appended when there is none): in the place of its first item, the others
// removed, else after the last item. Nothing changes on a refusal: MP4_REASON_MALFORMED
// for a new key after a keys box that did not read whole, MP4_REASON_TOO_LARGE past
// kMaxQuickTimeKeys or kMaxItems.
MP4Reason setKeyItem(QuickTimeMeta& meta, std::string_view name, const std::vector<Bytes>& atoms);

// Removes every item of the key's name; false when it had none.
bool removeKey(QuickTimeMeta& meta, std::string_view name);

// The meta box with its keys and items: the keys box re-rendered only when keys were
// added, the ilst from the items, every other child and prefix as it was. A meta made
// by an edit is a plain QuickTime meta: hdlr (mdta), keys, ilst.
Bytes serializeQuickTimeMeta(const QuickTimeMeta& meta);

// Whether a whole moov box holds a trak of this track ID.
bool moovHasTrack(const Bytes& moov, uint32_t trackId);

bool anyChanged(const QuickTimeMetadata& metadata);

// The moov box with each changed meta in place of the one it was read from, or added as
// the last child of the moov or of its track's trak. Nothing when the moov does not
// parse or holds no trak of a changed meta's track.
std::optional<Bytes> withQuickTime(const Bytes& moov, const QuickTimeMetadata& metadata);

}  // namespace quorvane::container

#endif
