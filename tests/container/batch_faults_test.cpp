// A batch of saves whose barriers go wrong on the way: the kernel's ring failing in
// each way it can, threads that cannot be started, a barrier that fails. Every file is
// saved whole with every barrier of its commit, or fails with its reason and is as it
// was (or, past its commit point, holds the new moov); none is saved whose barrier did
// not complete.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "container/box_builder.h"
#include "container/close_files.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "container/reason.h"
#include "container/sync_together.h"
#include "container/tag_name.h"

using namespace boxes;
using quorvane::container::SharedBarrier;

// Thread starts fail while gThreadStartsLeft is 0 (negative: none fail), as they do
// when the process may have no more threads.
namespace {
std::atomic<int> gThreadStartsLeft{-1};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  for (int left = gThreadStartsLeft.load(); left >= 0;) {
    if (left == 0) return EAGAIN;
    if (gThreadStartsLeft.compare_exchange_weak(left, left - 1)) break;
  }
  return real(thread, attr, start, arg);
}

namespace {

// What a file went through: its writes, truncations and the barriers that completed.
struct Op {
  char kind;  // 'w', 't', 'b'
  uint64_t at = 0;
  Bytes bytes;
  bool operator==(const Op&) const = default;
};
using Log = std::vector<Op>;

// Two barriers with nothing between order what one orders: a barrier made again after
// the ring was given up is not a step of its own.
Log withoutRepeats(const Log& log) {
  Log out;
  for (const Op& op : log) {
    if (op.kind == 'b' && !out.empty() && out.back().kind == 'b') continue;
    out.push_back(op);
  }
  return out;
}

// A file in memory whose barrier is the fdatasync of a descriptor of its own, as a real
// file's is. A barrier made on a thread is logged as it returns; one made in the ring
// is logged by the ring's answers, when its completion says it was made.
struct LoggedFile : MemoryFile {
  LoggedFile(Bytes* bytes, Log* log, int fd, int failBarrier = -1)
      : MemoryFile(bytes), log(log), fd(fd), failBarrier(failBarrier) {}
  Log* log;
  int fd;
  int failBarrier;  // the barrier (counted from 0) that fails on a thread
  int barriers = 0;
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    log->push_back({'w', offset, Bytes(p, p + n)});
    return MemoryFile::write(offset, buffer, n);
  }
  bool truncate(uint64_t size) override {
    log->push_back({'t', size, {}});
    return MemoryFile::truncate(size);
  }
  bool barrier() override {
    if (barriers++ == failBarrier) return quorvane::container::fail(MP4_REASON_IO_ERROR);
    log->push_back({'b', 0, {}});
    return true;
  }
  int barrierDescriptor() override { return fd; }
};

// Files whose new title fits where the old moov is (padding after it), and files whose
// new moov must be appended: commits of two and of three barriers.
Bytes fixture(size_t i) {
  const Bytes moovBox = moov(
      {mvhd(), trak({40}), udta({meta(ilst({textItem("\xa9nam", "Old " + std::to_string(i))}))})});
  return i % 2 == 0 ? cat({ftyp(), moovBox, freeBox(600), mdat(300)})
                    : cat({ftyp(), moovBox, mdat(300)});
}

void retitle(MP4FileHandle h, size_t i) {
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  MP4TagsSetName(tags, ("New title of file " + std::to_string(i)).c_str());
  MP4TagsStore(tags, h);
  MP4TagsFree(tags);
}

Bytes firstMoov(const Bytes& file) {
  for (const TopBox& b : topLevelBoxes(file)) {
    if (b.type == "moov" && b.whole) {
      return Bytes(file.begin() + ptrdiff_t(b.offset), file.begin() + ptrdiff_t(b.offset + b.size));
    }
  }
  return {};
}

// Each fixture's commit made alone, one barrier at a time.
struct Alone {
  Bytes after;
  Log log;
};
Alone alone(size_t i) {
  Alone a{fixture(i), {}};
  MP4FileHandle h =
      quorvane::container::modifyThrough(std::make_unique<LoggedFile>(&a.after, &a.log, -1), 0);
  EXPECT_NE(h, MP4_INVALID_FILE_HANDLE);
  retitle(h, i);
  EXPECT_TRUE(MP4Close(h, 0));
  return a;
}

// The ring's answers with one fault put in: logs each barrier the kernel says it made
// (result 0) in the log of the file whose descriptor it was.
struct FaultyAnswers : quorvane::container::RingAnswers {
  std::map<int, Log*> logs;  // by descriptor
  std::map<int, int> barriersOf;
  int setUpAnswer = 0;
  size_t handOvers = 0;
  size_t failHandOver = SIZE_MAX;
  int handOverAnswer = -EIO;  // 1: one fewer than queued
  size_t completions = 0;
  size_t badSlotAt = SIZE_MAX;                 // the completion that names no call in flight
  std::map<std::pair<int, int>, int> results;  // (descriptor, its barrier) to result
  bool fired = false;

  int setUp(int answer) override {
    fired = fired || setUpAnswer != 0;
    return setUpAnswer != 0 ? setUpAnswer : answer;
  }
  int handedOver(size_t queued, int answer) override {
    if (queued == 0 || handOvers++ != failHandOver) return answer;
    fired = true;
    return handOverAnswer == 1 ? int(queued) - 1 : handOverAnswer;
  }
  void completed(int fd, uint64_t& slot, int& result) override {
    if (completions++ == badSlotAt) {
      fired = true;
      slot = 1u << 20;
      return;
    }
    const int barrier = barriersOf[fd]++;
    if (const auto r = results.find({fd, barrier}); r != results.end()) {
      fired = true;
      result = r->second;
    }
    if (result == 0 && logs.count(fd)) logs[fd]->push_back({'b', 0, {}});
  }
};

struct Outcome {
  std::vector<Bytes> files;
  std::vector<Log> logs;
  std::vector<bool> ok;
  std::vector<MP4Reason> reasons;
  bool fired = false;  // the fault was put in
};

using Arrange = std::function<void(FaultyAnswers&, const std::vector<int>& descriptors)>;

// `count` files retitled and closed together `how`, on a thread of their own (a ring of
// their own), the ring answering as `arrange` sets up; `threadStarts` threads may be
// started from then on (negative: any number). File `failing` has its `failBarrier`-th
// barrier fail when made on a thread.
Outcome closeTogether(size_t count, SharedBarrier how, const Arrange& arrange,
                      int threadStarts = -1, size_t failing = SIZE_MAX, int failBarrier = -1) {
  Outcome out;
  out.logs.resize(count);
  for (size_t i = 0; i < count; ++i) out.files.push_back(fixture(i));
  std::FILE* backing = std::tmpfile();
  EXPECT_NE(backing, nullptr);
  FaultyAnswers answers;
  std::vector<int> fds;
  for (size_t i = 0; i < count; ++i) {
    fds.push_back(::dup(fileno(backing)));
    answers.logs[fds.back()] = &out.logs[i];
  }
  arrange(answers, fds);
  std::thread([&] {
    quorvane::container::answerRingWith(&answers);
    std::vector<MP4FileHandle> handles;
    for (size_t i = 0; i < count; ++i) {
      handles.push_back(quorvane::container::modifyThrough(
          std::make_unique<LoggedFile>(&out.files[i], &out.logs[i], fds[i],
                                       i == failing ? failBarrier : -1),
          0));
      ASSERT_NE(handles.back(), MP4_INVALID_FILE_HANDLE);
      retitle(handles.back(), i);
    }
    std::unique_ptr<bool[]> ok(new bool[count]);
    out.reasons.resize(count);
    gThreadStartsLeft = threadStarts;
    quorvane::container::closeFiles(handles.data(), count, 0, ok.get(), out.reasons.data(), how);
    gThreadStartsLeft = -1;
    out.ok.assign(ok.get(), ok.get() + count);
    quorvane::container::answerRingWith(nullptr);
  }).join();
  out.fired = answers.fired;
  for (int fd : fds) ::close(fd);
  std::fclose(backing);
  return out;
}

// File i saved whole, every barrier of its commit made before the writes after it.
void expectSaved(const Outcome& out, const std::vector<Alone>& want, size_t i) {
  SCOPED_TRACE("file " + std::to_string(i));
  EXPECT_TRUE(out.ok[i]);
  EXPECT_EQ(out.reasons[i], MP4_REASON_NONE) << MP4ReasonText(out.reasons[i]);
  EXPECT_EQ(out.files[i], want[i].after);
  EXPECT_EQ(withoutRepeats(out.logs[i]), want[i].log);
}

// File i failed: as it was, or past its commit point the new moov with NOT_DURABLE.
void expectFailed(const Outcome& out, const std::vector<Alone>& want, size_t i) {
  SCOPED_TRACE("file " + std::to_string(i));
  EXPECT_FALSE(out.ok[i]);
  if (out.reasons[i] == MP4_REASON_NOT_DURABLE) {
    EXPECT_EQ(firstMoov(out.files[i]), firstMoov(want[i].after));
  } else {
    EXPECT_EQ(out.reasons[i], MP4_REASON_IO_ERROR) << MP4ReasonText(out.reasons[i]);
    EXPECT_EQ(out.files[i], fixture(i));
  }
}

constexpr size_t kFiles = 40;

std::vector<Alone> aloneCommits() {
  std::vector<Alone> out;
  for (size_t i = 0; i < kFiles; ++i) out.push_back(alone(i));
  return out;
}

bool ringUsable() {
  bool usable = false;
  std::thread([&] { usable = quorvane::container::SyncRing::ofThisThread() != nullptr; }).join();
  return usable;
}

}  // namespace

// The ring failing in each way it can, at its first use and part-way through the batch
// (files done, others in flight, others not started; in lockstep, a later round): the
// batch goes on on threads,
// each file in flight has its barrier made again, and every file is saved whole. A
// completion that fails fails its file alone; one whose result no fdatasync gives is
// made again.
TEST(BatchFaults, TheRingFailingLeavesEveryFileSavedOrFailedWithItsReason) {
  if (!ringUsable()) GTEST_SKIP() << "io_uring is not available here";
  const std::vector<Alone> want = aloneCommits();
  struct Row {
    const char* what;
    Arrange arrange;
    std::vector<size_t> failed;  // the files that fail
  };
  const Row rows[] = {
      {"the kernel's answers", [](FaultyAnswers&, const std::vector<int>&) {}, {}},
      {"no ring", [](FaultyAnswers& a, const std::vector<int>&) { a.setUpAnswer = -ENOSYS; }, {}},
      {"the first hand-over fails",
       [](FaultyAnswers& a, const std::vector<int>&) { a.failHandOver = 0; },
       {}},
      {"a hand-over part-way fails",
       [](FaultyAnswers& a, const std::vector<int>&) { a.failHandOver = 2; },
       {}},
      {"a hand-over takes only part",
       [](FaultyAnswers& a, const std::vector<int>&) {
         a.failHandOver = 1;
         a.handOverAnswer = 1;
       },
       {}},
      {"the ring is lost between rounds",
       [](FaultyAnswers& a, const std::vector<int>&) {
         a.failHandOver = 2;
         a.handOverAnswer = -EBADF;
       },
       {}},
      {"a completion names no call in flight",
       [](FaultyAnswers& a, const std::vector<int>&) { a.badSlotAt = 20; },
       {}},
      {"one file's first barrier and another's second fail (EIO)",
       [](FaultyAnswers& a, const std::vector<int>& fd) {
         a.results[{fd[5], 0}] = -EIO;
         a.results[{fd[6], 1}] = -EIO;
       },
       {5, 6}},
      {"results no fdatasync gives, interrupted and cancelled ones",
       [](FaultyAnswers& a, const std::vector<int>& fd) {
         for (int b = 0; b < 3; ++b) {
           a.results[{fd[7], b}] = 1;
           a.results[{fd[8], b}] = -EINTR;
           a.results[{fd[9], b}] = -ECANCELED;
         }
       },
       {}},
  };
  for (SharedBarrier how : {SharedBarrier::EachFile, SharedBarrier::FileSystem}) {
    SCOPED_TRACE(how == SharedBarrier::EachFile ? "each file on its own" : "in lockstep");
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const Outcome out = closeTogether(kFiles, how, row.arrange);
      ASSERT_EQ(out.ok.size(), kFiles);
      if (std::string(row.what) != "the kernel's answers") {
        EXPECT_TRUE(out.fired) << "the fault was never put in";
      }
      for (size_t i = 0; i < kFiles; ++i) {
        if (std::find(row.failed.begin(), row.failed.end(), i) != row.failed.end()) {
          expectFailed(out, want, i);
        } else {
          expectSaved(out, want, i);
        }
      }
    }
  }
}

// Threads that cannot be started: the commits run on those there are, or all on the
// calling thread, each file saved whole; a barrier that fails on a worker fails its
// file alone. The same for a lockstep round's barriers.
TEST(BatchFaults, ThreadsThatCannotStartLeaveTheBatchToThoseThereAre) {
  const std::vector<Alone> want = aloneCommits();
  for (const int starts : {-1, 0, 3}) {
    SCOPED_TRACE("threads that start: " + std::to_string(starts));
    for (SharedBarrier how : {SharedBarrier::OnThreads, SharedBarrier::FileSystem}) {
      SCOPED_TRACE(how == SharedBarrier::OnThreads ? "on threads" : "in lockstep");
      const Outcome out = closeTogether(
          kFiles, how, [](FaultyAnswers& a, const std::vector<int>&) { a.setUpAnswer = -ENOSYS; },
          starts, 11, 0);
      ASSERT_EQ(out.ok.size(), kFiles);
      for (size_t i = 0; i < kFiles; ++i) {
        if (i == 11) {
          expectFailed(out, want, i);
        } else {
          expectSaved(out, want, i);
        }
      }
    }
  }
}
