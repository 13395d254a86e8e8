// The full rewrite of fragmented files: every absolute offset the move shifts is
// patched (tfhd base-data-offset, tfra, stco, sidx), relative ones are left, and what
// cannot be patched refuses.
#include <gtest/gtest.h>

#include "container/box_builder.h"
#include "container/bytes.h"
#include "container/memory_file.h"
#include "container/optimize.h"
#include "container/reason.h"

using namespace boxes;
using quorvane::container::readBe32;
using quorvane::container::readBe64;

namespace {

Bytes fullBox(const std::string& type, uint8_t version, uint32_t flags, const Bytes& body) {
  Bytes payload;
  be32(payload, (uint32_t(version) << 24) | flags);
  add(payload, body);
  return box(type, payload);
}

// A moof whose one traf's tfhd has `flags` and, with flag 1, `base`.
Bytes moof(uint32_t flags, uint64_t base) {
  Bytes tfhd;
  be32(tfhd, 1);  // track_ID
  if (flags & 1) be64(tfhd, base);
  Bytes trun;
  be32(trun, 1);    // sample count
  be32(trun, 100);  // data offset, relative to the base
  return box("moof", {fullBox("mfhd", 0, 0, Bytes(4, 0)),
                      box("traf", {fullBox("tfhd", 0, flags, tfhd), fullBox("trun", 0, 1, trun)})});
}

// tfra of `version` with one entry per moof offset; one-byte numbers.
Bytes tfra(uint8_t version, const std::vector<uint64_t>& moofs) {
  Bytes body;
  be32(body, 1);  // track_ID
  be32(body, 0);  // field lengths: 1 byte each
  be32(body, uint32_t(moofs.size()));
  for (uint64_t m : moofs) {
    if (version == 1) {
      be64(body, 7);
      be64(body, m);
    } else {
      be32(body, 7);
      be32(body, uint32_t(m));
    }
    add(body, Bytes{1, 1, 1});
  }
  return fullBox("tfra", version, 0, body);
}

// sidx v0 whose references cover `sizes` from `firstOffset` past its end.
Bytes sidx(uint32_t firstOffset, const std::vector<uint32_t>& sizes) {
  Bytes body;
  be32(body, 1);     // reference_ID
  be32(body, 1000);  // timescale
  be32(body, 0);     // earliest presentation time
  be32(body, firstOffset);
  be16(body, 0);
  be16(body, uint16_t(sizes.size()));
  for (uint32_t s : sizes) {
    be32(body, s);
    be32(body, 100);
    be32(body, 0x90000000u);
  }
  return fullBox("sidx", 0, 0, body);
}

// Every top-level box: offset, type and bytes.
struct Top {
  size_t at;
  std::string type;
  Bytes bytes;
};
std::vector<Top> tops(const Bytes& file) {
  std::vector<Top> out;
  for (const TopBox& b : topLevelBoxes(file)) {
    out.push_back(
        {b.offset, b.type,
         Bytes(file.begin() + ptrdiff_t(b.offset), file.begin() + ptrdiff_t(b.offset + b.size))});
  }
  return out;
}
const Top& find(const std::vector<Top>& boxes, const std::string& type, int nth = 0) {
  for (const Top& b : boxes) {
    if (b.type == type && nth-- == 0) return b;
  }
  static const Top none{};
  return none;
}

// The base-data-offset of a moof built by moof() with flag 1.
uint64_t baseOf(const Bytes& m) { return readBe64(m.data() + 8 + 16 + 8 + 12 + 4); }

}  // namespace

// ftyp, sidx, moov (stco into the mdat behind it), mdat, then a moof with an explicit
// base, one based on itself, and an mfra with tfra of both versions.
TEST(ContainerFragmentOptimize, PatchesEveryAbsoluteOffsetAndKeepsTheMedia) {
  const Bytes head = ftyp();
  const size_t moovSize = moov({mvhd(), trak({0})}).size();
  const Bytes index0 = sidx(0, {0});  // sized first; rebuilt once the layout is known
  const size_t moovAt = head.size() + index0.size();
  const size_t mdat0At = moovAt + moovSize;
  const Bytes media0 = mdat(40, 0x11);
  const size_t moof1At = mdat0At + media0.size();
  const Bytes explicitMoof = moof(1, moof1At);
  const Bytes media1 = mdat(60, 0x22);
  const size_t moof2At = moof1At + explicitMoof.size() + media1.size();
  const Bytes selfMoof = moof(0x020000, 0);
  const Bytes media2 = mdat(30, 0x33);
  const Bytes index = sidx(
      uint32_t(moovSize + media0.size()),
      {uint32_t(explicitMoof.size() + media1.size()), uint32_t(selfMoof.size() + media2.size())});
  ASSERT_EQ(index.size(), index0.size() + 12);
  // The sidx grew by one reference: place everything 12 bytes later.
  const size_t shift = 12;
  const Bytes explicitAt = moof(1, moof1At + shift);
  const Bytes mfra = box("mfra", {tfra(0, {moof1At + shift, moof2At + shift}),
                                  tfra(1, {moof1At + shift}), fullBox("mfro", 0, 0, Bytes(4, 0))});
  Bytes file = cat({head, index, moov({mvhd(), trak({mdat0At + shift + 8})}), media0, explicitAt,
                    media1, selfMoof, media2, mfra});
  const Bytes before = file;

  Bytes out;
  MemoryFile source(&file);
  MemoryFile target(&out);
  ASSERT_TRUE(quorvane::container::optimizeInto(source, target));
  EXPECT_EQ(file, before);
  const auto was = tops(before);
  const auto now = tops(out);
  std::string order;
  for (const Top& b : now) order += b.type + " ";
  // The order is kept; padding follows the moov, which stays where it was.
  EXPECT_EQ(order, "ftyp sidx moov free mdat moof mdat moof mdat mfra ");
  const size_t moved = find(now, "mdat").at - find(was, "mdat").at;
  EXPECT_GT(moved, 64u * 1024);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(find(now, "mdat", i).bytes, find(was, "mdat", i).bytes);
  // The moof based on itself is copied as it was; the explicit base follows its moof.
  EXPECT_EQ(find(now, "moof", 1).bytes, find(was, "moof", 1).bytes);
  EXPECT_EQ(baseOf(find(was, "moof").bytes), find(was, "moof").at);
  EXPECT_EQ(baseOf(find(now, "moof").bytes), find(now, "moof").at);
  // The chunk offset into the moov's own mdat.
  const Bytes& newMoov = find(now, "moov").bytes;
  const Bytes stcoType = str("stco");
  const auto stcoAt =
      size_t(std::search(newMoov.begin(), newMoov.end(), stcoType.begin(), stcoType.end()) -
             newMoov.begin());
  EXPECT_EQ(readBe32(newMoov.data() + stcoAt + 12), find(now, "mdat").at + 8);
  // tfra of both versions name the moofs where they are now.
  const Bytes& newMfra = find(now, "mfra").bytes;
  const size_t tfra0 = 8;
  const size_t tfra1 = tfra0 + readBe32(newMfra.data() + tfra0);
  EXPECT_EQ(readBe32(newMfra.data() + tfra0 + 24 + 4), find(now, "moof").at);
  EXPECT_EQ(readBe32(newMfra.data() + tfra0 + 24 + 11 + 4), find(now, "moof", 1).at);
  EXPECT_EQ(readBe64(newMfra.data() + tfra1 + 24 + 8), find(now, "moof").at);
  // The sidx in front of the moov now reaches past the padding; its ranges, which the
  // move keeps together, are as they were.
  const Bytes& newIndex = find(now, "sidx").bytes;
  EXPECT_EQ(find(now, "sidx").at + newIndex.size() + readBe32(newIndex.data() + 24),
            find(now, "moof").at);
  EXPECT_EQ(Bytes(newIndex.begin() + 28, newIndex.end()), Bytes(index.begin() + 28, index.end()));
}

// A file whose fragments address their data from their own moof needs no patch: the
// fragments are copied byte for byte.
TEST(ContainerFragmentOptimize, FragmentsBasedOnTheirMoofAreCopiedAsTheyAre) {
  Bytes file = cat({ftyp(), moov({mvhd()}), moof(0x020000, 0), mdat(50), moof(0, 0), mdat(20)});
  Bytes out;
  MemoryFile source(&file);
  MemoryFile target(&out);
  ASSERT_TRUE(quorvane::container::optimizeInto(source, target));
  const auto was = tops(file);
  const auto now = tops(out);
  ASSERT_EQ(now.size(), was.size() + 1);
  for (size_t i = 2; i < was.size(); ++i) EXPECT_EQ(now[i + 1].bytes, was[i].bytes) << i;
}

// What cannot be patched refuses, with its reason; nothing is written.
TEST(ContainerFragmentOptimize, RefusesWhatItCannotPatch) {
  const Bytes head = cat({ftyp(), moov({mvhd()})});
  const size_t after = head.size();
  const Bytes badTfra =
      box("mfra", {fullBox("tfra", 0, 0, Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2})});
  struct Case {
    const char* what;
    Bytes file;
    MP4Reason reason;
  } cases[] = {
      // A base in the padding, which the rewrite drops.
      {"base into dropped padding", cat({head, freeBox(16), moof(1, after + 4), mdat(20)}),
       MP4_REASON_UNSUPPORTED},
      {"base past the end", cat({head, moof(1, 1u << 20), mdat(20)}), MP4_REASON_UNSUPPORTED},
      {"moof that does not parse", cat({head, box("moof", Bytes(16, 0)), mdat(20)}),
       MP4_REASON_MALFORMED},
      {"tfra whose entries do not fill it", cat({head, moof(0, 0), mdat(20), badTfra}),
       MP4_REASON_MALFORMED},
      {"sidx reaching past the end", cat({head, sidx(0, {1u << 20}), moof(0, 0), mdat(20)}),
       MP4_REASON_UNSUPPORTED},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = c.file;
    Bytes out;
    MemoryFile source(&c.file);
    MemoryFile target(&out);
    quorvane::container::setReason(MP4_REASON_NONE);
    EXPECT_FALSE(quorvane::container::optimizeInto(source, target));
    EXPECT_EQ(MP4GetLastReason(), c.reason);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(c.file, before);
  }
}
