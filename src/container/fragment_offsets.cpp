#include "container/fragment_offsets.h"

#include "container/box_header.h"

namespace quorvane::container {
namespace {

constexpr uint32_t kBaseDataOffsetPresent = 0x000001;
constexpr uint64_t kMax32 = 0xffffffffu;

struct Patch {
  Bytes& box;
  const OffsetMap& map;
  MP4Reason reason = MP4_REASON_NONE;

  bool refuse(MP4Reason why) {
    if (reason == MP4_REASON_NONE) reason = why;
    return false;
  }

  // The 32- or 64-bit absolute offset at `at`, mapped and written back.
  bool mapField(size_t at, bool wide) {
    if (at + (wide ? 8 : 4) > box.size()) return refuse(MP4_REASON_MALFORMED);
    const uint64_t old = wide ? readBe64(box.data() + at) : readBe32(box.data() + at);
    const auto mapped = map(old);
    if (!mapped) return refuse(MP4_REASON_UNSUPPORTED);
    if (wide) {
      writeBe64(box.data() + at, *mapped);
    } else {
      if (*mapped > kMax32) return refuse(MP4_REASON_TOO_LARGE);
      writeBe32(box.data() + at, uint32_t(*mapped));
    }
    return true;
  }

  // Calls `visit(offset, header)` for each child of the box whose payload spans
  // [begin, end); every byte must belong to a whole child.
  template <typename Visit>
  bool children(size_t begin, size_t end, Visit visit) {
    size_t at = begin;
    while (at < end) {
      const auto h = parseBoxHeader(box.data() + at, end - at, end - at, false);
      if (!h) return refuse(MP4_REASON_MALFORMED);
      if (!visit(at, *h)) return false;
      at += size_t(h->size);
    }
    return true;
  }

  // tfhd: version and flags, track_ID, then base_data_offset when its flag is set.
  bool trackFragmentHeader(size_t at, const BoxHeader& h) {
    const size_t payload = at + h.headerSize;
    if (h.size < h.headerSize + 8) return refuse(MP4_REASON_MALFORMED);
    const uint32_t flags = readBe32(box.data() + payload) & 0xffffff;
    if ((flags & kBaseDataOffsetPresent) == 0) return true;
    if (h.size < h.headerSize + 16) return refuse(MP4_REASON_MALFORMED);
    return mapField(payload + 8, true);
  }

  bool movieFragment(const BoxHeader& h) {
    return children(h.headerSize, size_t(h.size), [&](size_t at, const BoxHeader& child) {
      if (child.type != fourcc("traf")) return true;
      return children(at + child.headerSize, at + size_t(child.size),
                      [&](size_t inner, const BoxHeader& grandchild) {
                        return grandchild.type != fourcc("tfhd") ||
                               trackFragmentHeader(inner, grandchild);
                      });
    });
  }

  // tfra: version and flags, track_ID, the three field lengths, the entry count, then
  // per entry time and moof_offset (32 or 64 bits by version) and three numbers.
  bool randomAccessTable(size_t at, const BoxHeader& h) {
    const size_t payload = at + h.headerSize;
    const size_t end = at + size_t(h.size);
    if (end - payload < 16) return refuse(MP4_REASON_MALFORMED);
    const bool wide = box[payload] == 1;
    const uint32_t lengths = readBe32(box.data() + payload + 8);
    const size_t numbers = ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
    const uint32_t count = readBe32(box.data() + payload + 12);
    const size_t entry = (wide ? 16 : 8) + numbers;
    if (uint64_t(count) * entry != end - payload - 16) return refuse(MP4_REASON_MALFORMED);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t offset = payload + 16 + size_t(i) * entry + (wide ? 8 : 4);
      if (!mapField(offset, wide)) return false;
    }
    return true;
  }

  bool movieFragmentRandomAccess(const BoxHeader& h) {
    return children(h.headerSize, size_t(h.size), [&](size_t at, const BoxHeader& child) {
      return child.type != fourcc("tfra") || randomAccessTable(at, child);
    });
  }

  // sidx: its references cover consecutive ranges from first_offset past its own end.
  // Each range boundary is mapped, and first_offset and the sizes set to what the
  // mapped boundaries give; a range the move keeps together comes out as it was.
  bool segmentIndex(const BoxHeader& h, uint64_t oldStart, uint64_t newStart) {
    const size_t payload = h.headerSize;
    const size_t size = size_t(h.size);
    if (size - payload < 4) return refuse(MP4_REASON_MALFORMED);
    const bool wide = box[payload] != 0;
    // version and flags, reference_ID, timescale, earliest time, first_offset.
    const size_t firstOffsetAt = payload + 12 + (wide ? 8 : 4);
    const size_t countAt = firstOffsetAt + (wide ? 8 : 4) + 2;
    if (countAt + 2 > size) return refuse(MP4_REASON_MALFORMED);
    const uint16_t count = readBe16(box.data() + countAt);
    if (countAt + 2 + size_t(count) * 12 != size) return refuse(MP4_REASON_MALFORMED);
    const uint64_t firstOffset =
        wide ? readBe64(box.data() + firstOffsetAt) : readBe32(box.data() + firstOffsetAt);
    uint64_t old = oldStart + h.size + firstOffset;
    auto begin = map(old);
    if (!begin || *begin < newStart + h.size) return refuse(MP4_REASON_UNSUPPORTED);
    const uint64_t newFirst = *begin - (newStart + h.size);
    if (!wide && newFirst > kMax32) return refuse(MP4_REASON_TOO_LARGE);
    if (wide) {
      writeBe64(box.data() + firstOffsetAt, newFirst);
    } else {
      writeBe32(box.data() + firstOffsetAt, uint32_t(newFirst));
    }
    for (uint16_t i = 0; i < count; ++i) {
      uint8_t* reference = box.data() + countAt + 2 + size_t(i) * 12;
      const uint32_t word = readBe32(reference);
      old += word & 0x7fffffffu;
      const auto end = map(old);
      if (!end || *end < *begin) return refuse(MP4_REASON_UNSUPPORTED);
      if (*end - *begin > 0x7fffffffu) return refuse(MP4_REASON_TOO_LARGE);
      writeBe32(reference, (word & 0x80000000u) | uint32_t(*end - *begin));
      begin = end;
    }
    return true;
  }
};

}  // namespace

bool holdsFragmentOffsets(FourCC type) {
  return type == fourcc("moof") || type == fourcc("mfra") || type == fourcc("sidx");
}

bool patchFragmentBox(Bytes& box, uint64_t oldStart, uint64_t newStart, const OffsetMap& map,
                      MP4Reason& reason) {
  Patch patch{box, map};
  const auto h = parseBoxHeader(box.data(), box.size(), box.size(), false);
  bool ok = false;
  if (!h || h->size != box.size()) {
    ok = patch.refuse(MP4_REASON_MALFORMED);
  } else if (h->type == fourcc("moof")) {
    ok = patch.movieFragment(*h);
  } else if (h->type == fourcc("mfra")) {
    ok = patch.movieFragmentRandomAccess(*h);
  } else if (h->type == fourcc("sidx")) {
    ok = patch.segmentIndex(*h, oldStart, newStart);
  } else {
    ok = true;
  }
  if (!ok) reason = patch.reason;
  return ok;
}

}  // namespace quorvane::container
