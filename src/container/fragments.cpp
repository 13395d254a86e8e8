/*
 * Totals the samples, durations and bytes of each track's fragments while keeping no list of
 * samples. readFragments walks the top-level boxes, loads one moof at a time and passes its trafs
 * to addTraf, which takes the track's trex defaults, lets the tfhd override them and adds up the
 * truns. Input that does not parse is skipped or ends the walk, and earlier sums are kept, so a
 * result can be partial.
 */
#include "container/fragments.h"

#include "container/file_layout.h"

namespace quorvane::container {

std::optional<std::pair<uint32_t, FragmentDefaults>> parseTrex(const uint8_t* p, size_t n) {
  // Version and flags, track id, sample description index, duration, size, flags.
  if (n < 24) return std::nullopt;
  return std::pair{readBe32(p + 4), FragmentDefaults{readBe32(p + 12), readBe32(p + 16)}};
}

void addTraf(const Bytes& m, const ChildBox& traf,
             const std::map<uint32_t, FragmentDefaults>& defaults,
             std::map<uint32_t, FragmentSums>& sums) {
  const auto kids = childBoxes(m, traf.payload(), traf.end());
  const ChildBox* tfhd = findBox(kids, fourcc("tfhd"));
  if (!tfhd || tfhd->payloadSize() < 8) return;
  const uint8_t* h = m.data() + tfhd->payload();
  const uint32_t flags = readBe32(h) & 0xffffff;
  const uint32_t id = readBe32(h + 4);
  FragmentDefaults d;
  if (const auto found = defaults.find(id); found != defaults.end()) d = found->second;
  size_t at = 8;
  if (flags & 0x1) at += 8;  // base data offset
  if (flags & 0x2) at += 4;  // sample description index
  if (flags & 0x8) {
    // The optional fields are packed, so `at` depends on the flags before it: with 0x19 set, the
    // duration is at 8 + 8 = 16 and the size at 20.
    if (tfhd->payloadSize() < at + 4) return;
    d.duration = readBe32(h + at);
    at += 4;
  }
  if (flags & 0x10) {
    if (tfhd->payloadSize() < at + 4) return;
    d.size = readBe32(h + at);
  }
  // Creates the track's entry even when no trun below is counted.
  FragmentSums& sum = sums[id];
  for (const ChildBox& trun : kids) {
    if (trun.type != fourcc("trun") || trun.payloadSize() < 8) continue;
    const uint8_t* p = m.data() + trun.payload();
    const uint32_t f = readBe32(p) & 0xffffff;
    const uint32_t count = readBe32(p + 4);
    size_t first = 8;
    if (f & 0x1) first += 4;  // data offset
    if (f & 0x4) first += 4;  // first sample flags
    const size_t entry = 4 * (((f >> 8) & 1) + ((f >> 9) & 1) + ((f >> 10) & 1) + ((f >> 11) & 1));
    // Dividing keeps a huge count from overflowing, and the test of `entry` avoids dividing by
    // zero. With flags 0x301, `first` is 12 and `entry` 8, so a 28-byte payload holds two entries
    // and a count of 3 skips the trun.
    if (first > trun.payloadSize() ||
        (entry && uint64_t(count) > (trun.payloadSize() - first) / entry)) {
      continue;
    }
    sum.samples += count;
    if (!(f & 0x100)) sum.duration += uint64_t(count) * d.duration;
    if (!(f & 0x200)) sum.bytes += uint64_t(count) * d.size;
    if (!(f & 0x300)) continue;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = p + first + size_t(i) * entry;
      if (f & 0x100) sum.duration += readBe32(e);
      // The size follows the duration when both are stored, and comes first otherwise.
      if (f & 0x200) sum.bytes += readBe32(e + ((f & 0x100) ? 4 : 0));
    }
  }
}

std::map<uint32_t, FragmentSums> readFragments(FileIO& io, uint64_t from, uint64_t fileSize,
                                               const std::map<uint32_t, FragmentDefaults>& defaults,
                                               size_t& moofs) {
  std::map<uint32_t, FragmentSums> sums;
  moofs = 0;
  BlockReader reader(io, fileSize);
  uint64_t read = 0;
  uint64_t at = from;
  for (size_t count = 0; at < fileSize && count < kMaxTopLevelBoxes; ++count) {
    size_t got = 0;
    const uint8_t* p = reader.peek(at, kMaxBoxHeaderSize, got);
    if (!p) break;
    const auto h = parseBoxHeader(p, got, fileSize - at, true);
    if (!h) break;
    if (h->type == fourcc("moof")) {
      ++moofs;
      // Four moofs of 16 MiB are still read; a fifth ends the walk, yet is already counted in
      // `moofs`.
      if (h->size > kMaxMoofBytes || read + h->size > kMaxFragmentBytes) break;
      Bytes moof(size_t(h->size));
      if (!io.read(at, moof.data(), moof.size())) break;
      read += h->size;
      for (const ChildBox& traf : childBoxes(moof, h->headerSize, moof.size())) {
        if (traf.type == fourcc("traf")) addTraf(moof, traf, defaults, sums);
      }
    }
    at += h->size;
  }
  return sums;
}

}  // namespace quorvane::container
