// The full rewrite: layout, patched chunk offsets, stco widened to co64, refusals.
#include "container/optimize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "container/box_builder.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "container/tag_name.h"
#include "container/temp_dir.h"
#include "quorvane/mp4.h"
#include "quorvane/reason.h"

using namespace boxes;

namespace {

uint32_t be32At(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

std::string topLevel(const Bytes& file) {
  std::string out;
  size_t at = 0;
  while (at + 8 <= file.size()) {
    uint64_t size = be32At(file, at);
    if (size == 1) size = (uint64_t(be32At(file, at + 8)) << 32) | be32At(file, at + 12);
    if (size == 0) size = file.size() - at;
    if (!out.empty()) out += ' ';
    out += std::string(file.begin() + ptrdiff_t(at + 4), file.begin() + ptrdiff_t(at + 8));
    if (size < 8) break;
    at += size;
  }
  return out;
}

// Chunk offsets of every stco/co64 table, in order.
std::vector<uint64_t> chunkOffsets(const Bytes& file) {
  std::vector<uint64_t> out;
  for (size_t at = 4; at + 12 <= file.size(); ++at) {
    const std::string type(file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(at + 4));
    if (type != "stco" && type != "co64") continue;
    const uint32_t count = be32At(file, at + 8);
    for (uint32_t i = 0; i < count; ++i) {
      if (type == "stco") {
        out.push_back(be32At(file, at + 12 + 4 * i));
      } else {
        out.push_back((uint64_t(be32At(file, at + 12 + 8 * i)) << 32) |
                      be32At(file, at + 16 + 8 * i));
      }
    }
    at += 8;
  }
  return out;
}

std::string nameOf(const std::string& path) {
  MP4FileHandle h = MP4Read(path.c_str());
  return h ? nameThenClose(h, "<null>") : "<no handle>";
}

// ftyp, mdat of 400 bytes (chunks at 24+8+0, +100, +250), moov last.
Bytes moovLast(bool wide, bool size0 = false) {
  const size_t mdatAt = 24;
  Bytes file = cat({ftyp(), mdat(400),
                    moov({mvhd(), trak({mdatAt + 8, mdatAt + 108}, wide), trak({mdatAt + 258}),
                          udta({meta(ilst({textItem("\xa9nam", "Optimized")}))})})});
  if (size0) {
    // Size 0 needs the box last: put a moov before it instead.
    file = cat({ftyp(), moov({mvhd(), trak({24 + 0}, wide)}), mdat(400)});
  }
  return file;
}

}  // namespace

TEST(ContainerOptimize, PutsTheMoovFirstAndPatchesEveryChunkOffset) {
  TempDir dir;
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "co64" : "stco");
    const std::string path = dir.file(wide ? "wide.mp4" : "narrow.mp4");
    const Bytes before = moovLast(wide);
    writeFile(path, before);
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    ASSERT_TRUE(MP4Optimize(path.c_str()));
    const Bytes after = readFile(path);
    EXPECT_EQ(topLevel(after), "ftyp moov free mdat");
    const auto oldOffsets = chunkOffsets(before);
    const auto newOffsets = chunkOffsets(after);
    ASSERT_EQ(oldOffsets.size(), 3u);
    ASSERT_EQ(newOffsets.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_LT(newOffsets[i] + 16, after.size());
      EXPECT_EQ(Bytes(after.begin() + ptrdiff_t(newOffsets[i]),
                      after.begin() + ptrdiff_t(newOffsets[i] + 16)),
                Bytes(before.begin() + ptrdiff_t(oldOffsets[i]),
                      before.begin() + ptrdiff_t(oldOffsets[i] + 16)));
    }
    EXPECT_EQ(nameOf(path), "Optimized");
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // The padding after the moov is a slot for the next commit.
    MP4FileHandle h = MP4Modify(path.c_str(), 0);
    const MP4Tags* t = MP4TagsAlloc();
    MP4TagsFetch(t, h);
    MP4TagsSetName(t, "Grown a little");
    MP4TagsStore(t, h);
    MP4TagsFree(t);
    ASSERT_TRUE(MP4Close(h, 0));
    // The moov moved to the end of the padding, the rest of the room in front of it for
    // the next save; it still stands before the media.
    EXPECT_EQ(topLevel(readFile(path)), "ftyp free moov mdat");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}

// An mdat no chunk offset points into (a replaced chapter track's samples) is dropped;
// with no chunk offsets at all every mdat is kept.
TEST(ContainerOptimize, DropsAnMdatNoChunkPointsInto) {
  TempDir dir;
  const size_t liveAt = 24;  // after ftyp
  const std::string path = dir.file("dead.mp4");
  const Bytes before =
      cat({ftyp(), mdat(400), mdat(300), moov({mvhd(), trak({liveAt + 8, liveAt + 208})})});
  writeFile(path, before);
  ASSERT_TRUE(MP4Optimize(path.c_str()));
  const Bytes after = readFile(path);
  EXPECT_EQ(topLevel(after), "ftyp moov free mdat");
  const auto newOffsets = chunkOffsets(after);
  ASSERT_EQ(newOffsets.size(), 2u);
  EXPECT_EQ(
      Bytes(after.begin() + ptrdiff_t(newOffsets[0]),
            after.begin() + ptrdiff_t(newOffsets[0] + 400)),
      Bytes(before.begin() + ptrdiff_t(liveAt + 8), before.begin() + ptrdiff_t(liveAt + 408)));

  const std::string bare = dir.file("bare.mp4");
  writeFile(bare, cat({ftyp(), mdat(400), mdat(300), moov({mvhd()})}));
  ASSERT_TRUE(MP4Optimize(bare.c_str()));
  EXPECT_EQ(topLevel(readFile(bare)), "ftyp moov free mdat mdat");
}

TEST(ContainerOptimize, TheNewFirstBoxIsOneAFileMayBeginWith) {
  TempDir dir;
  const std::string odd = std::string("si") + std::string(2, '\0');  // no first box's type
  const Bytes named = moov({mvhd(), udta({meta(ilst({textItem("\xa9nam", "Kept")}))})});
  // No ftyp and no mdat: the padding in front goes, and a box of a type no file begins
  // with must not take its place, or the file no longer opens.
  const struct {
    Bytes file;
    std::string layout;
  } cases[] = {
      {cat({box("wide", Bytes{}), named, box(odd, Bytes(99, 0x11))}), "moov free " + odd},
      {cat({box("wide", Bytes{}), box(odd, Bytes(60, 0x11)), named}), "moov free " + odd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const std::string path = dir.file("odd.mp4");
    writeFile(path, c.file);
    ASSERT_EQ(nameOf(path), "Kept");
    ASSERT_TRUE(MP4Optimize(path.c_str()));
    EXPECT_EQ(topLevel(readFile(path)), c.layout);
    EXPECT_EQ(nameOf(path), "Kept");
  }
}

TEST(ContainerOptimize, RefusesFragmentsItCannotParseAndLeavesThemAlone) {
  TempDir dir;
  const std::string path = dir.file("frag.mp4");
  const Bytes before = cat({ftyp(), moov({mvhd()}), box("moof", Bytes(16, 0)), mdat(30)});
  writeFile(path, before);
  EXPECT_FALSE(MP4Optimize(path.c_str()));
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
  EXPECT_FALSE(MP4Optimize(dir.file("missing.mp4").c_str()));
  EXPECT_FALSE(MP4Optimize(nullptr));
}

namespace {

Bytes stco(const std::vector<uint32_t>& offsets, const char* type = "stco") {
  Bytes table(4, 0);
  be32(table, uint32_t(offsets.size()));
  for (uint32_t o : offsets) {
    if (std::string(type) == "co64") be32(table, 0);
    be32(table, o);
  }
  return box(type, table);
}

// A track around the given sample table payload; `trailing` ends the track.
Bytes trakOf(const Bytes& stblPayload, const Bytes& trailing = {}) {
  Bytes t = box(
      "trak", {box("tkhd", Bytes(84, 0)), box("mdia", {box("minf", {box("stbl", stblPayload)})})});
  add(t, trailing);
  const uint32_t size = uint32_t(t.size());
  t[0] = uint8_t(size >> 24), t[1] = uint8_t(size >> 16), t[2] = uint8_t(size >> 8);
  t[3] = uint8_t(size);
  return t;
}

const Bytes kStsd = box("stsd", Bytes(8, 0));
// ftyp (24 bytes), then an mdat whose payload starts at 32.
Bytes withMoov(const Bytes& moovBox) { return cat({ftyp(), mdat(400), moovBox}); }

}  // namespace

// Anything the rewrite cannot account for refuses, with its reason, and leaves the file
// byte-identical: a chunk offset table the walk could not reach would keep pointing at
// where the media was.
TEST(ContainerOptimize, RefusesWhatItCannotAccountFor) {
  const Bytes meta = box("meta", cat({Bytes(4, 0), hdlr("pict"), box("iloc", Bytes(8, 0))}));
  struct Case {
    const char* what;
    Bytes file;
    MP4Reason reason;
  } cases[] = {
      {"four junk bytes before stco",
       withMoov(moov({mvhd(), trakOf(cat({kStsd, Bytes{0xde, 0xad, 0xbe, 0xef}, stco({32})}))})),
       MP4_REASON_MALFORMED},
      {"sample tables without chunk offsets", withMoov(moov({mvhd(), trakOf(kStsd)})),
       MP4_REASON_MALFORMED},
      {"two chunk offset tables",
       withMoov(moov({mvhd(), trakOf(cat({kStsd, stco({32}), stco({40}, "co64")}))})),
       MP4_REASON_MALFORMED},
      {"a chunk table cut short",
       withMoov(moov({mvhd(), trakOf(cat({kStsd, box("stco", Bytes{0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                                                   32})}))})),
       MP4_REASON_MALFORMED},
      {"junk at the end of a track",
       withMoov(moov({mvhd(), trakOf(cat({kStsd, stco({32})}), Bytes{1, 2, 3, 4, 5, 6})})),
       MP4_REASON_MALFORMED},
      {"sample auxiliary offsets",
       withMoov(moov({mvhd(), trakOf(cat({kStsd, stco({32}), box("saio", Bytes(12, 0))}))})),
       MP4_REASON_UNSUPPORTED},
      {"item locations in the moov", withMoov(moov({mvhd(), meta, trak({32})})),
       MP4_REASON_UNSUPPORTED},
      {"item locations at top level", cat({ftyp(), meta, mdat(400), moov({mvhd(), trak({32})})}),
       MP4_REASON_UNSUPPORTED},
      {"an offset past the media", withMoov(moov({mvhd(), trak({5000})})), MP4_REASON_MALFORMED},
      {"an offset into padding", cat({ftyp(), freeBox(100), mdat(40), moov({mvhd(), trak({40})})}),
       MP4_REASON_MALFORMED},
      {"a moof that does not parse",
       cat({ftyp(), moov({mvhd()}), box("moof", Bytes(16, 0)), mdat(30)}), MP4_REASON_MALFORMED},
      {"trailing bytes that are no box",
       cat({withMoov(moov({mvhd(), trak({32})})), Bytes{1, 2, 3}}), MP4_REASON_MALFORMED},
      {"no MPEG-4 file", str("just some text, long enough to be read"), MP4_REASON_NOT_MP4},
      {"no moov", cat({ftyp(), mdat(40)}), MP4_REASON_MALFORMED},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("refused.mp4");
    writeFile(path, c.file);
    EXPECT_FALSE(MP4Optimize(path.c_str()));
    EXPECT_EQ(MP4GetLastReason(), c.reason);
    EXPECT_EQ(readFile(path), c.file);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
  }
  EXPECT_FALSE(MP4Optimize(dir.file("missing.mp4").c_str()));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NOT_FOUND);
  // Neither a FIFO (opening it must not wait for a writer) nor a folder is a file.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const char* name : {"fifo", "."}) {
    EXPECT_FALSE(MP4Optimize(dir.file(name).c_str()));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NOT_REGULAR);
  }
  EXPECT_FALSE(MP4Optimize(nullptr));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
  EXPECT_FALSE(MP4OptimizeWithFlags(dir.file("refused.mp4").c_str(), 0x80));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
}

// The plan alone: the boxes in their new places, each chunk table and its new offsets.
TEST(ContainerOptimize, PlansPlacementsAndTables) {
  // A QuickTime zero terminator ends the second track: it is no junk.
  Bytes file = cat({ftyp(), mdat(400),
                    moov({mvhd(), trakOf(cat({kStsd, stco({32, 132})})),
                          trakOf(cat({kStsd, stco({282}, "co64")}), Bytes(4, 0))}),
                    box("uuid", Bytes(20, 1))});
  MemoryFile source(&file);
  const auto plan = quorvane::container::planOptimize(source);
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->boxes.size(), 3u);
  EXPECT_EQ(plan->boxes[0].newStart, 0u);  // ftyp
  EXPECT_EQ(plan->moovAt, ftyp().size());  // then the moov
  EXPECT_EQ(plan->padding, quorvane::container::paddingFor(plan->moov.size()));
  const uint64_t mdatAt = plan->moovAt + plan->moov.size() + plan->padding;
  EXPECT_EQ(plan->boxes[1].newStart, mdatAt);  // then the media, then the rest
  EXPECT_EQ(plan->boxes[2].newStart, mdatAt + 408);
  EXPECT_EQ(plan->fileSize, mdatAt + 408 + 28);
  ASSERT_EQ(plan->tables.size(), 2u);
  EXPECT_EQ(plan->tables[0].entries, 2u);
  EXPECT_FALSE(plan->tables[0].wide);
  EXPECT_TRUE(plan->tables[1].wasWide);
  const uint64_t delta = mdatAt - 24;
  EXPECT_EQ(chunkOffsets(plan->moov),
            (std::vector<uint64_t>{32 + delta, 132 + delta, 282 + delta}));
  EXPECT_EQ(plan->moov.size(), file.size() - 24 - 408 - 28);  // same tables, same size
}

// A save that grows the metadata by 64 KiB, or by a tenth of a large moov, still finds
// the padding and leaves the moov in front of the media.
TEST(ContainerOptimize, LeavesRoomForTheNextSaves) {
  TempDir dir;
  for (size_t extra : {size_t(0), size_t(2) << 20}) {
    SCOPED_TRACE(extra);
    const std::string path = dir.file("room.mp4");
    writeFile(path, cat({ftyp(), mdat(400),
                         moov({mvhd(), trak({32}),
                               udta({meta(ilst({textItem("\xa9nam", "Roomy"),
                                                item("zzzz", {data(0, Bytes(extra, 3))})}))})})}));
    ASSERT_TRUE(MP4Optimize(path.c_str()));
    const Bytes optimized = readFile(path);
    const auto top = topLevelBoxes(optimized);
    ASSERT_EQ(top[1].type, "moov");
    const uint64_t moovSize = top[1].size;
    const uint64_t growth = std::max<uint64_t>(64 * 1024, moovSize / 10);
    // An item box, its data box (header, type, locale), the text: `growth` in all.
    MP4FileHandle h = MP4Modify(path.c_str(), 0);
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    const MP4Tags* t = MP4TagsAlloc();
    MP4TagsFetch(t, h);
    MP4TagsSetComments(t, std::string(size_t(growth) - 24, 'g').c_str());
    MP4TagsStore(t, h);
    MP4TagsFree(t);
    ASSERT_TRUE(MP4Close(h, 0));
    const Bytes saved = readFile(path);
    EXPECT_EQ(saved.size(), optimized.size());  // nothing appended
    std::string order;
    uint64_t newMoov = 0;
    for (const TopBox& b : topLevelBoxes(saved)) {
      order += b.type + " ";
      if (b.type == "moov") newMoov = b.size;
    }
    EXPECT_EQ(order, "ftyp free moov mdat ");
    EXPECT_EQ(newMoov, moovSize + growth);
  }
}

// A caller's padding is the free space after the moov, exactly; a save that does not
// fit it goes at the end and loses nothing.
TEST(ContainerOptimize, LeavesThePaddingAsked) {
  TempDir dir;
  const std::string path = dir.file("padded.mp4");
  const Bytes original =
      cat({ftyp(), mdat(400),
           moov({mvhd(), trak({32}), udta({meta(ilst({textItem("\xa9nam", "Padded")}))})})});
  for (uint64_t padding : {uint64_t(0), uint64_t(8), uint64_t(3000)}) {
    SCOPED_TRACE(padding);
    writeFile(path, original);
    ASSERT_TRUE(MP4OptimizeWithPadding(path.c_str(), 0, padding));
    std::string order;
    uint64_t freeSize = 0;
    for (const TopBox& b : topLevelBoxes(readFile(path))) {
      order += b.type + " ";
      if (b.type == "free") freeSize = b.size;
    }
    EXPECT_EQ(order, padding == 0 ? "ftyp moov mdat " : "ftyp moov free mdat ");
    EXPECT_EQ(freeSize, padding);
    EXPECT_EQ(nameOf(path), "Padded");
  }
  // Too little room for the grown moov: the save appends it.
  MP4FileHandle h = MP4Modify(path.c_str(), 0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* t = MP4TagsAlloc();
  MP4TagsFetch(t, h);
  MP4TagsSetName(t, std::string(5000, 'n').c_str());
  MP4TagsStore(t, h);
  MP4TagsFree(t);
  ASSERT_TRUE(MP4Close(h, 0));
  EXPECT_EQ(nameOf(path), std::string(5000, 'n'));
  EXPECT_EQ(topLevelBoxes(readFile(path)).back().type, "moov");

  writeFile(path, original);
  for (uint64_t padding : {uint64_t(1), uint64_t(7), MP4_OPTIMIZE_MAX_PADDING + 1}) {
    SCOPED_TRACE(padding);
    EXPECT_FALSE(MP4OptimizeWithPadding(path.c_str(), 0, padding));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(readFile(path), original);
  }
  Bytes copy = original;
  MemoryFile source(&copy);
  EXPECT_FALSE(quorvane::container::planOptimize(source, uint64_t(5)).has_value());
}

// A sparse source: real bytes at the head and tail, zeros between.
struct SparseFile : quorvane::container::FileIO {
  Bytes head;
  uint64_t tailAt = 0;
  Bytes tail;
  uint64_t total = 0;
  bool read(uint64_t offset, void* buffer, size_t n) override {
    if (offset + n > total) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < n;) {
      const uint64_t o = offset + i;
      if (o < head.size()) {
        const size_t k = std::min<size_t>(n - i, head.size() - o);
        std::memcpy(p + i, head.data() + o, k);
        i += k;
      } else if (o >= tailAt) {
        const size_t k = n - i;
        std::memcpy(p + i, tail.data() + (o - tailAt), k);
        i += k;
      } else {
        const size_t k = size_t(std::min<uint64_t>(n - i, tailAt - o));
        std::memset(p + i, 0, k);
        i += k;
      }
    }
    return true;
  }
  bool write(uint64_t, const void*, size_t) override { return false; }
  bool barrier() override { return true; }
  bool truncate(uint64_t) override { return false; }
  std::optional<uint64_t> size() override { return total; }
};

// Keeps only the first bytes written; counts the rest.
struct HeadSink : quorvane::container::FileIO {
  Bytes head = Bytes(64 * 1024);
  uint64_t end = 0;
  bool read(uint64_t, void*, size_t) override { return false; }
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (size_t i = 0; i < n && offset + i < head.size(); ++i) head[offset + i] = p[i];
    end = std::max(end, offset + n);
    return true;
  }
  bool barrier() override { return true; }
  bool truncate(uint64_t) override { return false; }
  std::optional<uint64_t> size() override { return end; }
};

TEST(ContainerOptimize, WidensStcoWhenOffsetsPassFourGigabytes) {
  const uint64_t mdatPayload = (1ull << 32) - 1000;
  SparseFile source;
  source.head = ftyp();
  be32(source.head, 1);
  add(source.head, str("mdat"));
  be64(source.head, mdatPayload + 16);
  const uint64_t mdatData = source.head.size();
  const uint64_t lastChunk = mdatData + mdatPayload - 100;  // fits 32 bits before
  ASSERT_LT(lastChunk, 1ull << 32);
  source.tailAt = mdatData + mdatPayload;
  source.tail = moov({mvhd(), trak({mdatData, lastChunk})});
  source.total = source.tailAt + source.tail.size();
  HeadSink target;
  ASSERT_TRUE(quorvane::container::optimizeInto(source, target));
  EXPECT_EQ(target.end, source.total + 8 + quorvane::container::paddingFor(source.tail.size() + 8));
  const Bytes& out = target.head;
  const Bytes co64 = str("co64");
  const size_t co64At =
      size_t(std::search(out.begin(), out.end(), co64.begin(), co64.end()) - out.begin());
  ASSERT_LT(co64At, out.size());
  const auto offsets = chunkOffsets(Bytes(out.begin(), out.begin() + 4096));
  ASSERT_EQ(offsets.size(), 2u);
  const uint64_t delta = offsets[0] - mdatData;
  EXPECT_GT(delta, 0u);
  EXPECT_EQ(offsets[1], lastChunk + delta);
  EXPECT_GT(offsets[1], 0xffffffffull);
}

// Boxes nested a million deep inside the sample tables are copied, not walked: the walk
// follows the fixed chain to the tables only, so its depth is bounded.
TEST(ContainerOptimize, DeepNestingIsCopiedNotWalked) {
  constexpr size_t kDepth = 1000000;
  Bytes nested(size_t(kDepth) * 8);
  for (size_t i = 0; i < kDepth; ++i) {
    uint8_t* h = nested.data() + i * 8;
    const uint32_t size = uint32_t((kDepth - i) * 8);
    h[0] = uint8_t(size >> 24), h[1] = uint8_t(size >> 16), h[2] = uint8_t(size >> 8);
    h[3] = uint8_t(size);
    std::memcpy(h + 4, "stbl", 4);
  }
  Bytes file = withMoov(moov({mvhd(), trakOf(cat({kStsd, stco({32}), nested}))}));
  MemoryFile source(&file);
  const auto plan = quorvane::container::planOptimize(source);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->tables.size(), 1u);
  EXPECT_EQ(plan->moov.size(), file.size() - 24 - 408);
}
