// Arbitrary file bytes, in memory, through the container engine: read, fetch, list items and
// chapters; then modify, store, add an item, close; then set chapters and save; then
// read the result again. A commit that reports success must leave a file that reads
// back with what was stored.
#include <quorvane/edit.h>
#include <quorvane/mp4.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory_file.h"

namespace {

using namespace quorvane::fuzz;

const char kTitle[] = "fuzzed title";
const char kMean[] = "com.apple.iTunes";

// Touches every byte the engine hands out, so that ASan sees bad lengths.
unsigned touch(const void* p, size_t n) {
  unsigned sum = 0;
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) sum += b[i];
  return sum;
}

unsigned touchText(const char* s) { return s ? touch(s, std::strlen(s)) : 0; }

unsigned touchItems(const MP4ItmfItemList* list) {
  unsigned sum = 0;
  if (!list) return 0;
  for (uint32_t i = 0; i < list->size; ++i) {
    const MP4ItmfItem& item = list->elements[i];
    sum += touchText(item.code) + touchText(item.mean) + touchText(item.name);
    for (uint32_t k = 0; k < item.dataList.size; ++k) {
      const MP4ItmfData& d = item.dataList.elements[k];
      if (d.valueSize) sum += touch(d.value, d.valueSize);
    }
  }
  return sum;
}

unsigned touchTags(const MP4Tags* tags) {
  unsigned sum = touchText(tags->name) + touchText(tags->artist) + touchText(tags->album) +
                 touchText(tags->comments) + touchText(tags->longDescription) +
                 touchText(tags->lyrics) + touchText(tags->xid);
  if (tags->track) sum += tags->track->index + tags->track->total;
  if (tags->disk) sum += tags->disk->index + tags->disk->total;
  if (tags->contentID) sum += *tags->contentID;
  if (tags->playlistID) sum += static_cast<unsigned>(*tags->playlistID);
  for (uint32_t i = 0; i < tags->artworkCount; ++i)
    sum += touch(tags->artwork[i].data, tags->artwork[i].size) + tags->artwork[i].type;
  return sum;
}

// The first after 0, so the save writes an edit list too.
const std::vector<quorvane::Chapter> kChapters = {{1, 0, "fuzzed one"}, {2, 0, "fuzzed two"}};

using Bytes = std::vector<uint8_t>;

unsigned touchChapters(const Bytes& bytes) {
  auto file = quorvane::TagFile::openMemory(bytes.data(), bytes.size());
  if (!file.ok()) return 0;
  const auto chapters = file.value->chapters();
  unsigned sum = 0;
  if (chapters.ok()) {
    for (const quorvane::Chapter& c : chapters.value->list) {
      sum += touch(c.title.data(), c.title.size()) + unsigned(c.startMs + c.durationMs);
    }
  }
  return sum;
}

// Returns true when the save reported success.
bool setChapters(Bytes& bytes) {
  auto file = quorvane::TagFile::openMemory(bytes, quorvane::OpenMode::Edit);
  if (!file.ok()) return false;
  if (!file.value->setChapters(kChapters)) return false;
  return file.value->save().ok();
}

void readAll(const Bytes& bytes) {
  MP4FileHandle file = MP4ReadMemory(bytes.data(), bytes.size());
  if (file == MP4_INVALID_FILE_HANDLE) return;
  const MP4Tags* tags = MP4TagsAlloc();
  volatile unsigned sink = 0;
  if (MP4TagsFetch(tags, file)) sink = sink + touchTags(tags);
  MP4ItmfItemList* items = MP4ItmfGetItems(file);
  sink = sink + touchItems(items);
  MP4ItmfItemListFree(items);
  MP4ItmfItemList* movi = MP4ItmfGetItemsByMeaning(file, kMean, "iTunMOVI");
  sink = sink + touchItems(movi);
  MP4ItmfItemListFree(movi);
  // A read-only handle never writes.
  if (MP4TagsStore(tags, file)) std::abort();
  MP4TagsFree(tags);
  MP4Close(file, 0);
  sink = sink + touchChapters(bytes);
}

// Returns true when the commit reported success with the new title stored.
bool modify(Bytes& bytes) {
  const MP4Callbacks callbacks = callbacksOver(bytes);
  MP4FileHandle file = MP4ModifyCallbacks(&callbacks, 0);
  if (file == MP4_INVALID_FILE_HANDLE) return false;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, file);
  bool stored = MP4TagsSetName(tags, kTitle);
  const uint16_t tempo = 99;
  MP4TagsSetTempo(tags, &tempo);
  MP4TagsSetArtist(tags, nullptr);
  uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
  MP4TagArtwork art{png, sizeof png, MP4_ART_PNG};
  if (tags->artworkCount > 0) {
    MP4TagsRemoveArtwork(tags, 0);
  } else {
    MP4TagsAddArtwork(tags, &art);
  }
  stored = MP4TagsStore(tags, file) && stored;
  MP4TagsFree(tags);

  MP4ItmfItemList* extc = MP4ItmfGetItemsByMeaning(file, kMean, "iTunEXTC");
  if (extc && extc->size > 0) MP4ItmfRemoveItem(file, &extc->elements[0]);
  MP4ItmfItemListFree(extc);

  MP4ItmfItem* item = MP4ItmfItemAlloc("----", 1);
  item->mean = strdup(kMean);
  item->name = strdup("iTunEXTC");
  item->dataList.elements[0].typeCode = MP4_ITMF_BT_UTF8;
  item->dataList.elements[0].value = static_cast<uint8_t*>(std::malloc(15));
  std::memcpy(item->dataList.elements[0].value, "mpaa|PG-13|300|", 15);
  item->dataList.elements[0].valueSize = 15;
  MP4ItmfAddItem(file, item);
  MP4ItmfItemFree(item);

  return MP4Close(file, 0) && stored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes(data, data + size);
  readAll(bytes);
  const bool committed = modify(bytes);
  readAll(bytes);
  if (committed) {
    MP4FileHandle file = MP4ReadMemory(bytes.data(), bytes.size());
    if (file == MP4_INVALID_FILE_HANDLE) std::abort();  // a successful commit broke the file
    const MP4Tags* tags = MP4TagsAlloc();
    if (!MP4TagsFetch(tags, file) || !tags->name || std::strcmp(tags->name, kTitle) != 0)
      std::abort();  // success reported, value lost
    MP4TagsFree(tags);
    MP4Close(file, 0);
  }
  if (setChapters(bytes)) {
    auto file = quorvane::TagFile::openMemory(bytes.data(), bytes.size());
    if (!file.ok()) std::abort();  // a successful save broke the file
    const auto read = file.value->chapters();
    if (!read.ok() || read.value->list.size() != kChapters.size()) std::abort();
    for (size_t i = 0; i < kChapters.size(); ++i) {
      if (read.value->list[i].title != kChapters[i].title) std::abort();  // value lost
    }
  }
  return 0;
}
