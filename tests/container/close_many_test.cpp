// Closing many handles at once on real files, and how a shared barrier round finds
// the file whose barrier failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/box_builder.h"
#include "container/close_files.h"
#include "container/memory_file.h"
#include "container/reason.h"
#include "container/tag_name.h"
#include "container/temp_dir.h"
#include "quorvane/mp4.h"

using namespace boxes;
using quorvane::container::SharedBarrier;

namespace {

// The same name gives the same bytes, so a test can compare a file on disk with a fresh
// sampleFile("Old") to show that nothing in it changed.
Bytes sampleFile(const std::string& name) {
  return cat({ftyp(), moov({mvhd(), trak({40}), udta({meta(ilst({textItem("\xa9nam", name)}))})}),
              mdat(300)});
}

// Returns a handle that is still open and holds the new name as an unsaved change; the caller must
// close it for the name to reach the file. The tags are only a working copy: once stored into the
// handle they can be freed before the close.
MP4FileHandle retitled(const std::string& path, const char* name) {
  MP4FileHandle h = MP4Modify(path.c_str(), 0);
  EXPECT_NE(h, MP4_INVALID_FILE_HANDLE) << path;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  MP4TagsSetName(tags, name);
  MP4TagsStore(tags, h);
  MP4TagsFree(tags);
  return h;
}

std::string titleOf(const std::string& path) {
  MP4FileHandle h = MP4Read(path.c_str());
  return h ? nameThenClose(h) : "(unreadable)";
}

// Saved files, a read handle, a discarded-nothing file, a null entry and a handle
// given twice, closed together by each way of making the barriers.
TEST(CloseMany, EachEntryGetsItsOwnOutcome) {
  for (SharedBarrier how :
       {SharedBarrier::EachFile, SharedBarrier::OnThreads, SharedBarrier::FileSystem}) {
    // A new folder per pass, so each way of making barriers starts from four files titled "Old".
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
      paths.push_back(dir.file(std::to_string(i) + ".mp4"));
      writeFile(paths.back(), sampleFile("Old"));
    }
    MP4FileHandle a = retitled(paths[0], "New 0");
    MP4FileHandle b = retitled(paths[1], "New 1");
    MP4FileHandle reader = MP4Read(paths[2].c_str());
    MP4FileHandle unchanged = MP4Modify(paths[3].c_str(), 0);
    // Handle `a` stands at index 0 and again at index 5. The first mention saves and closes it;
    // the second must be refused rather than closed twice.
    std::vector<MP4FileHandle> handles = {a, reader, nullptr, b, unchanged, a};
    // Both result arrays are filled by index, so their size has to follow the number of handles
    // above.
    bool ok[6];
    MP4Reason reasons[6];
    EXPECT_FALSE(
        quorvane::container::closeFiles(handles.data(), handles.size(), 0, ok, reasons, how));
    // Entries 2 (null) and 5 (the repeat) fail, which makes the whole call false although the
    // other four succeed.
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
    const bool expected[6] = {true, true, false, true, true, false};
    for (size_t i = 0; i < handles.size(); ++i) {
      EXPECT_EQ(handles[i], MP4_INVALID_FILE_HANDLE);
      EXPECT_EQ(ok[i], expected[i]) << i;
      EXPECT_EQ(reasons[i], expected[i] ? MP4_REASON_NONE : MP4_REASON_INVALID_ARGUMENT) << i;
    }
    EXPECT_EQ(titleOf(paths[0]), "New 0");
    EXPECT_EQ(titleOf(paths[1]), "New 1");
    // Whole bytes are compared here, not titles: closing a reader or an unmodified handle must
    // leave the file exactly as it was.
    EXPECT_EQ(readFile(paths[2]), sampleFile("Old"));
    EXPECT_EQ(readFile(paths[3]), sampleFile("Old"));
    // The locks went with the handles.
    MP4FileHandle again = MP4Modify(paths[0].c_str(), 0);
    EXPECT_NE(again, MP4_INVALID_FILE_HANDLE);
    EXPECT_TRUE(MP4Close(again, 0));
  }
}

TEST(CloseMany, AllSavedLeavesTheReasonAsItWas) {
  TempDir dir;
  const std::string path = dir.file("a.mp4");
  writeFile(path, sampleFile("Old"));
  std::vector<MP4FileHandle> handles = {retitled(path, "New")};
  // A marker value: a close that succeeds must not reset the last reason, so BUSY has to survive
  // both calls below.
  quorvane::container::setReason(MP4_REASON_BUSY);
  EXPECT_TRUE(MP4CloseMany(handles.data(), 1, 0, nullptr, nullptr));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_BUSY);
  // An empty batch counts as success, even with null for every array.
  EXPECT_TRUE(MP4CloseMany(nullptr, 0, 0, nullptr, nullptr));
}

// Files on one file system: one sync for all while it succeeds; when it fails, each
// file's own barrier tells which of them failed.
struct OnFileSystem : MemoryFile {
  OnFileSystem(Bytes* bytes, uint64_t fs, bool syncFails, bool barrierFails)
      : MemoryFile(bytes), fs(fs), syncFails(syncFails), barrierFails(barrierFails) {}
  uint64_t fs;
  bool syncFails;
  bool barrierFails;
  size_t syncs = 0;
  std::optional<uint64_t> fileSystem() override { return fs; }
  // The attempt is counted before its outcome is decided, and fail() runs only when the flag is
  // set, so a successful sync records no reason.
  bool syncFileSystem() override {
    ++syncs;
    return !syncFails || quorvane::container::fail(MP4_REASON_IO_ERROR);
  }
  // The base call comes first so that a failing barrier is counted too.
  bool barrier() override {
    MemoryFile::barrier();
    return !barrierFails || quorvane::container::fail(MP4_REASON_NO_SPACE);
  }
};

TEST(CloseMany, AFileSystemSyncThatFailsFallsBackToEachFile) {
  Bytes bytes;
  struct Row {
    bool syncFails;
    std::vector<MP4Reason> expected;
    size_t barriers;  // per-file barriers run
  };
  // With a working sync, the second file reports no error because its own barrier is never run;
  // only the lone fourth file runs one, giving 1. With a failing sync, all three sharing files
  // fall back to their own barriers, giving 3 + 1 = 4, and the sync's IO_ERROR reaches no result.
  const Row rows[] = {
      {false, {MP4_REASON_NONE, MP4_REASON_NONE, MP4_REASON_NONE, MP4_REASON_NO_SPACE}, 1},
      {true, {MP4_REASON_NONE, MP4_REASON_NO_SPACE, MP4_REASON_NONE, MP4_REASON_NO_SPACE}, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.syncFails);
    // Three on file system 1 (the second's barrier fails), one alone on 2.
    OnFileSystem a(&bytes, 1, row.syncFails, false), b(&bytes, 1, row.syncFails, true),
        c(&bytes, 1, row.syncFails, false), d(&bytes, 2, false, true);
    std::vector<quorvane::container::FileIO*> files = {&a, &b, &c, &d};
    EXPECT_EQ(quorvane::container::barrierRound(files, SharedBarrier::FileSystem), row.expected);
    // The sum is checked because any of the three files may carry out the sync for the group.
    EXPECT_EQ(a.syncs + b.syncs + c.syncs, 1u);
    EXPECT_EQ(a.counts->barriers + b.counts->barriers + c.counts->barriers + d.counts->barriers,
              row.barriers);
  }
  // Both files share a file system, yet EachFile must not use its sync: each result comes from
  // that file's own barrier.
  OnFileSystem e(&bytes, 1, false, true), f(&bytes, 1, false, false);
  EXPECT_EQ(quorvane::container::barrierRound({&e, &f}, SharedBarrier::EachFile),
            (std::vector<MP4Reason>{MP4_REASON_NO_SPACE, MP4_REASON_NONE}));
  EXPECT_EQ(e.syncs + f.syncs, 0u);
}

}  // namespace
