// Crash consistency: a commit's writes are recorded, then the file is rebuilt as a crash
// would leave it (after every prefix of the writes, and with the writes between two
// barriers landing in any order and any subset), and opened: it must hold the old or the
// new metadata, and the media bytes must be unchanged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <variant>

#include "container/box_builder.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "container/optimize_file.h"
#include "container/temp_dir.h"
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

size_t gCutPoints = 0;

struct Commit {
  Bytes before;
  Bytes after;
  std::vector<Op> ops;
  std::vector<std::string> intended;  // the items the handle held at close
};

// Runs `change` on a handle open for modification over `file` and records the commit.
Commit record(const Bytes& file, const std::function<void(MP4FileHandle)>& change) {
  Commit c;
  c.before = file;
  c.after = file;
  MP4FileHandle h =
      quorvane::container::modifyThrough(std::make_unique<RecordingFile>(&c.after, &c.ops), 0);
  EXPECT_NE(h, MP4_INVALID_FILE_HANDLE);
  if (!h) return c;
  change(h);
  c.intended = itemsOfHandle(h);
  EXPECT_TRUE(MP4Close(h, 0));
  return c;
}

void setName(MP4FileHandle h, const char* name) {
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  MP4TagsSetName(tags, name);
  MP4TagsSetComments(tags, std::string(700, 'c').c_str());
  MP4TagsStore(tags, h);
  MP4TagsFree(tags);
}

// Checks the state a crash left: old or new items, same media, and the file can be
// opened for modification again.
void checkState(const Commit& c, const Bytes& state, const std::string& where) {
  ++gCutPoints;
  const auto oldItems = itemsOf(c.before);
  const auto newItems = itemsOf(c.after);
  const auto items = itemsOf(state);
  ASSERT_TRUE(items.has_value()) << where;
  EXPECT_TRUE(*items == *oldItems || *items == *newItems) << where;
  EXPECT_EQ(mediaOf(state), mediaOf(c.before)) << where;
  Bytes copy = state;
  MP4FileHandle h = quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&copy), 0);
  EXPECT_NE(h, MP4_INVALID_FILE_HANDLE) << where;
  if (h) MP4Close(h, 0);
}

void checkCommit(const Commit& c) {
  ASSERT_FALSE(c.ops.empty());
  EXPECT_NE(itemsOf(c.before), itemsOf(c.after));
  EXPECT_EQ(itemsOf(c.after), c.intended);
  // Every prefix of the operations.
  for (size_t k = 0; k <= c.ops.size(); ++k) {
    Bytes state = c.before;
    for (size_t i = 0; i < k; ++i) applyOp(state, c.ops[i]);
    checkState(c, state, "prefix " + std::to_string(k));
  }
  // A write torn at a sector boundary: only its first sectors land.
  constexpr uint64_t kSector = 512;
  for (size_t k = 0; k < c.ops.size(); ++k) {
    const auto* w = std::get_if<Write>(&c.ops[k]);
    if (!w) continue;
    Bytes state = c.before;
    for (size_t i = 0; i < k; ++i) applyOp(state, c.ops[i]);
    for (uint64_t cut = (w->offset / kSector + 1) * kSector; cut < w->offset + w->bytes.size();
         cut += kSector) {
      Bytes torn = state;
      const Bytes part(w->bytes.begin(), w->bytes.begin() + ptrdiff_t(cut - w->offset));
      applyOp(torn, Op{Write{w->offset, part}});
      checkState(c, torn, "write " + std::to_string(k) + " torn at " + std::to_string(cut));
    }
  }
  // Between two barriers the writes may land in any order, and any of them may be lost.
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
        Bytes state = done;
        for (size_t i = 0; i < keep; ++i) applyOp(state, c.ops[group[i]]);
        checkState(c, state, "reordered group at " + std::to_string(start));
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

}  // namespace

TEST(ContainerCrash, EveryCommitKindSurvivesEveryCut) {
  const Bytes m = taggedMoov("Old");
  const size_t room = m.size() + 1400;
  Bytes size0 = cat({ftyp(), m, mdat(500)});
  std::fill_n(size0.end() - 508, 4, 0);
  Bytes cutPadding = cat({ftyp(), m, mdat(500), box("free", Bytes(100, 0))});
  cutPadding.resize(cutPadding.size() - 40);  // an append cut short
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"slot before the old moov", cat({ftyp(), freeBox(room), mdat(500), m})},
      {"slot after the old moov", cat({ftyp(), m, mdat(500), freeBox(room), mdat(30)})},
      {"slot of several boxes",
       cat({ftyp(), freeBox(300), box("skip", Bytes(room, 0)), m, mdat(500)})},
      {"dead moov as slot", cat({ftyp(), m, mdat(500), box("moov", Bytes(room, 0))})},
      {"append", cat({ftyp(), m, mdat(500)})},
      {"append past a dead moov", cat({ftyp(), m, mdat(500), taggedMoov("Dead"), mdat(20)})},
      {"append after moov-last", cat({ftyp(), mdat(500), m})},
      {"append with size-0 fix", size0},
      {"append over cut padding", cutPadding},
      {"fragmented with slot",
       cat({ftyp(), m, freeBox(room), box("moof", Bytes(16, 0)), mdat(500)})},
      {"shrinking into the same place", cat({ftyp(), freeBox(m.size() + 8), mdat(500), m})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool shrink = std::string(c.what) == "shrinking into the same place";
    const Commit commit = record(c.file, [&](MP4FileHandle h) {
      if (shrink) {
        MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(h, "com.apple.iTunes", "iTunEXTC");
        MP4ItmfRemoveItem(h, &list->elements[0]);
        MP4ItmfItemListFree(list);
      } else {
        setName(h, "New");
      }
    });
    checkCommit(commit);
  }
  std::printf("crash cut points tried: %zu\n", gCutPoints);
  RecordProperty("cut_points", int(gCutPoints));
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
    checkCommit(record(file, [](MP4FileHandle h) { setName(h, "Crash New"); }));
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
        writeFile(stale, {1});  // left by an earlier run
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
