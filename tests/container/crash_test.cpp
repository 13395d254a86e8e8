// Crash consistency: a commit's writes are recorded, then the file is rebuilt as a crash
// would leave it (after every prefix of the writes; a write torn at a sector or landing
// page by page; the writes between two barriers landing in any order and any subset,
// each whole or with some of its pages), and opened: its first moov must be the old or
// the new one byte for byte, the boxes must walk to the end of the file with no box
// typed moov but a whole old or new one, and the media bytes must be unchanged. Then
// every call of each commit is failed in turn: before the commit point the file must
// come back byte for byte, after it the new moov must be in place.
//
// With QUORVANE_CRASH_STATES set to a folder, a sample of the states is written there
// with a manifest (state, old title, new title) for the peer readers' check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <variant>

#include "container/asset_boxes.h"
#include "container/box_builder.h"
#include "container/chapters.h"
#include "container/close_files.h"
#include "container/item_codec.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "container/optimize.h"
#include "container/optimize_file.h"
#include "container/optimize_temporaries.h"
#include "container/reason.h"
#include "container/tag_name.h"
#include "container/temp_dir.h"
#include "container/user_data_file.h"
#include "container/user_data_text.h"
#include "quorvane/mp4.h"

using namespace boxes;

namespace {

struct Write {
  uint64_t offset;
  Bytes bytes;
};
struct Truncate {
  uint64_t size;
};
struct Barrier {};
using Op = std::variant<Write, Truncate, Barrier>;

// Applies every operation to the bytes and records it.
struct RecordingFile : MemoryFile {
  RecordingFile(Bytes* bytes, std::vector<Op>* ops) : MemoryFile(bytes), ops(ops) {}
  std::vector<Op>* ops;
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    ops->push_back(Write{offset, Bytes(p, p + n)});
    return MemoryFile::write(offset, buffer, n);
  }
  bool barrier() override {
    ops->push_back(Barrier{});
    return true;
  }
  bool truncate(uint64_t size) override {
    ops->push_back(Truncate{size});
    return MemoryFile::truncate(size);
  }
};

void applyOp(Bytes& file, const Op& op) {
  if (const auto* w = std::get_if<Write>(&op)) {
    if (w->offset + w->bytes.size() > file.size()) file.resize(w->offset + w->bytes.size(), 0);
    std::copy(w->bytes.begin(), w->bytes.end(), file.begin() + ptrdiff_t(w->offset));
  } else if (const auto* t = std::get_if<Truncate>(&op)) {
    file.resize(t->size);
  }
}

std::vector<std::string> itemsOfHandle(MP4FileHandle h) {
  std::vector<std::string> out;
  MP4ItmfItemList* list = MP4ItmfGetItems(h);
  for (uint32_t i = 0; i < list->size; ++i) {
    const MP4ItmfItem& item = list->elements[i];
    std::string s = item.code;
    for (uint32_t d = 0; d < item.dataList.size; ++d) {
      const MP4ItmfData& e = item.dataList.elements[d];
      s.append("|").append(reinterpret_cast<char*>(e.value), e.valueSize);
    }
    out.push_back(s);
  }
  MP4ItmfItemListFree(list);
  return out;
}

// The operations of the files of one batch, in the order they ran. Barriers run on
// several threads at once, hence the lock.
struct BatchOp {
  size_t file;
  Op op;
};
struct BatchLog {
  std::mutex mutex;
  std::vector<BatchOp> ops;
  void add(size_t file, Op op) {
    std::lock_guard<std::mutex> lock(mutex);
    ops.push_back({file, std::move(op)});
  }
};

struct LoggingFile : MemoryFile {
  LoggingFile(Bytes* bytes, BatchLog* log, size_t index)
      : MemoryFile(bytes), log(log), index(index) {}
  BatchLog* log;
  size_t index;
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    log->add(index, Write{offset, Bytes(p, p + n)});
    return MemoryFile::write(offset, buffer, n);
  }
  bool barrier() override {
    log->add(index, Barrier{});
    return true;
  }
  bool truncate(uint64_t size) override {
    log->add(index, Truncate{size});
    return MemoryFile::truncate(size);
  }
};

// Every item as comparable text, in order; nothing when the file does not open.
std::optional<std::vector<std::string>> itemsOf(Bytes file) {
  MP4FileHandle h = quorvane::container::readThrough(std::make_unique<MemoryFile>(&file));
  if (!h) return std::nullopt;
  std::vector<std::string> out = itemsOfHandle(h);
  MP4Close(h, 0);
  return out;
}

// The payloads of the top-level mdat boxes.
Bytes mediaOf(const Bytes& file) {
  Bytes out;
  for (const TopBox& b : topLevelBoxes(file)) {
    if (!b.whole || b.type != "mdat") continue;
    out.insert(out.end(), file.begin() + ptrdiff_t(b.offset + b.header),
               file.begin() + ptrdiff_t(b.offset + b.size));
  }
  return out;
}

// True when the payload of every mdat of `before` is in `state` with the same bytes at
// the same offset (a size-0 header may have got its explicit size).
bool mediaKept(const Bytes& before, const Bytes& state) {
  for (const TopBox& b : topLevelBoxes(before)) {
    if (!b.whole || b.type != "mdat") continue;
    const auto from = ptrdiff_t(b.offset + b.header), to = ptrdiff_t(b.offset + b.size);
    if (state.size() < size_t(to)) return false;
    if (!std::equal(before.begin() + from, before.begin() + to, state.begin() + from)) return false;
  }
  return true;
}

// The chapters as comparable text: the kind read, then start and title of each.
std::optional<std::vector<std::string>> chaptersOf(Bytes file) {
  MP4FileHandle h = quorvane::container::readThrough(std::make_unique<MemoryFile>(&file));
  if (!h) return std::nullopt;
  const auto list = quorvane::container::chaptersOnDisk(*h);
  MP4Close(h, 0);
  if (!list) return std::nullopt;
  std::vector<std::string> out{std::to_string(int(list->source))};
  for (const auto& e : list->entries) out.push_back(std::to_string(e.startMs) + "|" + e.title);
  return out;
}

size_t gCutPoints = 0;

struct Commit {
  Bytes before;
  Bytes after;
  std::vector<Op> ops;
  std::vector<std::string> intended;  // the items the handle held at close
  bool realMedia = false;             // a real file, which every peer can open
  bool addsMedia = false;             // new chapters: an mdat of samples goes in too
  // A check of its own for each state, beside the moov's.
  std::function<void(const Bytes& state, const std::string& where)> alsoCheck;
};

// Runs `change` on a handle open for modification over `file` and records the commit.
Commit record(const Bytes& file, const std::function<void(MP4FileHandle)>& change,
              uint32_t flags = 0) {
  Commit c;
  c.before = file;
  c.after = file;
  MP4FileHandle h =
      quorvane::container::modifyThrough(std::make_unique<RecordingFile>(&c.after, &c.ops), flags);
  EXPECT_NE(h, MP4_INVALID_FILE_HANDLE);
  if (!h) return c;
  change(h);
  c.intended = itemsOfHandle(h);
  EXPECT_TRUE(MP4Close(h, 0));
  return c;
}

void setName(MP4FileHandle h, const char* name, size_t comment = 6000) {
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  MP4TagsSetName(tags, name);
  MP4TagsSetComments(tags, std::string(comment, 'c').c_str());
  MP4TagsStore(tags, h);
  MP4TagsFree(tags);
}

// The first top-level box typed moov, whole or not; empty when there is none.
Bytes firstMoov(const Bytes& file) {
  for (const TopBox& b : topLevelBoxes(file)) {
    if (b.type != "moov") continue;
    const size_t end = b.whole ? size_t(b.offset + b.size) : file.size();
    return Bytes(file.begin() + ptrdiff_t(b.offset), file.begin() + ptrdiff_t(end));
  }
  return {};
}

// The boxes typed moov of the file before or after the commit, as they were.
bool knownMoov(const Commit& c, const Bytes& box) {
  for (const Bytes* file : {&c.before, &c.after}) {
    for (const TopBox& b : topLevelBoxes(*file)) {
      if (b.type == "moov" && b.whole && b.size == box.size() &&
          std::equal(box.begin(), box.end(), file->begin() + ptrdiff_t(b.offset))) {
        return true;
      }
    }
  }
  return false;
}

// What a reader that walks every top-level box meets (mutagen parses every moov it
// finds): whole boxes, but for a last one of padding cut short by the end of the file,
// and no box typed moov that is not one the file held before or after, byte for byte.
bool walksWhole(const Commit& c, const Bytes& file) {
  const auto boxes = topLevelBoxes(file);
  for (const TopBox& b : boxes) {
    if (!b.whole) return &b == &boxes.back() && (b.type == "free" || b.type == "skip");
    if (b.type == "moov" && !knownMoov(c, Bytes(file.begin() + ptrdiff_t(b.offset),
                                                file.begin() + ptrdiff_t(b.offset + b.size)))) {
      return false;
    }
  }
  return true;
}

std::string nameIn(Bytes file) {
  return nameThenClose(quorvane::container::readThrough(std::make_unique<MemoryFile>(&file)));
}

// A sample of the states, for the peers (see the top of the file).
void keepForPeers(const Commit& c, const Bytes& state) {
  static const char* dir = std::getenv("QUORVANE_CRASH_STATES");
  static size_t kept = 0;
  if (!dir || c.addsMedia || gCutPoints % (c.realMedia ? 3 : 7) != 0 || kept >= 600) return;
  const std::string name = "state-" + std::to_string(kept++) + ".mp4";
  writeFile(std::string(dir) + "/" + name, state);
  std::ofstream(std::string(dir) + "/manifest.txt", std::ios::app)
      << name << "\t" << nameIn(c.before) << "\t" << nameIn(c.after) << "\t" << c.realMedia << "\n";
}

// Checks the state a crash left: the old or the new moov, byte for byte, every box
// whole and no moov but those of the file before or after, the same media, and the file opens for
// reading and for modification.
void checkState(const Commit& c, const Bytes& state, const std::string& where) {
  ++gCutPoints;
  const Bytes live = firstMoov(state);
  EXPECT_TRUE(!live.empty() && (live == firstMoov(c.before) || live == firstMoov(c.after)))
      << where;
  EXPECT_TRUE(walksWhole(c, state)) << where;
  if (c.addsMedia) {
    EXPECT_TRUE(mediaKept(c.before, state)) << where;
    const auto chapters = chaptersOf(state);
    EXPECT_TRUE(chapters == chaptersOf(c.before) || chapters == chaptersOf(c.after)) << where;
  } else {
    EXPECT_EQ(mediaOf(state), mediaOf(c.before)) << where;
  }
  EXPECT_TRUE(itemsOf(state).has_value()) << where;
  Bytes copy = state;
  MP4FileHandle h = quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&copy), 0);
  EXPECT_NE(h, MP4_INVALID_FILE_HANDLE) << where;
  if (h) MP4Close(h, 0);
  if (c.alsoCheck) c.alsoCheck(state, where);
  keepForPeers(c, state);
}

Bytes part(const Write& w, uint64_t from, uint64_t to) {
  return Bytes(w.bytes.begin() + ptrdiff_t(from - w.offset),
               w.bytes.begin() + ptrdiff_t(to - w.offset));
}

// A write that lands only in part: torn at each sector boundary (its first sectors, or
// its last ones), and page by page (each page alone, all pages but one, the length
// without any page).
void checkPartialWrites(const Commit& c, const Bytes& state, const Write& w, size_t k) {
  constexpr uint64_t kSector = 512;
  constexpr uint64_t kPage = 4096;
  const uint64_t end = w.offset + w.bytes.size();
  const std::string at = "write " + std::to_string(k);
  for (uint64_t cut = (w.offset / kSector + 1) * kSector; cut < end; cut += kSector) {
    Bytes head = state;
    applyOp(head, Op{Write{w.offset, part(w, w.offset, cut)}});
    checkState(c, head, at + " torn at " + std::to_string(cut) + ", first part");
    Bytes tail = state;
    if (tail.size() < cut) tail.resize(cut, 0);
    applyOp(tail, Op{Write{cut, part(w, cut, end)}});
    checkState(c, tail, at + " torn at " + std::to_string(cut) + ", last part");
  }
  std::vector<std::pair<uint64_t, uint64_t>> pages;
  for (uint64_t from = w.offset; from < end;) {
    const uint64_t to = std::min(end, (from / kPage + 1) * kPage);
    pages.push_back({from, to});
    from = to;
  }
  if (pages.size() < 2) return;
  auto land = [&](const std::function<bool(size_t)>& lands, const std::string& what) {
    Bytes s = state;
    if (s.size() < end) s.resize(end, 0);  // the new length reached the disk
    for (size_t i = 0; i < pages.size(); ++i) {
      if (lands(i)) applyOp(s, Op{Write{pages[i].first, part(w, pages[i].first, pages[i].second)}});
    }
    checkState(c, s, at + " " + what);
  };
  land([](size_t) { return false; }, "length only");
  for (size_t p = 0; p < pages.size(); ++p) {
    land([p](size_t i) { return i == p; }, "page " + std::to_string(p) + " alone");
    land([p](size_t i) { return i != p; }, "all pages but " + std::to_string(p));
  }
}

// A write of which a random subset of its pages lands (the new length with them).
void applySomePages(Bytes& file, const Write& w, std::mt19937& random) {
  constexpr uint64_t kPage = 4096;
  const uint64_t end = w.offset + w.bytes.size();
  if (file.size() < end) file.resize(end, 0);
  for (uint64_t from = w.offset; from < end;) {
    const uint64_t to = std::min(end, (from / kPage + 1) * kPage);
    if (random() % 2) applyOp(file, Op{Write{from, part(w, from, to)}});
    from = to;
  }
}

void checkCommit(const Commit& c) {
  ASSERT_FALSE(c.ops.empty());
  EXPECT_NE(firstMoov(c.before), firstMoov(c.after));
  EXPECT_EQ(itemsOf(c.after), c.intended);
  // Every prefix of the operations, and each write landing only in part.
  Bytes state = c.before;
  for (size_t k = 0; k <= c.ops.size(); ++k) {
    checkState(c, state, "prefix " + std::to_string(k));
    if (k == c.ops.size()) break;
    if (const auto* w = std::get_if<Write>(&c.ops[k])) checkPartialWrites(c, state, *w, k);
    applyOp(state, c.ops[k]);
  }
  EXPECT_EQ(state, c.after);
  // Between two barriers the writes may land in any order, any of them may be lost, and
  // a write may land with only some of its pages.
  std::mt19937 random(12345);
  Bytes done = c.before;
  size_t start = 0;
  while (start < c.ops.size()) {
    size_t end = start;
    while (end < c.ops.size() && !std::holds_alternative<Barrier>(c.ops[end])) ++end;
    std::vector<size_t> group;
    for (size_t i = start; i < end; ++i) group.push_back(i);
    if (group.size() > 1) {
      for (int trial = 0; trial < 40; ++trial) {
        std::shuffle(group.begin(), group.end(), random);
        const size_t keep = random() % (group.size() + 1);
        Bytes s = done;
        for (size_t i = 0; i < keep; ++i) {
          const auto* w = std::get_if<Write>(&c.ops[group[i]]);
          if (w && random() % 2) {
            applySomePages(s, *w, random);
          } else {
            applyOp(s, c.ops[group[i]]);
          }
        }
        checkState(c, s, "reordered group at " + std::to_string(start));
      }
    }
    for (size_t i = start; i < end; ++i) applyOp(done, c.ops[i]);
    start = end + 1;
  }
  EXPECT_EQ(done, c.after);
}

Bytes taggedMoov(const std::string& name) {
  return moov(
      {mvhd(), trak({40}),
       udta({meta(ilst({textItem("\xa9nam", name), item("zzzz", {data(0, {1, 2})}),
                        freeform("com.apple.iTunes", "iTunEXTC", {text("mpaa|R|400|")})}))})});
}

// An ftyp of `size` bytes (its brand list padded), to put the next box anywhere.
Bytes ftypOf(size_t size) {
  return box("ftyp", cat({str("M4A "), Bytes{0, 0, 0, 0}, str("M4A isom"), Bytes(size - 24, 0)}));
}

struct Case {
  std::string what;
  Bytes file;
  bool shrink = false;    // drop an item instead of growing the metadata
  bool chapters = false;  // set chapters instead: an mdat of samples goes in too
  bool xmp = false;       // set the XMP packet of a top-level-only file: one more step
};

// A file for each commit kind, and the layouts that put a header across a sector.
std::vector<Case> commitCases() {
  const Bytes m = taggedMoov("Old");
  const size_t room = m.size() + 6800;
  Bytes size0 = cat({ftyp(), m, mdat(500)});
  std::fill_n(size0.end() - 508, 4, 0);
  Bytes cutPadding = cat({ftyp(), m, mdat(500), box("free", Bytes(100, 0))});
  cutPadding.resize(cutPadding.size() - 40);  // an append cut short
  // The new moov's size, for a free box that it fills exactly.
  const size_t exact =
      firstMoov(
          record(cat({ftyp(), m, mdat(500)}), [](MP4FileHandle h) { setName(h, "New"); }).after)
          .size();
  // A slot after the moov whose size field would straddle a sector: 3 bytes before its end.
  const size_t gap = (509 + 512 * 4 - 24 - m.size()) % 512 + 512;
  return {
      {"slot before the old moov", cat({ftyp(), freeBox(room), mdat(500), m})},
      {"slot after the old moov", cat({ftyp(), m, mdat(500), freeBox(room), mdat(30)})},
      {"a free box in front that the moov fills exactly",
       cat({ftyp(), freeBox(exact), mdat(500), m})},
      {"room in front in a box of its own",
       cat({ftyp(), freeBox(300), box("skip", Bytes(room, 0)), m, mdat(500)})},
      {"slot of several boxes, none of which holds the moov",
       cat({ftyp(), freeBox(room / 2), box("skip", Bytes(room - room / 2 - 8, 0)), m, mdat(500)})},
      {"room behind the old moov", cat({ftyp(), m, freeBox(room), mdat(500)})},
      {"room behind in several boxes, a dead moov among them",
       cat({ftyp(), m, freeBox(room / 2), box("moov", Bytes(400, 0)), freeBox(room / 2),
            mdat(500)})},
      {"room behind, the old moov's header across a sector",
       cat({ftypOf(506), m, freeBox(room), mdat(500)})},
      {"append behind the old moov and its padding",
       cat({ftyp(), mdat(500), m, freeBox(100), taggedMoov("Dead")})},
      {"dead moov as slot", cat({ftyp(), m, mdat(500), box("moov", Bytes(room, 0))})},
      {"append", cat({ftyp(), m, mdat(500)})},
      {"append past a dead moov", cat({ftyp(), m, mdat(500), taggedMoov("Dead"), mdat(20)})},
      {"append after moov-last", cat({ftyp(), mdat(500), m})},
      {"append with size-0 fix", size0},
      {"append over cut padding", cutPadding},
      {"fragmented with slot",
       cat({ftyp(), m, freeBox(room), box("moof", {box("mfhd", Bytes(8, 0))}), mdat(500)})},
      {"shrinking into the same place", cat({ftyp(), freeBox(m.size() + 8), mdat(500), m}), true},
      {"slot before, its header 3 bytes before a sector end",
       cat({ftypOf(509), freeBox(room), mdat(500), m})},
      {"slot after, its size 3 bytes before a sector end",
       cat({ftyp(), m, mdat(gap - 8), freeBox(room), mdat(30)})},
      {"old moov's type across a sector", cat({ftypOf(510), m, mdat(500)})},
      {"append where the new free box's size would cross a sector",
       cat({ftyp(), m, mdat((509 + 512 * 4 - 24 - m.size() - 8) % 512 + 512)})},
  };
}

void setChapters(MP4FileHandle h) {
  std::vector<quorvane::container::ChapterEntry> list;
  for (uint64_t i = 0; i < 40; ++i) list.push_back({i * 5, 5, "Crash " + std::to_string(i)});
  h->newChapters = list;
}

void change(MP4FileHandle h, bool shrink) {
  if (!shrink) return setName(h, "New");  // a write of several pages
  MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(h, "com.apple.iTunes", "iTunEXTC");
  MP4ItmfRemoveItem(h, &list->elements[0]);
  MP4ItmfItemListFree(list);
}

// Fails the n-th call that changes the file (write, barrier, truncate), as a full
// disk or a dying one would; a failing write lands half of its bytes first.
struct FailingFile : MemoryFile {
  FailingFile(Bytes* bytes, size_t failAt) : MemoryFile(bytes), failAt(failAt) {}
  size_t failAt;
  size_t calls = 0;
  bool hit() { return calls++ == failAt; }
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    if (!hit()) return MemoryFile::write(offset, buffer, n);
    MemoryFile::write(offset, buffer, n / 2);
    return quorvane::container::fail(MP4_REASON_NO_SPACE);
  }
  bool barrier() override {
    return hit() ? quorvane::container::fail(MP4_REASON_IO_ERROR) : MemoryFile::barrier();
  }
  bool truncate(uint64_t size) override {
    return hit() ? quorvane::container::fail(MP4_REASON_NO_SPACE) : MemoryFile::truncate(size);
  }
};

// Another program that takes no lock: before the n-th call that changes the file it
// runs `meddle` on the bytes.
struct MeddledFile : MemoryFile {
  MeddledFile(Bytes* bytes, size_t at, std::function<void(Bytes&)> meddle)
      : MemoryFile(bytes), at(at), meddle(std::move(meddle)) {}
  size_t at;
  std::function<void(Bytes&)> meddle;
  size_t calls = 0;
  void tick() {
    if (calls++ == at) meddle(*bytes);
  }
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    tick();
    return MemoryFile::write(offset, buffer, n);
  }
  bool barrier() override {
    tick();
    return MemoryFile::barrier();
  }
  bool truncate(uint64_t size) override {
    tick();
    return MemoryFile::truncate(size);
  }
};

// Fails each call of `change`'s commit on `file` in turn: a failure before the commit
// point leaves the file as it was, one after it the new moov. Gives how many were undone.
size_t checkEveryFailedCall(const Bytes& file, const Commit& commit,
                            const std::function<void(MP4FileHandle)>& change) {
  size_t undone = 0;
  for (size_t k = 0; k < commit.ops.size(); ++k) {
    SCOPED_TRACE("call " + std::to_string(k));
    Bytes bytes = file;
    MP4FileHandle h =
        quorvane::container::modifyThrough(std::make_unique<FailingFile>(&bytes, k), 0);
    EXPECT_NE(h, MP4_INVALID_FILE_HANDLE);
    if (h == MP4_INVALID_FILE_HANDLE) return undone;
    change(h);
    EXPECT_FALSE(MP4Close(h, 0));
    if (MP4GetLastReason() == MP4_REASON_NOT_DURABLE) {
      EXPECT_EQ(firstMoov(bytes), firstMoov(commit.after));
    } else {
      EXPECT_EQ(bytes, file);
      ++undone;
    }
  }
  return undone;
}

size_t firstMoovOffset(const Bytes& file) {
  for (const TopBox& b : topLevelBoxes(file))
    if (b.type == "moov") return b.offset;
  return 0;
}

}  // namespace

TEST(ContainerCrash, EveryCommitKindSurvivesEveryCut) {
  for (const Case& c : commitCases()) {
    SCOPED_TRACE(c.what);
    checkCommit(record(c.file, [&](MP4FileHandle h) { change(h, c.shrink); }));
  }
  std::printf("crash cut points tried: %zu\n", gCutPoints);
  RecordProperty("cut_points", int(gCutPoints));
}

// Every call that changes the file fails in turn. Before the commit point the save
// is undone: MP4Close is false with the injected reason and the file is byte for
// byte as it was. After it, MP4Close is false with MP4_REASON_NOT_DURABLE and the
// new moov is the file's moov; once past that point no later failure undoes.
TEST(ContainerCrash, AFailedCallLeavesTheFileAsItWasOrCommitted) {
  size_t undone = 0, notDurable = 0;
  for (const Case& c : commitCases()) {
    SCOPED_TRACE(c.what);
    const Commit recorded = record(c.file, [&](MP4FileHandle h) { change(h, c.shrink); });
    bool committed = false;
    size_t undoneHere = 0;
    for (size_t k = 0; k < recorded.ops.size(); ++k) {
      SCOPED_TRACE("call " + std::to_string(k));
      Bytes file = c.file;
      MP4FileHandle h =
          quorvane::container::modifyThrough(std::make_unique<FailingFile>(&file, k), 0);
      ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
      change(h, c.shrink);
      ASSERT_FALSE(MP4Close(h, 0));
      if (MP4GetLastReason() == MP4_REASON_NOT_DURABLE) {
        committed = true;
        ++notDurable;
        EXPECT_EQ(firstMoov(file), firstMoov(recorded.after));
        EXPECT_EQ(mediaOf(file), mediaOf(c.file));
      } else {
        EXPECT_FALSE(committed) << "undone after the commit point";
        EXPECT_TRUE(MP4GetLastReason() == MP4_REASON_NO_SPACE ||
                    MP4GetLastReason() == MP4_REASON_IO_ERROR);
        EXPECT_EQ(file, c.file);
        ++undoneHere;
      }
    }
    EXPECT_GT(undoneHere, 0u);
    undone += undoneHere;
  }
  std::printf("failed calls undone: %zu; after the commit point: %zu\n", undone, notDurable);
}

// Another program rewrites a byte of the old moov in place (as an in-place tagger
// does) before each call of the commit in turn. Up to the commit point the commit
// notices: MP4Close is false with MP4_REASON_CHANGED and the file holds the other
// program's bytes and none of ours. Once past it, the commit has gone through.
TEST(ContainerCrash, AnotherWriterBeforeTheCommitPointIsNoticed) {
  for (const Case& c : commitCases()) {
    SCOPED_TRACE(c.what);
    const Commit recorded = record(c.file, [&](MP4FileHandle h) { change(h, c.shrink); });
    const size_t at = firstMoovOffset(c.file) + 20;  // inside the mvhd
    Bytes theirs = c.file;
    theirs[at] ^= 0xff;
    size_t noticed = 0;
    for (size_t k = 0; k <= recorded.ops.size(); ++k) {
      SCOPED_TRACE("before call " + std::to_string(k));
      Bytes file = c.file;
      MP4FileHandle h = quorvane::container::modifyThrough(
          std::make_unique<MeddledFile>(&file, k, [at](Bytes& b) { b[at] ^= 0xff; }), 0);
      ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
      change(h, c.shrink);
      if (MP4Close(h, 0)) {
        EXPECT_EQ(firstMoov(file), firstMoov(recorded.after));
        continue;
      }
      EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CHANGED);
      EXPECT_EQ(file, theirs);
      ++noticed;
    }
    EXPECT_GT(noticed, 0u);
  }
}

// A program that truncates the file during the save (cutting the moov off): the
// save never reports success.
TEST(ContainerCrash, ATruncationDuringTheSaveIsNoticed) {
  for (const Case& c : commitCases()) {
    SCOPED_TRACE(c.what);
    const size_t cut = firstMoovOffset(c.file) + 10;
    Bytes file = c.file;
    MP4FileHandle h = quorvane::container::modifyThrough(
        std::make_unique<MeddledFile>(&file, 0, [cut](Bytes& b) { b.resize(cut); }), 0);
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    change(h, c.shrink);
    EXPECT_FALSE(MP4Close(h, 0));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CHANGED);
  }
}

// Another program that takes no lock changes the file right after the save's last call
// (the race the check before the commit point cannot see): a save that reports success
// must have left the new moov in the file.
struct ChangedAfterLastCall : MemoryFile {
  ChangedAfterLastCall(Bytes* bytes, size_t calls, std::function<void(Bytes&)> meddle)
      : MemoryFile(bytes), left(calls), meddle(std::move(meddle)) {}
  size_t left;
  std::function<void(Bytes&)> meddle;
  void tick() {
    if (left > 0 && --left == 0) meddle(*bytes);
  }
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    const bool ok = MemoryFile::write(offset, buffer, n);
    tick();
    return ok;
  }
  bool barrier() override {
    const bool ok = MemoryFile::barrier();
    tick();
    return ok;
  }
  bool truncate(uint64_t size) override {
    const bool ok = MemoryFile::truncate(size);
    tick();
    return ok;
  }
};

TEST(ContainerCrash, AChangeAfterTheLastCallIsNoticed) {
  struct Meddle {
    std::string what;
    std::function<void(Bytes&, const Commit&)> run;
  };
  const std::vector<Meddle> meddles = {
      {"cut in the new moov",
       [](Bytes& b, const Commit& c) { b.resize(firstMoovOffset(c.after) + 10); }},
      {"the old bytes written back", [](Bytes& b, const Commit& c) { b = c.before; }},
  };
  for (const Case& c : commitCases()) {
    const Commit recorded = record(c.file, [&](MP4FileHandle h) { change(h, c.shrink); });
    for (const Meddle& m : meddles) {
      SCOPED_TRACE(c.what + ", " + m.what);
      Bytes file = c.file;
      MP4FileHandle h = quorvane::container::modifyThrough(
          std::make_unique<ChangedAfterLastCall>(&file, recorded.ops.size(),
                                                 [&](Bytes& b) { m.run(b, recorded); }),
          0);
      ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
      change(h, c.shrink);
      EXPECT_FALSE(MP4Close(h, 0));
      EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CHANGED);
    }
  }
}

// Without barriers every write may land in any order and any subset. What a crash may
// then leave is counted over every commit kind: the old moov, the new one, no moov at
// all, or a moov that is neither (a header whose body did not land). The media's bytes
// stay where they were in every case.
TEST(ContainerCrash, WithoutBarriersACrashMayLeaveAnything) {
  std::mt19937 random(777);
  size_t oldCount = 0, newCount = 0, none = 0, neither = 0;
  for (const Case& c : commitCases()) {
    SCOPED_TRACE(c.what);
    const Commit commit = record(
        c.file, [&](MP4FileHandle h) { change(h, c.shrink); }, MP4_MODIFY_NO_BARRIERS);
    ASSERT_TRUE(std::none_of(commit.ops.begin(), commit.ops.end(),
                             [](const Op& op) { return std::holds_alternative<Barrier>(op); }));
    std::vector<size_t> order(commit.ops.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int trial = 0; trial < 200; ++trial) {
      std::shuffle(order.begin(), order.end(), random);
      const size_t keep = random() % (order.size() + 1);
      Bytes state = c.file;
      for (size_t i = 0; i < keep; ++i) applyOp(state, commit.ops[order[i]]);
      const Bytes live = firstMoov(state);
      if (live.empty()) {
        ++none;
      } else if (live == firstMoov(c.file)) {
        ++oldCount;
      } else if (live == firstMoov(commit.after)) {
        ++newCount;
      } else {
        ++neither;
      }
      for (const TopBox& b : topLevelBoxes(c.file)) {
        if (b.type != "mdat" || !b.whole) continue;
        ASSERT_GE(state.size(), b.offset + b.size);
        const auto from = ptrdiff_t(b.offset + b.header);  // the payload
        EXPECT_TRUE(std::equal(c.file.begin() + from, c.file.begin() + ptrdiff_t(b.offset + b.size),
                               state.begin() + from));
      }
    }
  }
  EXPECT_GT(none + neither, 0u);  // what the barriers are for
  std::printf("without barriers: old moov %zu, new moov %zu, no moov %zu, neither %zu\n", oldCount,
              newCount, none, neither);
}

// Saves in a row, each on the layout the one before left: a file just optimized, and
// one as ffmpeg writes it (moov last). The moov grows a little every time.
TEST(ContainerCrash, SavesInARowSurviveEveryCut) {
  const std::string data = QUORVANE_TEST_DATA;
  for (const char* name : {"moov-last.mp4", "many-tags-mutagen.m4a"}) {
    for (bool optimized : {true, false}) {
      SCOPED_TRACE(std::string(name) + (optimized ? ", optimized" : ""));
      TempDir dir;
      const std::string path = dir.file(name);
      writeFile(path, readFile(data + "/" + name));
      if (optimized) {
        ASSERT_TRUE(MP4Optimize(path.c_str()));
      }
      Bytes file = readFile(path);
      for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const std::string title = "Save " + std::to_string(i);
        Commit commit =
            record(file, [&](MP4FileHandle h) { setName(h, title.c_str(), 5000 + 300 * i); });
        commit.realMedia = true;
        checkCommit(commit);
        file = commit.after;
      }
    }
  }
}

// The same over real files: a slot after the moov, appends, a size-0 mdat, a
// fragmented file with padding.
TEST(ContainerCrash, RealFilesSurviveEveryCut) {
  const std::string dir = QUORVANE_TEST_DATA;
  for (const char* name : {"free-slot.mp4", "faststart.mp4", "moov-last.mp4", "size0.mp4",
                           "fragmented-slot.mp4", "quicktime.mov"}) {
    SCOPED_TRACE(name);
    const Bytes file = readFile(dir + "/" + name);
    ASSERT_FALSE(file.empty());
    // Comments of several pages where the slot holds them.
    const size_t comment = std::string(name) == "fragmented-slot.mp4" ? 700 : 6000;
    Commit commit = record(file, [comment](MP4FileHandle h) { setName(h, "Crash New", comment); });
    commit.realMedia = true;
    checkCommit(commit);
  }
  std::printf("crash cut points tried so far: %zu\n", gCutPoints);
}

// Optimize ended at each of its steps (the process killed there), in a run that
// succeeds and in one whose rename fails: the file's name holds the old file or the
// finished new one, never anything between, and the folder holds at most one temporary
// file besides, which the next run removes. The temporary file is made durable before
// it is linked and renamed, so after a power cut the name holds one of the same two.
TEST(ContainerCrash, OptimizeEndedAtAnyStepLeavesOldOrNew) {
  namespace fs = std::filesystem;
  const std::string data = QUORVANE_TEST_DATA;
  size_t cuts = 0;
  for (const char* name : {"moov-last.mp4", "co64.mp4", "size0.mp4", "quicktime.mov"}) {
    for (bool anonymous : {true, false}) {
      SCOPED_TRACE(std::string(name) + (anonymous ? ", anonymous" : ", named"));
      const Bytes before = readFile(data + "/" + name);
      ASSERT_FALSE(before.empty());
      TempDir dir;
      const std::string path = dir.file(name);
      const std::string stale = dir.file(".quorvane-000000000000.tmp");
      auto fresh = [&] {
        writeFile(path, before);
        writeFile(stale, {1});  // left by an earlier run, with its mark
        struct stat st {};
        ::stat(stale.c_str(), &st);
        const std::string mark = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        ::setxattr(stale.c_str(), "user.quorvane.temporary", mark.data(), mark.size(), 0);
      };
      auto named = [&](std::string_view step) {
        if (step != "anonymous" || anonymous) return true;
        errno = EOPNOTSUPP;
        return false;
      };
      fresh();
      quorvane::container::OptimizeOptions plain;
      plain.hook = named;
      ASSERT_TRUE(quorvane::container::optimizeFile(path, plain));
      const Bytes after = readFile(path);
      ASSERT_NE(after, before);
      EXPECT_EQ(itemsOf(after), itemsOf(before));
      EXPECT_EQ(mediaOf(after), mediaOf(before));
      // A run that succeeds, and one whose rename fails, so that its clean-up is cut too.
      for (bool renameFails : {false, true}) {
        auto behave = [&](std::string_view step) {
          if (renameFails && step == "rename") {
            errno = EIO;
            return false;
          }
          return named(step);
        };
        fresh();
        std::vector<std::string> steps;
        quorvane::container::OptimizeOptions options;
        options.hook = [&](std::string_view step) {
          steps.emplace_back(step);
          return behave(step);
        };
        EXPECT_EQ(quorvane::container::optimizeFile(path, options), !renameFails);
        ASSERT_EQ(std::count(steps.begin(), steps.end(), "clean"), 1);
        ASSERT_EQ(std::count(steps.begin(), steps.end(), "unlink"), renameFails ? 1 : 0);
        for (size_t k = 0; k < steps.size(); ++k) {
          SCOPED_TRACE((renameFails ? "failing run ended before " : "ended before ") + steps[k] +
                       " " + std::to_string(k));
          ++cuts;
          fresh();
          const pid_t child = ::fork();
          ASSERT_GE(child, 0);
          if (child == 0) {
            size_t count = 0;
            quorvane::container::OptimizeOptions end;
            end.hook = [&](std::string_view step) {
              if (count++ == k) ::_exit(0);
              return behave(step);
            };
            quorvane::container::optimizeFile(path, end);
            ::_exit(1);
          }
          int status = 0;
          ASSERT_EQ(::waitpid(child, &status, 0), child);
          ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
          const Bytes state = readFile(path);
          EXPECT_TRUE(state == before || state == after);
          size_t temporaries = 0;
          for (const auto& e : fs::directory_iterator(dir.path)) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n == name || quorvane::container::isTemporaryName(n)) << n;
            temporaries += n == name ? 0 : 1;
          }
          EXPECT_LE(temporaries, 1u);
          // The next run cleans up and finishes the job.
          ASSERT_TRUE(MP4Optimize(path.c_str()));
          EXPECT_EQ(readFile(path), after);
          EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);
        }
      }
    }
  }
  gCutPoints += cuts;
  std::printf("optimize cut points tried: %zu; crash cut points in all: %zu\n", cuts, gCutPoints);
}

// ---- batches: many files closed together, their barriers in flight together ---------

namespace {

using quorvane::container::SharedBarrier;

// Every commit kind, and chapter commits of the chapter fixtures.
std::vector<Case> batchCases() {
  std::vector<Case> cases = commitCases();
  const std::string dir = QUORVANE_TEST_DATA;
  for (const char* name : {"chapters-ffmpeg.mp4", "free-slot.mp4", "moov-last.mp4"}) {
    cases.push_back({std::string("chapters on ") + name, readFile(dir + "/" + name), false, true});
  }
  for (const char* name : {"xmp/top-level-front.mp4", "xmp/top-level-end.mp4"}) {
    cases.push_back(
        {std::string("top-level XMP of ") + name, readFile(dir + "/" + name), false, false, true});
  }
  return cases;
}

void changeCase(MP4FileHandle h, const Case& c) {
  if (c.chapters) return setChapters(h);
  if (c.xmp) {
    quorvane::container::XmpPacket* x = quorvane::container::xmpOf(*h);
    ASSERT_TRUE(x && !x->topLevel.empty());
    x->changed = true;
    x->pending = str("<x:xmpmeta>batch</x:xmpmeta>");
    return;
  }
  change(h, c.shrink);
}

// The ways a batch makes its files' barriers: each file's through the ring (as real
// files' are), files without a descriptor handed from the ring's thread to the threads
// at their first barrier, and every commit on the threads (where io_uring cannot be
// used).
struct Way {
  const char* what;
  SharedBarrier how;
  bool ring;  // the files' barriers are descriptors' fdatasync
};
const Way kWays[] = {
    {"through the ring", SharedBarrier::EachFile, true},
    {"without descriptors", SharedBarrier::EachFile, false},
    {"on threads", SharedBarrier::OnThreads, false},
};

template <class File, class... Args>
std::unique_ptr<quorvane::container::FileIO> fileFor(const Way& way, Args&&... args) {
  if (way.ring) return std::make_unique<BarrierInRing<File>>(std::forward<Args>(args)...);
  return std::make_unique<File>(std::forward<Args>(args)...);
}

// The commits of every case, closed in one batch and recorded in one log.
struct RecordedBatch {
  std::vector<Commit> commits;  // each file's own, its ops taken from the log
  std::vector<BatchOp> log;
};

RecordedBatch recordBatch(const std::vector<Case>& cases, const Way& way) {
  RecordedBatch batch;
  batch.commits.resize(cases.size());
  BatchLog log;
  std::vector<MP4FileHandle> handles;
  for (size_t i = 0; i < cases.size(); ++i) {
    Commit& c = batch.commits[i];
    c.before = cases[i].file;
    c.after = cases[i].file;
    c.addsMedia = cases[i].chapters;
    MP4FileHandle h =
        quorvane::container::modifyThrough(fileFor<LoggingFile>(way, &c.after, &log, i), 0);
    EXPECT_NE(h, MP4_INVALID_FILE_HANDLE);
    changeCase(h, cases[i]);
    c.intended = itemsOfHandle(h);
    handles.push_back(h);
  }
  std::unique_ptr<bool[]> ok(new bool[cases.size()]);
  EXPECT_TRUE(quorvane::container::closeFiles(handles.data(), handles.size(), 0, ok.get(), nullptr,
                                              way.how));
  batch.log = std::move(log.ops);
  for (const BatchOp& op : batch.log) batch.commits[op.file].ops.push_back(op.op);
  return batch;
}

bool sameOps(const std::vector<Op>& a, const std::vector<Op>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].index() != b[i].index()) return false;
    if (const auto* w = std::get_if<Write>(&a[i])) {
      const auto& v = std::get<Write>(b[i]);
      if (w->offset != v.offset || w->bytes != v.bytes) return false;
    } else if (const auto* t = std::get_if<Truncate>(&a[i])) {
      if (t->size != std::get<Truncate>(b[i]).size) return false;
    }
  }
  return true;
}

void checkEveryFile(const RecordedBatch& batch, const std::vector<Bytes>& states,
                    const std::string& where) {
  for (size_t f = 0; f < states.size(); ++f) {
    checkState(batch.commits[f], states[f], where + ", file " + std::to_string(f));
  }
}

}  // namespace

// Each file of a batch goes through exactly the writes and barriers of its own commit,
// whichever way its barriers are made, and a crash at any point of the batch (after any
// prefix of all files' operations, with each file's writes since its own last barrier
// landing in any order and any subset) leaves every file old or new. A file's barrier
// orders only its own writes: another file's barrier in between orders nothing.
TEST(ContainerCrash, EveryFileOfABatchSurvivesEveryCut) {
  const std::vector<Case> cases = batchCases();
  std::mt19937 random(4242);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    const RecordedBatch batch = recordBatch(cases, way);
    size_t barriers = 0;
    for (size_t f = 0; f < cases.size(); ++f) {
      SCOPED_TRACE(cases[f].what);
      const Commit alone = record(cases[f].file, [&](MP4FileHandle h) { changeCase(h, cases[f]); });
      EXPECT_TRUE(sameOps(batch.commits[f].ops, alone.ops));
      EXPECT_EQ(batch.commits[f].after, alone.after);
      EXPECT_EQ(itemsOf(batch.commits[f].after), batch.commits[f].intended);
      if (cases[f].chapters) {
        EXPECT_NE(chaptersOf(batch.commits[f].after), chaptersOf(cases[f].file));
      }
      barriers += size_t(std::count_if(alone.ops.begin(), alone.ops.end(), [](const Op& op) {
        return std::holds_alternative<Barrier>(op);
      }));
    }
    std::printf("batch of %zu files %s: %zu barriers\n", cases.size(), way.what, barriers);

    // Each prefix of the log, with the writes each file made since its own last barrier
    // landing in a random subset and order.
    std::vector<Bytes> durable;  // each file up to its last barrier in the prefix
    std::vector<std::vector<const Op*>> since(cases.size());
    for (const Commit& c : batch.commits) durable.push_back(c.before);
    for (size_t k = 0; k <= batch.log.size(); ++k) {
      std::vector<Bytes> inOrder = durable, reordered = durable;
      for (size_t f = 0; f < cases.size(); ++f) {
        for (const Op* op : since[f]) applyOp(inOrder[f], *op);
        std::vector<const Op*> ops = since[f];
        std::shuffle(ops.begin(), ops.end(), random);
        ops.resize(ops.empty() ? 0 : random() % (ops.size() + 1));
        for (const Op* op : ops) applyOp(reordered[f], *op);
      }
      checkEveryFile(batch, inOrder, "prefix " + std::to_string(k));
      checkEveryFile(batch, reordered, "reordered prefix " + std::to_string(k));
      if (k == batch.log.size()) break;
      const BatchOp& op = batch.log[k];
      if (std::holds_alternative<Barrier>(op.op)) {
        for (const Op* done : since[op.file]) applyOp(durable[op.file], *done);
        since[op.file].clear();
      } else {
        since[op.file].push_back(&op.op);
      }
    }
    for (size_t f = 0; f < cases.size(); ++f) {
      for (const Op* op : since[f]) applyOp(durable[f], *op);
      EXPECT_EQ(durable[f], batch.commits[f].after);
    }
  }
}

// One file of the batch fails (each call of its commit in turn, as a full or dying disk
// would, its barrier failing in the ring as in a thread, or another program rewrites its
// moov before that call): that file is as it was, or committed with
// MP4_REASON_NOT_DURABLE, or untouched by us when another program changed it; every
// other file is saved.
TEST(ContainerCrash, OneFailingFileOfABatchLeavesTheOthersSaved) {
  const std::vector<Case> cases = batchCases();
  for (const Way& way : {kWays[0], kWays[2]}) {
    SCOPED_TRACE(way.what);
    const RecordedBatch batch = recordBatch(cases, way);
    size_t undone = 0, notDurable = 0, noticed = 0;
    for (size_t j = 0; j < cases.size(); ++j) {
      SCOPED_TRACE(cases[j].what);
      const size_t at = firstMoovOffset(cases[j].file) + 20;  // inside the mvhd
      for (int meddle = 0; meddle < 2; ++meddle) {
        for (size_t k = 0; k < batch.commits[j].ops.size(); ++k) {
          SCOPED_TRACE((meddle ? "changed before call " : "failing call ") + std::to_string(k));
          std::vector<Bytes> files;
          for (const Case& c : cases) files.push_back(c.file);
          std::vector<MP4FileHandle> handles;
          for (size_t f = 0; f < cases.size(); ++f) {
            std::unique_ptr<quorvane::container::FileIO> io;
            if (f != j) {
              io = fileFor<MemoryFile>(way, &files[f]);
            } else if (meddle) {
              io = fileFor<MeddledFile>(
                  way, &files[f], k,
                  std::function<void(Bytes&)>([at](Bytes& b) { b[at] ^= 0xff; }));
            } else {
              io = fileFor<FailingFile>(way, &files[f], k);
            }
            handles.push_back(quorvane::container::modifyThrough(std::move(io), 0));
            ASSERT_NE(handles.back(), MP4_INVALID_FILE_HANDLE);
            changeCase(handles.back(), cases[f]);
          }
          std::unique_ptr<bool[]> ok(new bool[cases.size()]);
          std::vector<MP4Reason> reasons(cases.size());
          quorvane::container::closeFiles(handles.data(), handles.size(), 0, ok.get(),
                                          reasons.data(), way.how);
          for (size_t f = 0; f < cases.size(); ++f) {
            EXPECT_EQ(handles[f], MP4_INVALID_FILE_HANDLE);
            if (f == j) continue;
            EXPECT_TRUE(ok[f]) << cases[f].what;
            EXPECT_EQ(files[f], batch.commits[f].after) << cases[f].what;
          }
          const Bytes& mine = files[j];
          if (ok[j]) {
            EXPECT_TRUE(meddle) << "a failed call went unnoticed";
            EXPECT_EQ(firstMoov(mine), firstMoov(batch.commits[j].after));
          } else if (reasons[j] == MP4_REASON_NOT_DURABLE) {
            ++notDurable;
            EXPECT_EQ(firstMoov(mine), firstMoov(batch.commits[j].after));
          } else if (meddle) {
            ++noticed;
            EXPECT_EQ(reasons[j], MP4_REASON_CHANGED);
            Bytes theirs = cases[j].file;
            theirs[at] ^= 0xff;
            EXPECT_EQ(mine, theirs);
          } else {
            ++undone;
            EXPECT_TRUE(reasons[j] == MP4_REASON_NO_SPACE || reasons[j] == MP4_REASON_IO_ERROR)
                << MP4ReasonText(reasons[j]);
            EXPECT_EQ(mine, cases[j].file);
          }
          if (cases[j].chapters) {
            EXPECT_TRUE(mediaKept(cases[j].file, mine));
          } else {
            EXPECT_EQ(mediaOf(mine), mediaOf(cases[j].file));
          }
        }
      }
    }
    EXPECT_GT(undone, cases.size());
    EXPECT_GT(notDurable, 0u);
    EXPECT_GT(noticed, cases.size());
    std::printf("failing file in a batch %s: undone %zu, not durable %zu, changed noticed %zu\n",
                way.what, undone, notDurable, noticed);
  }
}

// A chapter commit writes an mdat of samples with the moov. Every cut leaves the old or
// the new moov and chapters with the old media where it was; every failed call before
// the commit point leaves the file byte for byte as it was.
TEST(ContainerCrash, ChapterCommitsSurviveEveryCutAndFailure) {
  const std::string dir = QUORVANE_TEST_DATA;
  for (const char* name : {"chapters-ffmpeg.mp4", "free-slot.mp4", "moov-last.mp4", "size0.mp4",
                           "fragmented-slot.mp4"}) {
    SCOPED_TRACE(name);
    const Bytes file = readFile(dir + "/" + name);
    ASSERT_FALSE(file.empty());
    Commit commit = record(file, setChapters);
    commit.addsMedia = true;
    ASSERT_NE(chaptersOf(commit.before), chaptersOf(commit.after));
    checkCommit(commit);
    EXPECT_GT(checkEveryFailedCall(file, commit, setChapters), 0u);
  }
  std::printf("crash cut points tried so far: %zu\n", gCutPoints);
}

// A replacement or removal of chapters we wrote retires the old samples' mdat with the
// old moov: every cut and every failed call still leaves the old or the new chapters.
TEST(ContainerCrash, RetiringOldChapterSamplesSurvivesEveryCutAndFailure) {
  const std::string dir = QUORVANE_TEST_DATA;
  auto mdats = [](const Bytes& file) {
    size_t n = 0;
    for (const TopBox& b : topLevelBoxes(file)) n += b.type == "mdat";
    return n;
  };
  const std::vector<std::pair<std::string, std::function<void(MP4FileHandle)>>> changes = {
      {"replaced",
       [](MP4FileHandle h) {
         h->newChapters = {{0, 10, "A"}, {10, 10, "B"}};
       }},
      {"removed",
       [](MP4FileHandle h) { h->newChapters = std::vector<quorvane::container::ChapterEntry>{}; }},
  };
  for (const char* name : {"free-slot.mp4", "moov-last.mp4"}) {
    const Bytes ours = record(readFile(dir + "/" + name), setChapters).after;
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(std::string(name) + ", " + what);
      Commit commit = record(ours, change);
      commit.addsMedia = true;
      EXPECT_EQ(mdats(commit.after), mdats(ours) - 1 + (what == "replaced" ? 1 : 0));
      checkCommit(commit);
      checkEveryFailedCall(ours, commit, change);
    }
  }
}

// A save that changes the QuickTime keys (a value, a key added) and the item list at once:
// every cut and every failed call leaves the old or the new moov, with both families.
TEST(ContainerCrash, QuickTimeKeysAndItemsTogetherSurviveEveryCutAndFailure) {
  using namespace quorvane::container;
  const auto keyItem = [](uint32_t index, const std::string& value) {
    return box(std::string{0, 0, 0, char(index)}, {text(value)});
  };
  Bytes keys(4, 0);
  be32(keys, 1);
  be32(keys, 8 + 24);
  add(keys, str("mdtacom.apple.quicktime.make"));
  const Bytes mdta = box("meta", {hdlr("mdta"), box("keys", keys), ilst({keyItem(1, "Old")})});
  const Bytes m =
      moov({mvhd(), trak({40}), udta({meta(ilst({textItem("\xa9nam", "Old")}))}), mdta});
  const size_t room = m.size() + 6800;
  const auto change = [&](MP4FileHandle h) {
    QuickTimeMeta& meta = quickTimeOf(*h)->metas.at(0);
    meta.keys.push_back({fourcc("mdta"), "com.apple.quicktime.model"});
    const Bytes make = keyItem(1, "New"), model = keyItem(2, std::string(5000, 'm'));
    placeItem(meta.items, itemsOfCode(1), &make);
    placeItem(meta.items, itemsOfCode(2), &model);
    meta.changed = true;
    setName(h, "New");
  };
  const auto makeOf = [](Bytes file) {
    MP4FileHandle h = readThrough(std::make_unique<MemoryFile>(&file));
    if (!h) return std::string();
    const QuickTimeMetadata* q = quickTimeOf(*h);
    std::string out;
    if (q && !q->metas.empty()) {
      for (const Item& item : q->metas[0].items.items) {
        if (!item.removed && !item.data.empty())
          out += keyOfItem(q->metas[0], item)->name + "=" +
                 std::string(item.data[0].value.begin(), item.data[0].value.begin() + 3) + ";";
      }
    }
    MP4Close(h, 0);
    return out;
  };
  for (const auto& [what, file] : std::vector<std::pair<std::string, Bytes>>{
           {"slot before", cat({ftyp(), freeBox(room), mdat(500), m})},
           {"slot after", cat({ftyp(), m, mdat(500), freeBox(room), mdat(30)})},
           {"append", cat({ftyp(), m, mdat(500)})}}) {
    SCOPED_TRACE(what);
    const Commit commit = record(file, change);
    checkCommit(commit);
    EXPECT_EQ(makeOf(commit.before), "com.apple.quicktime.make=Old;");
    EXPECT_EQ(makeOf(commit.after), "com.apple.quicktime.make=New;com.apple.quicktime.model=mmm;");
    checkEveryFailedCall(file, commit, change);
  }
}

namespace {

// One save that changes the item list, the movie's text boxes and assets and a track's
// udta together: every cut leaves the old or the new moov whole, every failed call
// before the commit point leaves the file as it was.
void setEveryFamily(MP4FileHandle h) {
  namespace c = quorvane::container;
  setName(h, "Crash Title", 100);
  c::editUserData(*h, 0, c::fourcc("\xa9nam"),
                  std::vector<c::Bytes>{c::boxOf(c::fourcc("\xa9nam"),
                                                 c::renderUserDataText({{"Crash Title", "eng"}}))});
  quorvane::Asset title;
  title.code = "titl";
  title.text = "Crash Title";
  c::editUserData(*h, 0, c::fourcc("titl"),
                  std::vector<c::Bytes>{c::boxOf(c::fourcc("titl"), c::renderAsset(title))});
  c::editUserData(*h, 1, c::fourcc("\xa9nam"),
                  std::vector<c::Bytes>{c::boxOf(c::fourcc("\xa9nam"),
                                                 c::renderUserDataText({{"Crash Track", "und"}}))});
}

}  // namespace

TEST(ContainerCrash, SavesOfSeveralFamiliesSurviveEveryCutAndFailure) {
  const std::string dir = QUORVANE_TEST_DATA;
  for (const char* name : {"user-data/families.mov", "user-data/crafted.3gp"}) {
    SCOPED_TRACE(name);
    const Bytes file = readFile(dir + "/" + name);
    ASSERT_FALSE(file.empty());
    Commit commit = record(file, setEveryFamily);
    commit.realMedia = true;
    ASSERT_EQ(nameIn(commit.after), "Crash Title");
    {
      Bytes after = commit.after;
      MP4FileHandle h = quorvane::container::readThrough(std::make_unique<MemoryFile>(&after));
      ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
      const auto movie = quorvane::container::userDataOf(*h, 0, false);
      const auto track = quorvane::container::userDataOf(*h, 1, false);
      MP4Close(h, 0);
      ASSERT_TRUE(movie && track);
      ASSERT_FALSE(movie->assets.empty());
      const auto title = std::find_if(movie->texts.begin(), movie->texts.end(),
                                      [](const auto& t) { return t.code == "\xa9nam"; });
      ASSERT_NE(title, movie->texts.end());
      EXPECT_EQ(title->strings.front().text, "Crash Title");
      EXPECT_EQ(track->texts.front().strings.front().text, "Crash Track");
    }
    const size_t cutsBefore = gCutPoints;
    checkCommit(commit);
    EXPECT_GT(gCutPoints, cutsBefore + 5);
    EXPECT_GT(checkEveryFailedCall(file, commit, setEveryFamily), 0u);
  }
}

// The same on a moov of two udta boxes, the item list and the packet in the second: every
// cut reads them from there, old or new, and the first udta never gains a meta.
TEST(ContainerCrash, SavesOfTheSecondUdtaSurviveEveryCutAndFailure) {
  namespace c = quorvane::container;
  const std::string enc =
      "\xa9"
      "enc";
  const Bytes encBox = box(enc, Bytes{0, 4, 0x15, 0xc7, 't', 'o', 'o', 'l'});
  const Bytes m = moov({mvhd(), trak({40}), udta({encBox}),
                        udta({meta(ilst({textItem("\xa9nam", "Old")})), box("XMP_", str("old"))})});
  const auto change = [](MP4FileHandle h) {
    setName(h, "New");
    c::editUserData(*h, 0, c::fourcc("\xa9nam"),
                    std::vector<c::Bytes>{
                        c::boxOf(c::fourcc("\xa9nam"), c::renderUserDataText({{"New", "eng"}}))});
    c::XmpPacket* xmp = c::xmpOf(*h);
    ASSERT_NE(xmp, nullptr);
    xmp->pending = str("new");
    xmp->changed = true;
  };
  const auto xmpOfFile = [](Bytes file) {
    MP4FileHandle h = c::readThrough(std::make_unique<MemoryFile>(&file));
    if (!h) return std::string("?");
    const c::XmpPacket* x = c::xmpOf(*h);
    const std::string out = x ? std::string(x->packet.begin(), x->packet.end()) : "?";
    MP4Close(h, 0);
    return out;
  };
  for (const auto& [what, file] : std::vector<std::pair<std::string, Bytes>>{
           {"slot after", cat({ftyp(), m, mdat(500), freeBox(m.size() + 6800), mdat(30)})},
           {"append", cat({ftyp(), m, mdat(500)})}}) {
    SCOPED_TRACE(what);
    const Commit commit = record(file, change);
    ASSERT_EQ(nameIn(commit.before), "Old");
    ASSERT_EQ(nameIn(commit.after), "New");
    EXPECT_EQ(xmpOfFile(commit.before), "old");
    EXPECT_EQ(xmpOfFile(commit.after), "new");
    const Bytes after = firstMoov(commit.after);
    std::vector<std::vector<c::FourCC>> udtas;
    for (const c::ChildBox& u : c::childBoxes(after, 8, after.size())) {
      if (u.type != c::fourcc("udta")) continue;
      udtas.emplace_back();
      for (const c::ChildBox& k : c::childBoxes(after, u.payload(), u.end()))
        udtas.back().push_back(k.type);
    }
    const std::vector<std::vector<c::FourCC>> expected = {{c::fourcc("\xa9"
                                                                     "enc"),
                                                           c::fourcc("\xa9nam")},
                                                          {c::fourcc("meta"), c::fourcc("XMP_")}};
    EXPECT_EQ(udtas, expected);
    checkCommit(commit);
    checkEveryFailedCall(file, commit, change);
  }
}

namespace {

const Bytes kXmpUuid = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                        0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

Bytes topLevelXmp(const std::string& packet) { return box("uuid", cat({kXmpUuid, str(packet)})); }

// The packet a reader takes (an empty one in moov/udta is none); "?" when the file
// does not open.
std::string xmpIn(Bytes file) {
  MP4FileHandle h = quorvane::container::readThrough(std::make_unique<MemoryFile>(&file));
  if (!h) return "?";
  const quorvane::container::XmpPacket* x = quorvane::container::xmpOf(*h);
  const std::string out = !x ? "?" : std::string(x->packet.begin(), x->packet.end());
  MP4Close(h, 0);
  return out;
}

// Whether a top-level box is still typed uuid: a packet the commit has not yet made free.
bool topLevelPacketLeft(const Bytes& file) {
  for (const TopBox& b : topLevelBoxes(file))
    if (b.type == "uuid") return true;
  return false;
}

}  // namespace

// A packet at the top level only: the save puts the new one (or, removed, an empty box)
// into moov/udta and makes the top-level box free after the commit point. Every cut
// reads the old moov with the old packet or the new moov with the new one, the cuts
// between the commit point and the retire included; every failed call before the commit
// point leaves the file as it was.
TEST(ContainerCrash, ATopLevelXmpPacketSupersededSurvivesEveryCutAndFailure) {
  const std::string dir = QUORVANE_TEST_DATA;
  const Bytes m = taggedMoov("Old");
  const Bytes packet = topLevelXmp("<x:xmpmeta>old</x:xmpmeta>");
  Bytes toEnd = packet;
  toEnd[3] = 0;  // a last box of size 0, which an append first gives its size
  struct Layout {
    std::string what;
    Bytes file;
    bool realMedia;
  };
  const std::vector<Layout> layouts = {
      {"xmp/top-level-front.mp4", readFile(dir + "/xmp/top-level-front.mp4"), true},
      {"xmp/top-level-end.mp4", readFile(dir + "/xmp/top-level-end.mp4"), true},
      {"front", cat({ftyp(), freeBox(m.size() + 4000), m, mdat(500), packet}), false},
      {"room behind", cat({ftyp(), packet, m, freeBox(m.size() + 4000), mdat(500)}), false},
      {"slot after", cat({ftyp(), m, mdat(500), packet, freeBox(m.size() + 120), mdat(30)}), false},
      {"append, the packet last with size 0", cat({ftyp(), m, mdat(500), toEnd}), false},
  };
  const std::vector<std::pair<std::string, std::optional<Bytes>>> changes = {
      {"set", str("<x:xmpmeta>new</x:xmpmeta>")}, {"removed", std::nullopt}};
  for (const Layout& layout : layouts) {
    ASSERT_FALSE(layout.file.empty()) << layout.what;
    for (const auto& [what, pending] : changes) {
      SCOPED_TRACE(layout.what + ", " + what);
      const auto change = [&pending = pending](MP4FileHandle h) {
        quorvane::container::XmpPacket* x = quorvane::container::xmpOf(*h);
        ASSERT_TRUE(x && x->place == quorvane::container::XmpPlace::TopLevel);
        x->changed = true;
        x->pending = pending;
      };
      Commit commit = record(layout.file, change);
      commit.realMedia = layout.realMedia;
      const std::string old = xmpIn(commit.before);
      const std::string now = xmpIn(commit.after);
      ASSERT_TRUE(old != "?" && !old.empty());
      ASSERT_EQ(now, pending ? "<x:xmpmeta>new</x:xmpmeta>" : "");
      EXPECT_FALSE(topLevelPacketLeft(commit.after));
      size_t between = 0;
      commit.alsoCheck = [&](const Bytes& state, const std::string& where) {
        const bool isNew = firstMoov(state) == firstMoov(commit.after);
        EXPECT_EQ(xmpIn(state), isNew ? now : old) << where;
        between += isNew && topLevelPacketLeft(state);
      };
      checkCommit(commit);
      EXPECT_GT(between, 0u);
      EXPECT_GT(checkEveryFailedCall(layout.file, commit, change), 0u);
    }
  }
}

// Another program that rewrote the top-level box after the save opened the file: the
// box is left as that program wrote it, and the save is not reported as done.
TEST(ContainerCrash, ATopLevelXmpBoxChangedMeanwhileIsLeftAlone) {
  const Bytes packet = topLevelXmp("<x:xmpmeta>old</x:xmpmeta>");
  const Bytes file = cat({ftyp(), taggedMoov("Old"), mdat(500), packet});
  const size_t at = file.size() - packet.size();
  Bytes bytes = file;
  // Before the first call: the box becomes a skip box.
  MP4FileHandle h = quorvane::container::modifyThrough(
      std::make_unique<MeddledFile>(
          &bytes, 0, [at](Bytes& b) { std::copy_n("skip", 4, b.begin() + long(at + 4)); }),
      0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  quorvane::container::XmpPacket* x = quorvane::container::xmpOf(*h);
  ASSERT_TRUE(x);
  x->changed = true;
  x->pending = str("<x:xmpmeta>new</x:xmpmeta>");
  EXPECT_FALSE(MP4Close(h, 0));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NOT_DURABLE);
  EXPECT_EQ(std::string(bytes.begin() + long(at + 4), bytes.begin() + long(at + 8)), "skip");
  EXPECT_EQ(xmpIn(bytes), "<x:xmpmeta>new</x:xmpmeta>");
}
