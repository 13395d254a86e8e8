// The rewrite on disk: what the file system holds about the file survives, the
// temporary file never outlives a failure or a signal, and nothing is done by a name
// someone else could have swapped.
#include "container/optimize_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "container/box_builder.h"
#include "container/optimize_plan.h"
#include "container/optimize_temporaries.h"
#include "container/temp_dir.h"
#include "quorvane/mp4.h"
#include "quorvane/reason.h"

using namespace boxes;
using quorvane::container::OptimizeOptions;

namespace {

// ftyp, mdat, moov last: optimize moves the moov to the front.
Bytes sample() {
  return cat(
      {ftyp(), mdat(3000),
       moov({mvhd(), trak({32, 1032}), udta({meta(ilst({textItem("\xa9nam", "On disk")}))})})});
}

std::set<std::string> namesIn(const TempDir& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    out.insert(e.path().filename().string());
  }
  return out;
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The steps a successful run takes, in order.
std::vector<std::string> stepsOf(const std::string& path, bool anonymous) {
  std::vector<std::string> steps;
  OptimizeOptions options;
  options.hook = [&](std::string_view step) {
    steps.emplace_back(step);
    if (step == "anonymous" && !anonymous) {
      errno = EOPNOTSUPP;
      return false;
    }
    return true;
  };
  EXPECT_TRUE(quorvane::container::optimizeFile(path, options));
  return steps;
}

// A hook that takes the named way when `anonymous` is false and calls `at` for the
// `k`-th step.
OptimizeOptions stopAt(size_t k, bool anonymous, std::function<bool(std::string_view)> at) {
  OptimizeOptions options;
  auto count = std::make_shared<size_t>(0);
  options.hook = [=](std::string_view step) {
    const bool result = (*count)++ == k ? at(step) : true;
    if (step == "anonymous" && !anonymous) {
      errno = EOPNOTSUPP;
      return false;
    }
    return result;
  };
  return options;
}

std::vector<uint8_t> aclWithUser(uint32_t uid) {
  // The kernel's ACL xattr: version 2, then (tag, perm, id) entries in order.
  std::vector<uint8_t> out;
  auto le = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  le(2, 4);
  const uint32_t undefined = 0xffffffffu;
  for (auto [tag, perm, id] :
       std::initializer_list<std::tuple<int, int, uint32_t>>{{0x01, 6, undefined},
                                                             {0x02, 4, uid},
                                                             {0x04, 4, undefined},
                                                             {0x10, 4, undefined},
                                                             {0x20, 0, undefined}}) {
    le(uint64_t(tag), 2);
    le(uint64_t(perm), 2);
    le(id, 4);
  }
  return out;
}

}  // namespace

// Owner, mode with its set-id bits, extended attributes and ACLs, holes, a name near
// NAME_MAX, and a symlink to the file: all as they were.
TEST(ContainerOptimizeFile, KeepsWhatTheFileSystemHolds) {
  TempDir dir;
  const std::string path = dir.file(std::string(246, 'n') + ".mp4");  // 250 bytes
  // A 40 MiB mdat that is a hole but for its first and last bytes.
  const uint64_t mdatPayload = 40ull << 20;
  Bytes head = ftyp();
  be32(head, uint32_t(mdatPayload + 8));
  add(head, str("mdat"));
  add(head, Bytes(4096, 0x11));
  const Bytes tail = moov({mvhd(), trak({32, 32 + mdatPayload - 4096}),
                           udta({meta(ilst({textItem("\xa9nam", "Sparse")}))})});
  {
    writeFile(path, head);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const Bytes last(4096, 0x22);
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(), off_t(32 + mdatPayload - 4096)), 4096);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(32 + mdatPayload)),
              ssize_t(tail.size()));
    ::close(fd);
  }
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), root ? 06751 : 0640), 0);
  ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "camera", 6, 0), 0);
  const auto acl = aclWithUser(1234);
  const bool aclSet =
      ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const std::string link = dir.file("link.mp4");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);

  ASSERT_TRUE(MP4Optimize(link.c_str())) << MP4ReasonText(MP4GetLastReason());

  struct stat after {
  }, linkStat{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(::lstat(link.c_str(), &linkStat), 0);
  EXPECT_TRUE(S_ISLNK(linkStat.st_mode));
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  char value[16] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 6);
  EXPECT_STREQ(value, "camera");
  if (aclSet) {
    std::vector<uint8_t> got(acl.size() + 16);
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", got.data(), got.size());
    got.resize(size_t(std::max<ssize_t>(n, 0)));
    EXPECT_EQ(got, acl);
  }
  // Still sparse: the hole costs no blocks (the padding does, on purpose).
  EXPECT_EQ(uint64_t(after.st_size),
            uint64_t(before.st_size) + quorvane::container::paddingFor(tail.size()));
  EXPECT_LT(uint64_t(after.st_blocks) * 512, 2ull << 20);
  // ftyp, moov, free, then the mdat with its first and last bytes where they were.
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto bytesAt = [&](uint64_t at, size_t n) {
    Bytes b(n);
    EXPECT_EQ(::pread(fd, b.data(), n, off_t(at)), ssize_t(n));
    return b;
  };
  const uint64_t mdatAt = uint64_t(after.st_size) - 8 - mdatPayload;
  const Bytes front = bytesAt(0, size_t(mdatAt));
  const auto top = topLevelBoxes(front);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[1].type, "moov");
  EXPECT_EQ(top[2].type, "free");
  EXPECT_EQ(bytesAt(mdatAt + 4, 5), (Bytes{'m', 'd', 'a', 't', 0x11}));
  EXPECT_EQ(bytesAt(mdatAt + 8 + mdatPayload / 2, 1), Bytes{0});
  EXPECT_EQ(bytesAt(uint64_t(after.st_size) - 1, 1), Bytes{0x22});
  ::close(fd);
  EXPECT_EQ(namesIn(dir),
            (std::set<std::string>{std::filesystem::path(path).filename(), "link.mp4"}));
}

TEST(ContainerOptimizeFile, HardLinksRefuseUnlessAskedToSplitThem) {
  TempDir dir;
  const std::string path = dir.file("a.mp4");
  const std::string other = dir.file("b.mp4");
  writeFile(path, sample());
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  EXPECT_FALSE(MP4Optimize(path.c_str()));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_HARD_LINKED);
  EXPECT_EQ(inodeOf(path), inodeOf(other));
  EXPECT_EQ(readFile(path), sample());

  ASSERT_TRUE(MP4OptimizeWithFlags(path.c_str(), MP4_OPTIMIZE_SPLIT_HARD_LINKS));
  EXPECT_NE(inodeOf(path), inodeOf(other));
  EXPECT_EQ(topLevelBoxes(readFile(path))[1].type, "moov");
  EXPECT_EQ(readFile(other), sample());
}

// A save holds the file: optimize waits for nobody and changes nothing.
TEST(ContainerOptimizeFile, RefusesAFileBeingSaved) {
  TempDir dir;
  const std::string path = dir.file("busy.mp4");
  writeFile(path, sample());
  MP4FileHandle saving = MP4Modify(path.c_str(), 0);
  ASSERT_NE(saving, MP4_INVALID_FILE_HANDLE);
  EXPECT_FALSE(MP4Optimize(path.c_str()));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_BUSY);
  EXPECT_EQ(readFile(path), sample());
  EXPECT_TRUE(MP4Close(saving, 0));
  EXPECT_TRUE(MP4Optimize(path.c_str()));
}

// While optimize reads the file whole, a save is refused, not interleaved.
TEST(ContainerOptimizeFile, ASaveIsRefusedWhileTheRewriteRuns) {
  TempDir dir;
  const std::string path = dir.file("rewriting.mp4");
  writeFile(path, sample());
  quorvane::container::OptimizeOptions options;
  bool refused = false;
  options.hook = [&](std::string_view step) {
    if (step == "write" && !refused) {
      MP4FileHandle saving = MP4Modify(path.c_str(), 0);
      refused = saving == MP4_INVALID_FILE_HANDLE && MP4GetLastReason() == MP4_REASON_BUSY;
      if (saving) MP4Close(saving, 0);
    }
    return true;
  };
  EXPECT_TRUE(quorvane::container::optimizeFile(path, options));
  EXPECT_TRUE(refused);
}

// A temporary file as a run killed while writing leaves it: named, marked, unlocked.
std::string leftByAKilledRun(const TempDir& dir, const std::string& path) {
  const auto before = namesIn(dir);
  const pid_t child = ::fork();
  if (child == 0) {
    OptimizeOptions options;
    options.hook = [](std::string_view step) {
      if (step == "write") ::_exit(0);
      if (step == "anonymous") errno = EOPNOTSUPP;
      return step != "anonymous";
    };
    quorvane::container::optimizeFile(path, options);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  for (const std::string& n : namesIn(dir)) {
    if (!before.count(n) && quorvane::container::isTemporaryName(n)) return n;
  }
  return "";
}

// Left-over temporary files go on the next run, but only those a run provably made
// (its mark naming the file itself, one link, ours, unlocked); files that only look
// like them stay, and are counted.
TEST(ContainerOptimizeFile, RemovesOnlyTheStaleTemporaryFilesItMade) {
  TempDir dir;
  const std::string path = dir.file("x.mp4");
  writeFile(path, sample());
  const std::string held = leftByAKilledRun(dir, path);
  ASSERT_FALSE(held.empty());
  const int lock = ::open(dir.file(held).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const std::string stale = leftByAKilledRun(dir, path);
  ASSERT_FALSE(stale.empty());

  // Files that only look like ours.
  const std::string copy = ".quorvane-copyofstale0.tmp";  // its bytes and its mark
  writeFile(dir.file(copy), readFile(dir.file(stale)));
  char mark[64] = {};
  const ssize_t markSize =
      ::getxattr(dir.file(stale).c_str(), "user.quorvane.temporary", mark, sizeof mark);
  ASSERT_GT(markSize, 0);
  ASSERT_EQ(
      ::setxattr(dir.file(copy).c_str(), "user.quorvane.temporary", mark, size_t(markSize), 0), 0);
  const std::string text = ".quorvane-abcdefghijkl.tmp";
  writeFile(dir.file(text), {'n', 'o', 't', 'e', 's'});
  ::chmod(dir.file(text).c_str(), 0400);
  const std::string movie = ".quorvane-myvideo00001.tmp";
  writeFile(dir.file(movie), sample());
  writeFile(dir.file("keep.txt"), {1, 2, 3});
  const std::string hardLink = ".quorvane-hardlink0000.tmp";
  ASSERT_EQ(::link(dir.file("keep.txt").c_str(), dir.file(hardLink).c_str()), 0);
  const std::string symLink = ".quorvane-symlink00000.tmp";
  ASSERT_EQ(::symlink(path.c_str(), dir.file(symLink).c_str()), 0);
  const std::string otherName = ".quorvane-short.tmp";
  writeFile(dir.file(otherName), {1});

  ASSERT_TRUE(MP4Optimize(path.c_str()));
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"x.mp4", held, copy, text, movie, "keep.txt",
                                                 hardLink, symLink, otherName}));
  EXPECT_EQ(MP4OptimizeLeftAlone(), 5u);
  // The rewritten file carries no mark; once its lock is gone the held one goes too.
  EXPECT_LT(::getxattr(path.c_str(), "user.quorvane.temporary", mark, sizeof mark), 0);
  ::close(lock);
  ASSERT_TRUE(MP4Optimize(path.c_str()));
  EXPECT_EQ(namesIn(dir).count(held), 0u);
  EXPECT_EQ(MP4OptimizeLeftAlone(), 5u);
}

// A caller rewriting many files of a folder removes its stale files once: the rewrites
// that keep them leave them, and the one removal takes what the rewrite would have.
TEST(ContainerOptimizeFile, StaleFilesKeptForOneRemovalOfTheFolder) {
  TempDir dir;
  const std::string path = dir.file("x.mp4");
  writeFile(path, sample());
  const std::string stale = leftByAKilledRun(dir, path);
  ASSERT_FALSE(stale.empty());
  const std::string lookalike = ".quorvane-abcdefghijkl.tmp";
  writeFile(dir.file(lookalike), {1, 2});

  ASSERT_TRUE(MP4OptimizeWithFlags(path.c_str(), MP4_OPTIMIZE_KEEP_STALE));
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"x.mp4", stale, lookalike}));
  EXPECT_EQ(MP4OptimizeLeftAlone(), 0u);

  EXPECT_EQ(MP4OptimizeRemoveStale(dir.path.c_str()), 1u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"x.mp4", lookalike}));
  EXPECT_EQ(MP4OptimizeRemoveStale(path.c_str()), SIZE_MAX);  // not a folder
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NOT_FOUND);
  EXPECT_EQ(MP4OptimizeRemoveStale(nullptr), SIZE_MAX);
  EXPECT_FALSE(MP4OptimizeWithFlags(path.c_str(), 0x4));
}

// Every step failing in turn (the disk full): the original keeps its bytes and its
// inode and no temporary file stays. Only a failure past the rename leaves the new file,
// and says the rename may not be durable.
TEST(ContainerOptimizeFile, AFailingStepLeavesTheOriginal) {
  TempDir dir;
  const std::string path = dir.file("fail.mp4");
  writeFile(path, sample());
  ASSERT_TRUE(MP4Optimize(path.c_str()));
  const Bytes optimized = readFile(path);
  for (bool anonymous : {true, false}) {
    writeFile(path, sample());
    const auto steps = stepsOf(path, anonymous);
    ASSERT_GE(steps.size(), 9u);
    for (size_t k = 0; k < steps.size(); ++k) {
      if (steps[k] == "anonymous") continue;  // failing it takes the named way
      SCOPED_TRACE((anonymous ? "anonymous, " : "named, ") + steps[k] + " " + std::to_string(k));
      writeFile(path, sample());
      const ino_t inode = inodeOf(path);
      const auto options = stopAt(k, anonymous, [](std::string_view) {
        errno = ENOSPC;
        return false;
      });
      EXPECT_FALSE(quorvane::container::optimizeFile(path, options));
      EXPECT_EQ(namesIn(dir), std::set<std::string>{"fail.mp4"});
      if (steps[k] == "sync-dir") {
        EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NOT_DURABLE);
        EXPECT_EQ(readFile(path), optimized);
      } else {
        EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NO_SPACE);
        EXPECT_EQ(readFile(path), sample());
        EXPECT_EQ(inodeOf(path), inode);
      }
    }
  }
}

// SIGTERM at every step: the process ends by the signal, and the folder holds the old
// or the new file and nothing else.
TEST(ContainerOptimizeFile, ASignalRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("signal.mp4");
  writeFile(path, sample());
  ASSERT_TRUE(MP4Optimize(path.c_str()));
  const Bytes optimized = readFile(path);
  for (bool anonymous : {true, false}) {
    writeFile(path, sample());
    const auto steps = stepsOf(path, anonymous);
    for (size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE((anonymous ? "anonymous, " : "named, ") + steps[k] + " " + std::to_string(k));
      writeFile(path, sample());
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const auto options = stopAt(k, anonymous, [](std::string_view) {
          ::raise(SIGTERM);
          return true;
        });
        quorvane::container::optimizeFile(path, options);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_EQ(namesIn(dir), std::set<std::string>{"signal.mp4"});
      const Bytes now = readFile(path);
      EXPECT_TRUE(now == sample() || now == optimized);
    }
  }
}

// Someone swaps the temporary name for a symlink just before the rename: the rename
// does not happen, the original and the symlink's target keep their bytes.
TEST(ContainerOptimizeFile, ASwappedTemporaryNameRefuses) {
  TempDir dir;
  const std::string path = dir.file("swap.mp4");
  const std::string victim = dir.file("victim");
  writeFile(path, sample());
  writeFile(victim, {7, 7, 7});
  OptimizeOptions options;
  options.hook = [&](std::string_view step) {
    if (step == "check") {
      for (const std::string& n : namesIn(dir)) {
        if (!quorvane::container::isTemporaryName(n)) continue;
        std::filesystem::rename(dir.file(n), dir.file("moved"));
        std::filesystem::create_symlink(victim, dir.file(n));
      }
    }
    return true;
  };
  EXPECT_FALSE(quorvane::container::optimizeFile(path, options));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CHANGED);
  EXPECT_EQ(readFile(path), sample());
  EXPECT_EQ(readFile(victim), (Bytes{7, 7, 7}));
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Another program writes the file, or saves it by a rename, while it is copied: its
// change is not overwritten.
TEST(ContainerOptimizeFile, AFileChangedDuringTheCopyRefuses) {
  TempDir dir;
  const std::string path = dir.file("changed.mp4");
  Bytes changed = sample();
  changed.push_back(0);
  for (bool byRename : {false, true}) {
    SCOPED_TRACE(byRename ? "replaced by a rename" : "written in place");
    writeFile(path, sample());
    OptimizeOptions options;
    options.hook = [&](std::string_view step) {
      if (step != "sync") return true;
      if (!byRename) {
        writeFile(path, changed);
      } else {
        writeFile(dir.file("other"), sample());  // same bytes, another file
        std::filesystem::rename(dir.file("other"), path);
      }
      return true;
    };
    EXPECT_FALSE(quorvane::container::optimizeFile(path, options));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CHANGED);
    EXPECT_EQ(readFile(path), byRename ? sample() : changed);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"changed.mp4"});
  }
}

// A real full disk: a 512 KiB tmpfs holding a 300 KiB file leaves no room for the
// copy. The failure says so, and the file and the free space are as they were.
TEST(ContainerOptimizeFile, AFullDiskLeavesTheOriginal) {
  TempDir dir;
  const std::string mountPoint = dir.file("small");
  std::filesystem::create_directory(mountPoint);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=512k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const std::string path = mountPoint + "/full.mp4";
  const Bytes file =
      cat({ftyp(), mdat(300 * 1024), moov({mvhd(), trak({32}), udta({meta(ilst({}))})})});
  writeFile(path, file);
  ASSERT_EQ(readFile(path), file);
  for (bool anonymous : {true, false}) {
    SCOPED_TRACE(anonymous ? "anonymous" : "named");
    OptimizeOptions options;
    options.hook = [&](std::string_view step) {
      if (step != "anonymous" || anonymous) return true;
      errno = EOPNOTSUPP;
      return false;
    };
    EXPECT_FALSE(quorvane::container::optimizeFile(path, options));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NO_SPACE);
    EXPECT_EQ(readFile(path), file);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mountPoint), {}), 1);
  }
}

// Runs on several threads in one folder: each sees the others' temporary files as
// live (locked), none takes another's, every run succeeds.
TEST(ContainerOptimizeFile, ConcurrentRunsInOneFolderKeepToTheirOwnFiles) {
  TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kRuns = 4;
  std::vector<std::string> paths;
  for (int i = 0; i < kThreads; ++i) {
    std::string name = "t";
    name += std::to_string(i);
    name += ".mp4";
    paths.push_back(dir.file(name));
    writeFile(paths.back(), sample());
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int run = 0; run < kRuns; ++run) {
        if (!MP4Optimize(paths[size_t(i)].c_str())) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(namesIn(dir).size(), size_t(kThreads));
  for (const std::string& path : paths) EXPECT_EQ(topLevelBoxes(readFile(path))[1].type, "moov");
}
