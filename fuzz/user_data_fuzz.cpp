// Arbitrary bytes through the user-data parsers: as the children of a movie's udta and
// of a track's (read, then every box that read rewritten and read again), and as the
// payload of a QuickTime text box and of each asset box.
#include <quorvane/mp4.h>

#include "container/asset_boxes.h"
#include "container/item_catalogue.h"
#include "container/user_data.h"
#include "container/user_data_text.h"

namespace {

using namespace quorvane;
using namespace quorvane::container;

// A moov holding a udta with these children, a track (id 1) whose udta holds them
// too, and a second movie udta holding them again.
Bytes moovAround(const uint8_t* data, size_t size) {
  const Bytes children(data, data + size);
  Bytes tkhd(84, 0);
  tkhd[15] = 1;  // version 0: the track id at offset 12
  Bytes trak;
  appendBox(trak, fourcc("tkhd"), tkhd);
  appendBox(trak, fourcc("udta"), children);
  Bytes moov;
  appendBox(moov, fourcc("udta"), children);
  appendBox(moov, fourcc("trak"), trak);
  appendBox(moov, fourcc("udta"), children);
  return boxOf(fourcc("moov"), moov);
}

unsigned readBack(const Bytes& moov, uint32_t track) {
  const auto udtas = findUdtas(moov, track);
  if (!udtas || udtas->empty()) return 0;
  const UserData data = parseUserData(moov, *udtas);
  // Every box that read, written again: the edit must make a moov that reads as well.
  UserDataEdits edits;
  for (const UserDataText& t : data.texts) {
    if (checkUserDataText(t.strings)) continue;
    edits.push_back(
        {track, fourcc(t.code), {boxOf(fourcc(t.code), renderUserDataText(t.strings))}});
  }
  for (const Asset& a : data.assets) {
    if (checkAsset(a)) continue;
    edits.push_back({track, fourcc(a.code), {boxOf(fourcc(a.code), renderAsset(a))}});
  }
  unsigned sum = unsigned(data.texts.size() + data.assets.size() + data.others.size());
  const auto edited = moovWithUserData(moov, edits);
  if (!edited) __builtin_trap();
  const auto again = findUdtas(*edited, track);
  if (!again || again->size() != udtas->size()) __builtin_trap();
  const UserData reread = parseUserData(*edited, *again);
  return sum + unsigned(reread.texts.size() + reread.assets.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const Bytes moov = moovAround(data, size);
  volatile unsigned sink = readBack(moov, 0) + readBack(moov, 1);
  if (auto strings = parseUserDataText(data, size)) sink = sink + unsigned(strings->size());
  for (const char* code : {"titl", "albm", "yrrc", "kywd", "loci", "rtng", "clsf"}) {
    if (auto asset = parseAsset(fourcc(code), data, size)) {
      sink = sink + unsigned(asset->text.size() + asset->keywords.size());
    }
  }
  (void)sink;
  return 0;
}
