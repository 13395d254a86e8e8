// The fdatasync calls of a barrier round submitted together, and what the ring does
// when the kernel's answers go wrong.
#include "container/sync_together.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "container/temp_dir.h"

namespace quorvane::container {
namespace {

// Runs `body` on a thread of its own, so that it has a ring of its own: one it breaks
// leaves the other tests' rings alone.
void onItsOwnThread(const std::function<void()>& body) { std::thread(body).join(); }

// Each descriptor gets its own result, in order, across more descriptors than go into
// the ring at once; a descriptor that cannot be synced fails alone.
TEST(SyncTogether, EachDescriptorGetsItsOwnResultInOrder) {
  TempDir dir;
  const int file = ::open(dir.file("a").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "data", 4), 4);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);  // fdatasync of a pipe is EINVAL
  // More than twice the ring: it is refilled as the first ones complete.
  std::vector<int> descriptors(2500, file);
  descriptors[1] = -1;
  descriptors[1300] = pipe[0];
  descriptors[2499] = 1 << 20;  // not open
  const auto results = fdatasyncTogether(descriptors);
  if (!results) GTEST_SKIP() << "io_uring is not available here";
  ASSERT_EQ(results->size(), descriptors.size());
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const int expected = i == 1 || i == 2499 ? EBADF : i == 1300 ? EINVAL : 0;
    EXPECT_EQ((*results)[i], expected) << i;
  }
  EXPECT_EQ(fdatasyncTogether(std::vector<int>{file}), std::vector<int>{0});
  ::close(pipe[0]);
  ::close(pipe[1]);
  ::close(file);
}

// Answers put in place of the kernel's: the n-th hand-over's, and each completion's
// through `change` (given the descriptor and its index among the completions).
struct Answers : RingAnswers {
  int setUpAnswer = 0;  // 0: the kernel's
  size_t handOvers = 0;
  size_t failHandOver = SIZE_MAX;  // which hand-over gets `handOverAnswer`
  int handOverAnswer = -EIO;       // 1: one fewer than queued
  std::function<void(int fd, uint64_t& slot, int& result)> change;
  int setUp(int answer) override { return setUpAnswer != 0 ? setUpAnswer : answer; }
  int handedOver(size_t queued, int answer) override {
    if (handOvers++ != failHandOver) return answer;
    return handOverAnswer == 1 ? int(queued) - 1 : handOverAnswer;
  }
  void completed(int fd, uint64_t& slot, int& result) override {
    if (change) change(fd, slot, result);
  }
};

bool ringUsable() {
  bool usable = false;
  onItsOwnThread([&] { usable = SyncRing::ofThisThread() != nullptr; });
  return usable;
}

// Each way the kernel's answers can go wrong: the results the callers get, or none
// (they sync those descriptors another way), and whether the thread's ring is still
// used afterwards.
TEST(SyncTogether, AnswersThatGoWrongAreNeverTakenForASync) {
  if (!ringUsable()) GTEST_SKIP() << "io_uring is not available here";
  TempDir dir;
  const int file = ::open(dir.file("a").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // 1,500 descriptors: more than the ring holds, so some are added after a hand-over.
  std::vector<int> descriptors(1500, file);
  descriptors[700] = pipe[0];
  struct Row {
    const char* what;
    std::function<void(Answers&)> arrange;
    bool results;  // else none: the caller syncs them another way
    bool ringKept;
    bool oneEio = false;  // one of the file's results is EIO
    bool again = false;   // every result is EINTR: to be made again
  };
  const auto plain = [](size_t i) { return i == 700 ? EINVAL : 0; };
  const Row rows[] = {
      {"the kernel's answers", [](Answers&) {}, true, true},
      {"no ring (io_uring_disabled)", [](Answers& a) { a.setUpAnswer = -EPERM; }, false, false},
      {"the first hand-over fails", [](Answers& a) { a.failHandOver = 0; }, false, false},
      {"a later hand-over fails", [](Answers& a) { a.failHandOver = 1; }, false, false},
      {"a hand-over takes only part",
       [](Answers& a) {
         a.failHandOver = 0;
         a.handOverAnswer = 1;
       },
       false, false},
      {"the ring is gone (EBADF)",
       [](Answers& a) {
         a.failHandOver = 1;
         a.handOverAnswer = -EBADF;
       },
       false, false},
      {"one completion fails with EIO",
       [&](Answers& a) {
         size_t n = 0;
         a.change = [n, file](int fd, uint64_t&, int& result) mutable {
           if (fd == file && n++ == 900) result = -EIO;
         };
       },
       true, true, true},
      {"results no fdatasync gives, and cancelled calls, are to be made again",
       [&](Answers& a) {
         a.change = [&](int fd, uint64_t&, int& result) {
           if (fd == pipe[0]) result = 4096;
           if (fd == file) result = -ECANCELED;
         };
       },
       true, true, false, true},
      {"a completion names no call in flight",
       [](Answers& a) {
         size_t n = 0;
         a.change = [n](int, uint64_t& slot, int&) mutable {
           if (n++ == 300) slot = 1u << 20;
         };
       },
       false, false},
      {"a completion comes twice",
       [](Answers& a) {
         uint64_t first = 0;
         size_t n = 0;
         a.change = [first, n](int, uint64_t& slot, int&) mutable {
           if (n == 0) first = slot;
           if (n++ == 1) slot = first;
         };
       },
       false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    onItsOwnThread([&] {
      Answers answers;
      row.arrange(answers);
      answerRingWith(&answers);
      const auto results = fdatasyncTogether(descriptors);
      if (row.results) {
        ASSERT_TRUE(results);
        ASSERT_EQ(results->size(), descriptors.size());
        size_t failed = 0;
        for (size_t i = 0; i < descriptors.size(); ++i) {
          const int r = (*results)[i];
          if (row.oneEio && i != 700 && r == EIO) {
            ++failed;  // the one whose completion failed, whichever it is
          } else {
            EXPECT_EQ(r, row.again ? EINTR : plain(i)) << i;
          }
        }
        EXPECT_EQ(failed, row.oneEio ? 1u : 0u);
      } else {
        EXPECT_FALSE(results);
      }
      answerRingWith(nullptr);
      EXPECT_EQ(SyncRing::ofThisThread() != nullptr, row.ringKept);
      if (row.ringKept) {
        EXPECT_EQ(fdatasyncTogether(std::vector<int>{file}), std::vector<int>{0});
      }
    });
  }
  ::close(pipe[0]);
  ::close(pipe[1]);
  ::close(file);
}

// A setup that fails for want of descriptors or memory is tried again on the next use;
// one the kernel refuses is not.
TEST(SyncTogether, ASetupShortOfDescriptorsIsTriedAgain) {
  if (!ringUsable()) GTEST_SKIP() << "io_uring is not available here";
  for (const int error : {EMFILE, ENOMEM, ENOSYS}) {
    SCOPED_TRACE(error);
    onItsOwnThread([&] {
      Answers answers;
      answers.setUpAnswer = -error;
      answerRingWith(&answers);
      EXPECT_EQ(SyncRing::ofThisThread(), nullptr);
      answerRingWith(nullptr);
      EXPECT_EQ(SyncRing::ofThisThread() != nullptr, error != ENOSYS);
    });
  }
}

// The descriptors of this process that are io_uring instances.
std::vector<int> ringDescriptors() {
  std::vector<int> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
        std::string(target) == "anon_inode:[io_uring]") {
      out.push_back(std::atoi(entry->d_name));
    }
  }
  ::closedir(dir);
  return out;
}

// A program closes every descriptor it did not open itself (as daemons do), taking the
// ring's, and the number is reused for one of its files: the ring's next use fails,
// the caller syncs another way, and giving the ring up leaves that file open.
TEST(SyncTogether, ARingClosedBehindItsBackClosesNothingOfOthers) {
  if (!ringUsable()) GTEST_SKIP() << "io_uring is not available here";
  TempDir dir;
  const int file = ::open(dir.file("a").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  for (const bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "number reused" : "number free");
    onItsOwnThread([&] {
      const std::vector<int> before = ringDescriptors();
      ASSERT_EQ(fdatasyncTogether(std::vector<int>{file, file}), (std::vector<int>{0, 0}));
      std::vector<int> mine;
      for (int fd : ringDescriptors()) {
        if (std::find(before.begin(), before.end(), fd) == before.end()) mine.push_back(fd);
      }
      ASSERT_EQ(mine.size(), 1u);
      const int ringFd = mine[0];
      ASSERT_EQ(::close(ringFd), 0);
      if (reused) {
        ASSERT_EQ(::dup2(file, ringFd), ringFd);
      }
      EXPECT_FALSE(fdatasyncTogether(std::vector<int>{file, file}));
      EXPECT_EQ(SyncRing::ofThisThread(), nullptr);
      if (reused) {
        struct stat theirs {
        }, ours{};
        ASSERT_EQ(::fstat(ringFd, &theirs), 0) << "the reused number was closed";
        ASSERT_EQ(::fstat(file, &ours), 0);
        EXPECT_EQ(theirs.st_ino, ours.st_ino);
        ::close(ringFd);
      }
    });
  }
  ::close(file);
}

// A forked child shares its parent's ring memory: it never submits into it (its
// barriers are made another way), and the parent's ring goes on.
TEST(SyncTogether, AForkedChildLeavesItsParentsRingAlone) {
  TempDir dir;
  const int file = ::open(dir.file("a").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  if (!fdatasyncTogether(std::vector<int>{file})) GTEST_SKIP() << "io_uring is not available here";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool untouched =
        SyncRing::ofThisThread() == nullptr && !fdatasyncTogether(std::vector<int>{file});
    ::_exit(untouched ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fdatasyncTogether(std::vector<int>{file, file}), (std::vector<int>{0, 0}));
  ::close(file);
}

}  // namespace
}  // namespace quorvane::container
