// What the engine does when the world around a save is not kind: a second writer,
// a FIFO in place of a file, a full disk, a file-size limit, a read-only file system,
// files whose boxes do not hold together, and the reason left for each failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

#include "container/box_builder.h"
#include "container/guarded.h"
#include "container/item_list.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "container/temp_dir.h"
#include "quorvane/mp4.h"

using namespace boxes;

namespace {

Bytes taggedMoov(const std::string& name) {
  return moov({mvhd(), trak({40}), udta({meta(ilst({textItem("\xa9nam", name)}))})});
}

Bytes sampleFile() { return cat({ftyp(), taggedMoov("Old"), mdat(300)}); }

// Sets the title and a comment of `size` bytes: with no padding in the file, the save
// must append.
bool saveName(MP4FileHandle h, const char* name, size_t comment = 0) {
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  MP4TagsSetName(tags, name);
  if (comment > 0) MP4TagsSetComments(tags, std::string(comment, 'c').c_str());
  const bool stored = MP4TagsStore(tags, h);
  MP4TagsFree(tags);
  return stored;
}

// Runs `body` in a child process and gives its exit status, or -1 when it did not exit
// by itself within ten seconds (it blocked).
int inChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int reasonOfModify(const std::string& path) {
  MP4FileHandle h = MP4Modify(path.c_str(), 0);
  if (h) MP4Close(h, 0);
  return h ? 0 : int(MP4GetLastReason());
}

}  // namespace

// The writer's lock is held for the handle's life, against other handles of this
// process and against other processes; readers neither take it nor are stopped by it.
TEST(ContainerSafety, OneWriterAtATime) {
  TempDir dir;
  const std::string path = dir.file("song.m4a");
  writeFile(path, sampleFile());
  MP4FileHandle first = MP4Modify(path.c_str(), 0);
  ASSERT_NE(first, MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4Modify(path.c_str(), 0), MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_BUSY);
  EXPECT_EQ(inChild([&] { return reasonOfModify(path); }), int(MP4_REASON_BUSY));
  // Opening and closing the file once more in this process keeps the lock.
  MP4FileHandle reader = MP4Read(path.c_str());
  ASSERT_NE(reader, MP4_INVALID_FILE_HANDLE);
  EXPECT_TRUE(MP4Close(reader, 0));
  EXPECT_EQ(inChild([&] { return reasonOfModify(path); }), int(MP4_REASON_BUSY));
  ASSERT_TRUE(saveName(first, "First"));
  EXPECT_TRUE(MP4Close(first, 0));
  // Released with the handle.
  EXPECT_EQ(inChild([&] { return reasonOfModify(path); }), 0);
  MP4FileHandle again = MP4Modify(path.c_str(), 0);
  EXPECT_NE(again, MP4_INVALID_FILE_HANDLE);
  MP4Close(again, 0);
}

// Another program saves by writing a new file and renaming it over ours while our
// handle is open: our save would land in a file nobody sees, so it is refused, and
// the other program's file is left alone.
TEST(ContainerSafety, AFileReplacedUnderTheHandleIsNotWritten) {
  TempDir dir;
  const std::string path = dir.file("song.m4a");
  writeFile(path, sampleFile());
  MP4FileHandle h = MP4Modify(path.c_str(), 0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  ASSERT_TRUE(saveName(h, "Ours", 500));
  const Bytes theirs = cat({ftyp(), taggedMoov("Theirs"), mdat(300)});
  writeFile(dir.file("their-temp.m4a"), theirs);
  ASSERT_EQ(std::rename(dir.file("their-temp.m4a").c_str(), path.c_str()), 0);
  EXPECT_FALSE(MP4Close(h, 0));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CHANGED);
  EXPECT_EQ(readFile(path), theirs);
}

// Opening never blocks: a FIFO is refused before any read, even with no writer on it.
TEST(ContainerSafety, AFifoIsRefusedWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.m4a");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int status = inChild([&] {
    if (MP4Read(fifo.c_str()) || MP4GetLastReason() != MP4_REASON_NOT_REGULAR) return 1;
    if (MP4Modify(fifo.c_str(), 0) || MP4GetLastReason() != MP4_REASON_NOT_REGULAR) return 2;
    return 0;
  });
  EXPECT_EQ(status, 0) << "-1: blocked";
}

// The reason each open leaves, for MP4Read and MP4Modify alike.
TEST(ContainerSafety, OpenFailuresLeaveTheirReason) {
  TempDir dir;
  const std::string data = QUORVANE_TEST_DATA;
  writeFile(dir.file("empty.m4a"), {});
  writeFile(dir.file("text.m4a"), str("just some text, no boxes at all\n"));
  writeFile(dir.file("no-moov.mp4"), cat({ftyp(), mdat(100)}));
  struct Case {
    std::string path;
    MP4Reason reason;
  } cases[] = {
      {dir.file("missing.m4a"), MP4_REASON_NOT_FOUND},
      {dir.file("missing-dir/x.m4a"), MP4_REASON_NOT_FOUND},
      {dir.path.string(), MP4_REASON_NOT_REGULAR},
      {dir.file("empty.m4a"), MP4_REASON_NOT_MP4},
      {dir.file("text.m4a"), MP4_REASON_NOT_MP4},
      {dir.file("no-moov.mp4"), MP4_REASON_MALFORMED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MP4Read(c.path.c_str()), MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(MP4GetLastReason(), c.reason);
    EXPECT_EQ(MP4Modify(c.path.c_str(), 0), MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(MP4GetLastReason(), c.reason);
  }
  EXPECT_FALSE(MP4Close(nullptr, 0));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(MP4FileReadOnlyReason(nullptr), MP4_REASON_INVALID_ARGUMENT);
  // A moov cut short reads, but is never opened to modify.
  const std::string cut = data + "/truncated-moov.mp4";
  MP4FileHandle read = MP4Read(cut.c_str());
  ASSERT_NE(read, MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4FileReadOnlyReason(read), MP4_REASON_CUT_SHORT);
  MP4Close(read, 0);
  EXPECT_EQ(MP4Modify(cut.c_str(), 0), MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CUT_SHORT);
  EXPECT_FALSE(MP4Optimize(cut.c_str()));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CUT_SHORT);
}

// Every reason has a name and a phrase, from NONE up without a gap; past the last, neither.
TEST(ContainerSafety, EveryReasonIsNamedAndWorded) {
  std::set<std::string> names;
  int count = 0;
  for (; const char* name = MP4ReasonName(MP4Reason(count)); ++count) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(name).second);
    EXPECT_STRNE(MP4ReasonText(MP4Reason(count)), "an unknown failure");
  }
  EXPECT_EQ(count, MP4_REASON_TOO_MANY_OPEN_FILES + 1);
  EXPECT_STREQ(MP4ReasonText(MP4Reason(count)), "an unknown failure");
  EXPECT_EQ(MP4ReasonName(MP4Reason(-1)), nullptr);
  // The names are the enumerators'.
  const std::pair<MP4Reason, const char*> spelled[] = {
      {MP4_REASON_NONE, "NONE"},
      {MP4_REASON_NOT_MP4, "NOT_MP4"},
      {MP4_REASON_NOT_DURABLE, "NOT_DURABLE"},
      {MP4_REASON_TOO_MANY_OPEN_FILES, "TOO_MANY_OPEN_FILES"},
  };
  for (const auto& [reason, name] : spelled) EXPECT_STREQ(MP4ReasonName(reason), name);
}

// Out of descriptors is a reason of its own, not an I/O error.
TEST(ContainerSafety, NoDescriptorLeftIsTooManyOpenFiles) {
  TempDir dir;
  const std::string path = dir.file("song.m4a");
  writeFile(path, sampleFile());
  const int status = inChild([&] {
    const struct rlimit low = {16, 16};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 3;
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    if (MP4Read(path.c_str()) || MP4GetLastReason() != MP4_REASON_TOO_MANY_OPEN_FILES) return 1;
    if (std::string(MP4ReasonText(MP4_REASON_TOO_MANY_OPEN_FILES)) != "too many open files") {
      return 2;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// A save the file cannot take: refused with its reason, the file untouched.
TEST(ContainerSafety, RefusedCommitsLeaveTheirReason) {
  const Bytes fragmented = cat({ftyp(), taggedMoov("Old"), box("moof", Bytes(16, 0)), mdat(100)});
  // The moov claims 16 bytes of the mdat that follows, where the payload happens to
  // look like a size-0 header: a walk through it would reach bytes inside the media.
  Bytes overrun = cat({ftyp(), taggedMoov("Old"), mdat(200)});
  const size_t moovAt = 24;
  const Bytes m = taggedMoov("Old");
  quorvane::container::writeBe32(overrun.data() + moovAt, uint32_t(m.size() + 16));
  const size_t inMedia = moovAt + m.size() + 16;
  quorvane::container::writeBe32(overrun.data() + inMedia, 0);
  std::copy_n("mdat", 4, overrun.begin() + ptrdiff_t(inMedia + 4));
  struct Case {
    const char* what;
    Bytes file;
    MP4Reason reason;
  } cases[] = {
      {"fragmented without a slot", fragmented, MP4_REASON_FRAGMENTED},
      {"moov running into the media", overrun, MP4_REASON_MALFORMED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = c.file;
    MP4FileHandle h = quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&file), 0);
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    ASSERT_TRUE(saveName(h, "Grown", 500));
    EXPECT_FALSE(MP4Close(h, 0));
    EXPECT_EQ(MP4GetLastReason(), c.reason);
    EXPECT_EQ(file, c.file);
  }
}

// Items past the parser's bound are kept but not seen; adding one beside them could
// duplicate a hidden one, so no item may be added to such a list. Changing what is
// seen still works.
TEST(ContainerSafety, NoItemAddedBesideHiddenOnes) {
  using quorvane::container::kMaxItems;
  Bytes items;
  for (size_t i = 0; i < kMaxItems; ++i) add(items, textItem("\xa9too", "x"));
  add(items, textItem("\xa9nam", "Hidden"));
  const Bytes original =
      cat({ftyp(), moov({mvhd(), trak({40}), udta({meta(box("ilst", items))})}), mdat(50)});
  {
    Bytes file = original;
    MP4FileHandle h = quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&file), 0);
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    MP4ItmfItem* item = MP4ItmfItemAlloc(
        "\xa9"
        "day",
        1);
    item->dataList.elements[0].typeCode = MP4_ITMF_BT_UTF8;
    item->dataList.elements[0].value = reinterpret_cast<uint8_t*>(strdup("2024"));
    item->dataList.elements[0].valueSize = 4;
    EXPECT_FALSE(MP4ItmfAddItem(h, item));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_TOO_LARGE);
    MP4ItmfItemFree(item);
    // The tag store does not see the hidden title and would add one: refused, the list
    // being full, and nothing is written.
    EXPECT_FALSE(saveName(h, "Second title"));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_TOO_LARGE);
    EXPECT_TRUE(MP4Close(h, 0));
    EXPECT_EQ(file, original);
  }
  Bytes file = original;
  MP4FileHandle h = quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&file), 0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  MP4ItmfItemList* list = MP4ItmfGetItems(h);
  ASSERT_EQ(list->size, kMaxItems);
  EXPECT_TRUE(MP4ItmfRemoveItem(h, &list->elements[0]));
  MP4ItmfItemListFree(list);
  // The room a removal makes does not lift it: the store is refused at the call, as
  // the item query is, not later at the save.
  EXPECT_FALSE(saveName(h, "Second title"));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_TOO_LARGE);
  EXPECT_TRUE(MP4Close(h, 0));
  // One item fewer: the hidden title comes within the bound, alone.
  h = quorvane::container::readThrough(std::make_unique<MemoryFile>(&file));
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  EXPECT_STREQ(tags->name, "Hidden");
  MP4TagsFree(tags);
  MP4Close(h, 0);
}

namespace {

// A small tmpfs of our own, unmounted and removed afterwards; empty `path` where this
// process may not mount.
struct SmallFileSystem {
  explicit SmallFileSystem(const char* options) {
    if (::mount("tmpfs", dir.path.c_str(), "tmpfs", 0, options) == 0) path = dir.path.string();
  }
  ~SmallFileSystem() {
    if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
  }
  TempDir dir;
  std::string path;
};

// Fills the file system up to its last byte.
void fill(const std::string& dir) {
  const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  const Bytes block(4096, 0x77);
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

}  // namespace

// For real: a save that must grow the file on a full file system fails with "no
// space" and leaves the file byte for byte as it was.
TEST(ContainerSafety, AFullDiskLeavesTheFileAsItWas) {
  SmallFileSystem fs("size=256k");
  if (fs.path.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
  const std::string path = fs.path + "/song.m4a";
  const Bytes original = sampleFile();
  writeFile(path, original);
  fill(fs.path);
  MP4FileHandle h = MP4Modify(path.c_str(), 0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  ASSERT_TRUE(saveName(h, "Grown", 20000));
  EXPECT_FALSE(MP4Close(h, 0));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NO_SPACE);
  EXPECT_EQ(readFile(path), original);
}

// For real: a file-size limit (ulimit -f) stops the append; the file is as it was.
TEST(ContainerSafety, AFileSizeLimitLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.file("song.m4a");
  const Bytes original = sampleFile();
  writeFile(path, original);
  const int status = inChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{original.size() + 100, original.size() + 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    MP4FileHandle h = MP4Modify(path.c_str(), 0);
    if (!h || !saveName(h, "Grown", 20000)) return 100;
    return MP4Close(h, 0) ? 101 : int(MP4GetLastReason());
  });
  EXPECT_EQ(status, int(MP4_REASON_NO_SPACE));
  EXPECT_EQ(readFile(path), original);
}

// A read-only file system is told apart from a permission problem.
TEST(ContainerSafety, AReadOnlyFileSystemIsNamed) {
  SmallFileSystem fs("size=256k");
  if (fs.path.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
  const std::string path = fs.path + "/song.m4a";
  writeFile(path, sampleFile());
  ASSERT_EQ(::mount("tmpfs", fs.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_EQ(MP4Modify(path.c_str(), 0), MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_READ_ONLY);
  MP4FileHandle reader = MP4Read(path.c_str());
  EXPECT_NE(reader, MP4_INVALID_FILE_HANDLE);
  MP4Close(reader, 0);
}

// An exception inside an entry point becomes its failure result with a reason.
TEST(ContainerSafety, AnAllocationFailureIsOutOfMemory) {
  using quorvane::container::guarded;
  EXPECT_FALSE(guarded(false, []() -> bool { throw std::bad_alloc(); }));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NO_MEMORY);
  EXPECT_FALSE(guarded(false, []() -> bool { throw std::length_error("too long"); }));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_TOO_LARGE);
}
