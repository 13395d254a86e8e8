#include "container/close_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "container/chapters.h"
#include "container/commit.h"
#include "container/guarded.h"
#include "container/mp4_file.h"
#include "container/reason.h"
#include "container/sync_together.h"
#include "container/user_data.h"

namespace quorvane::container {
namespace {

// Threads that run commits at once where barriers cannot go through the ring. The
// journal commits the waiting files of one file system together: 64 waiters made a
// round of 1,000 barriers about a fifth faster than 16 did (bench/batch_bench.cpp),
// 128 no faster.
constexpr size_t kBarrierThreads = 64;

// Files started between two hand-overs to the kernel: their first barriers go out
// while later files are serialised.
constexpr size_t kStartsPerHandOver = 16;

// With nothing else to do, the ring's thread waits for this fraction of the barriers in
// flight before it runs the next steps of their files: fewer wake-ups, while the rest
// keep the disk busy.
constexpr size_t kWaitFraction = 8;

// `each(k)` for every k below `count`, on up to kBarrierThreads threads, this one among
// them (alone for one); when no more threads can be started, those there share the rest.
template <typename Each>
void onThreads(size_t count, Each&& each) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < count;) each(k);
  };
  std::vector<std::jthread> pool;
  const size_t threads = std::min(count, kBarrierThreads);
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (...) {
    // No more threads: those there and this one share the work.
  }
  work();
}

// The barriers of files[i] for every i in `which`, each on a thread of up to
// kBarrierThreads. A failing barrier's reason is left on the thread that ran it, so it
// is read there.
void barriersOnThreads(const std::vector<FileIO*>& files, const std::vector<size_t>& which,
                       std::vector<MP4Reason>& out) {
  onThreads(which.size(), [&](size_t k) { out[which[k]] = barrierFailure(*files[which[k]]); });
}

// The barriers of files[i] for every i in `which`: those of files on descriptors
// submitted to the kernel together, the others (and all where io_uring cannot be used)
// on threads.
void eachBarrier(const std::vector<FileIO*>& files, const std::vector<size_t>& which,
                 std::vector<MP4Reason>& out) {
  std::vector<size_t> together;
  std::vector<int> descriptors;
  std::vector<size_t> rest;
  for (size_t i : which) {
    const int fd = which.size() > 1 ? files[i]->barrierDescriptor() : -1;
    if (fd >= 0) {
      together.push_back(i);
      descriptors.push_back(fd);
    } else {
      rest.push_back(i);
    }
  }
  if (!together.empty()) {
    if (const auto results = fdatasyncTogether(descriptors)) {
      for (size_t k = 0; k < together.size(); ++k) {
        // One not run to its end is made again by the file itself.
        const int error = (*results)[k];
        out[together[k]] = error == 0       ? MP4_REASON_NONE
                           : error == EINTR ? barrierFailure(*files[together[k]])
                                            : reasonFromErrno(error);
      }
    } else {
      rest.insert(rest.end(), together.begin(), together.end());
    }
  }
  if (!rest.empty()) barriersOnThreads(files, rest, out);
}

// One handle on its way to closed. `moov` is what the plan writes: the entry must not
// move once the plan exists.
struct Closing {
  std::unique_ptr<MP4FileOpaque> file;
  Bytes moov;
  std::optional<CommitPlan> plan;
  bool ok = true;
  MP4Reason reason = MP4_REASON_NONE;
  bool prepared = false;
  bool waiting = false;  // for its plan's barrier
  bool inRing = false;   // that barrier in flight in the ring

  void failWith(MP4Reason why) {
    ok = false;
    reason = why == MP4_REASON_NONE ? MP4_REASON_IO_ERROR : why;
  }
};

// Everything before the first write: nothing to commit, a refusal, or the plan.
void prepare(Closing& c, uint32_t flags) {
  c.prepared = true;
  MP4FileOpaque& file = *c.file;
  if (!file.writable || (flags & MP4_CLOSE_DISCARD) != 0) return;
  // Nothing changed: there is nothing to serialise, compare or write.
  const bool quickTime = file.quickTime && anyChanged(*file.quickTime);
  const bool xmp = file.xmp && file.xmp->changed;
  if (!file.newChapters && file.userDataEdits.empty() && untouched(file.tree) && !quickTime && !xmp)
    return;
  const bool ready = guarded(false, [&] {
    // Items added beside ones the parser's bound hid could duplicate them.
    if (addsPastBound(itemsOf(file.tree))) return fail(MP4_REASON_TOO_LARGE);
    c.moov = serializeMoov(file.tree);
    if (quickTime) {
      auto moov = withQuickTime(c.moov, *file.quickTime);
      if (!moov) return fail(MP4_REASON_MALFORMED);
      c.moov = std::move(*moov);
    }
    if (!file.userDataEdits.empty()) {
      auto withUserData = moovWithUserData(c.moov, file.userDataEdits);
      if (!withUserData) return fail(MP4_REASON_MALFORMED);
      c.moov = std::move(*withUserData);
    }
    if (xmp) {
      auto moov = withXmp(c.moov, *file.xmp);
      if (!moov) return fail(MP4_REASON_MALFORMED);
      c.moov = std::move(*moov);
    }
    // New chapters: the moov with their track, and its samples in a box before it.
    std::optional<ChapterWrite> chapters;
    if (file.newChapters) {
      setReason(MP4_REASON_NONE);
      chapters = writeChapters(c.moov, *file.newChapters);
      if (!chapters) {
        return fail(MP4GetLastReason() == MP4_REASON_TOO_LARGE ? MP4_REASON_TOO_LARGE
                                                               : MP4_REASON_MALFORMED);
      }
      c.moov = std::move(chapters->moov);
    }
    const bool withSamples = chapters && !chapters->mdat.empty();
    if (c.moov == *file.tree.source && !withSamples) return true;
    // The old chapter track's samples, which nothing points into once it is gone.
    const std::vector<uint64_t> retired = file.newChapters
                                              ? chapterBoxesToRetire(*file.tree.source, file.layout)
                                              : std::vector<uint64_t>{};
    // Larger than MP4Modify would load again: refuse rather than write a file we
    // could not edit afterwards.
    if (c.moov.size() > kMaxMoovBytes) return fail(MP4_REASON_TOO_LARGE);
    const bool barriers = (file.flags & MP4_MODIFY_NO_BARRIERS) == 0;
    BoxBefore before;
    if (withSamples) before = {&chapters->mdat, chapters->offsetsAt, {}, {}};
    before.retired = retired;
    // A top-level XMP packet that the new moov's outranks: made free after the commit.
    if (xmp) before.retiredAfter = xmpBoxesToRetire(*file.xmp);
    const bool anyBefore = withSamples || !retired.empty() || !before.retiredAfter.empty();
    c.plan.emplace(*file.io, file.layout, *file.tree.source, c.moov, barriers,
                   anyBefore ? &before : nullptr);
    return true;
  });
  if (!ready) c.failWith(MP4GetLastReason());
}

// Runs every plan to its end, one step of each file per round, the barriers of a
// round shared.
void commitInLockstep(std::vector<Closing>& closings, SharedBarrier how) {
  for (;;) {
    std::vector<Closing*> waiting;
    bool running = false;
    for (Closing& c : closings) {
      if (!c.plan || c.plan->done()) continue;
      running = true;
      if (c.plan->step()) waiting.push_back(&c);
    }
    if (!running) return;
    if (waiting.empty()) continue;
    std::vector<FileIO*> files;
    for (Closing* c : waiting) files.push_back(&c->plan->io());
    const std::vector<MP4Reason> failures = barrierRound(files, how);
    for (size_t k = 0; k < waiting.size(); ++k) waiting[k]->plan->afterBarrier(failures[k]);
  }
}

// Runs a plan on from where it stands, after its barrier when `barrier` is given,
// until it waits for its next barrier (true) or is done. Memory running out between
// steps ends it as a step failing for that reason would.
bool advance(CommitPlan& plan, const MP4Reason* barrier) {
  const bool waits = guarded(false, [&] {
    if (barrier) plan.afterBarrier(*barrier);
    while (!plan.done()) {
      if (plan.step()) return true;
    }
    return false;
  });
  if (!waits && !plan.done()) {
    const MP4Reason why = MP4GetLastReason();
    guarded(false, [&] { return plan.abandon(why), true; });
  }
  return waits;
}

// Prepared and run to its first barrier.
void start(Closing& c, uint32_t flags) {
  prepare(c, flags);
  if (c.plan) c.waiting = advance(*c.plan, nullptr);
}

// The rest of one file's commit on the calling thread, each barrier its own fdatasync.
void finishHere(Closing& c, uint32_t flags) {
  if (!c.prepared) start(c, flags);
  while (c.waiting) {
    const MP4Reason failure = barrierFailure(c.plan->io());
    c.waiting = advance(*c.plan, &failure);
  }
}

// Each file's commit to its end on one of up to kBarrierThreads threads.
void finishOnThreads(const std::vector<Closing*>& files, uint32_t flags) {
  onThreads(files.size(), [&](size_t k) { finishHere(*files[k], flags); });
}

// The commits of `files` on the calling thread, each file's barriers submitted to the
// ring as it reaches them and its next step run as soon as its own barrier completed:
// no file waits for another's barriers, and later files are serialised while earlier
// files' barriers are in flight. Gives the files to be finished another way: those
// whose barrier is no descriptor's, and, when the ring fails, every file not done
// (those in flight then have their barrier made again, which does no harm).
std::vector<Closing*> commitThroughRing(SyncRing& ring, const std::vector<Closing*>& files,
                                        uint32_t flags) {
  std::vector<Closing*> elsewhere;
  auto submit = [&](size_t k) {
    Closing& c = *files[k];
    if (!c.waiting) return;
    const int fd = c.plan->io().barrierDescriptor();
    if (fd < 0) {
      elsewhere.push_back(&c);
      return;
    }
    if (ring.add(fd, k)) {
      c.inRing = true;
    } else {
      elsewhere.push_back(&c);
    }
  };
  // Leaving early (memory ran out), what is in flight is waited for: its completions
  // must not reach the next batch of this thread.
  struct Drained {
    SyncRing& ring;
    ~Drained() { ring.drain(); }
  } drained{ring};
  std::vector<SyncDone> done;
  done.reserve(ring.room() + ring.inFlight());  // collect never allocates
  size_t next = 0;
  while (next < files.size() || ring.inFlight() > 0) {
    for (size_t n = 0; n < kStartsPerHandOver && next < files.size() && ring.room() > 0; ++n) {
      start(*files[next], flags);
      submit(next++);
    }
    done.clear();
    // With files left to start, only what has completed; else some of those in flight.
    const bool waits = next == files.size() || ring.room() == 0;
    if (!ring.collect(done, waits ? std::max<size_t>(1, ring.inFlight() / kWaitFraction) : 0)) {
      for (Closing* c : files) {
        if (c->inRing) elsewhere.push_back(c);
      }
      elsewhere.insert(elsewhere.end(), files.begin() + ptrdiff_t(next), files.end());
      return elsewhere;
    }
    for (const SyncDone& d : done) {
      Closing& c = *files[d.tag];
      c.inRing = false;
      // One the kernel's worker ended as interrupted is made again the plain way.
      const MP4Reason failure = d.error == 0       ? MP4_REASON_NONE
                                : d.error == EINTR ? barrierFailure(c.plan->io())
                                                   : reasonFromErrno(d.error);
      c.waiting = advance(*c.plan, &failure);
      submit(d.tag);
    }
  }
  return elsewhere;
}

// Every file's commit on its own: through the ring where it can be used, else on
// threads. A file's order is its own plan's; no file waits for another.
void commitEachOnItsOwn(std::vector<Closing>& closings, uint32_t flags, SharedBarrier how) {
  std::vector<Closing*> files;
  for (Closing& c : closings) {
    if (c.file) files.push_back(&c);
  }
  SyncRing* ring =
      how == SharedBarrier::EachFile && files.size() > 1 ? SyncRing::ofThisThread() : nullptr;
  finishOnThreads(ring ? commitThroughRing(*ring, files, flags) : files, flags);
}

}  // namespace

std::vector<MP4Reason> barrierRound(const std::vector<FileIO*>& files, SharedBarrier how) {
  std::vector<MP4Reason> out(files.size(), MP4_REASON_NONE);
  std::vector<size_t> each;
  std::map<uint64_t, std::vector<size_t>> byFileSystem;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto fs = how == SharedBarrier::FileSystem ? files[i]->fileSystem() : std::nullopt;
    if (fs) {
      byFileSystem[*fs].push_back(i);
    } else {
      each.push_back(i);
    }
  }
  for (const auto& [fs, group] : byFileSystem) {
    // A failed syncfs may be another file's error: each file's own barrier tells.
    if (group.size() == 1 || !files[group[0]]->syncFileSystem()) {
      each.insert(each.end(), group.begin(), group.end());
    }
  }
  if (!each.empty()) eachBarrier(files, each, out);
  return out;
}

namespace {

// When not even the closes' own state can be had: every handle (each once) is
// released without writing, each close failing for want of memory.
bool releaseWithout(MP4FileHandle* handles, size_t count, bool* results, MP4Reason* reasons) {
  for (size_t i = 0; i < count; ++i) {
    MP4FileHandle handle = std::exchange(handles[i], MP4_INVALID_FILE_HANDLE);
    bool first = handle != MP4_INVALID_FILE_HANDLE;
    for (size_t j = 0; first && j < i; ++j) first = handles[j] != handle;
    if (first) delete handle;
    if (results) results[i] = false;
    if (reasons) reasons[i] = handle ? MP4_REASON_NO_MEMORY : MP4_REASON_INVALID_ARGUMENT;
  }
  return fail(MP4_REASON_NO_MEMORY);
}

}  // namespace

bool closeFiles(MP4FileHandle* handles, size_t count, uint32_t flags, bool* results,
                MP4Reason* reasons, SharedBarrier how) {
  if (!handles && count > 0) return fail(MP4_REASON_INVALID_ARGUMENT);
  // Closes that all succeed leave the reason as it was.
  const MP4Reason before = MP4GetLastReason();
  // Everything allocated before any handle is taken, so that no handle is lost.
  std::vector<Closing> closings;
  std::vector<std::pair<MP4FileHandle, size_t>> byHandle;
  const bool ready = guarded(false, [&] {
    closings.resize(count);
    byHandle.reserve(count);
    return true;
  });
  if (!ready) return releaseWithout(handles, count, results, reasons);
  for (size_t i = 0; i < count; ++i) byHandle.emplace_back(handles[i], i);
  std::sort(byHandle.begin(), byHandle.end());
  for (size_t k = 0; k < count; ++k) {
    // Null, or a handle given twice (its first entry closes it): refused.
    const auto [handle, i] = byHandle[k];
    if (!handle || (k > 0 && byHandle[k - 1].first == handle)) {
      handles[i] = MP4_INVALID_FILE_HANDLE;
      closings[i].failWith(MP4_REASON_INVALID_ARGUMENT);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (!handles[i]) continue;
    closings[i].file.reset(std::exchange(handles[i], MP4_INVALID_FILE_HANDLE));
  }
  if (!guarded(false, [&] {
        if (how == SharedBarrier::FileSystem) {
          for (Closing& c : closings) {
            if (c.file) prepare(c, flags);
          }
          commitInLockstep(closings, how);
        } else {
          commitEachOnItsOwn(closings, flags, how);
        }
        return true;
      })) {
    // Out of memory between steps: each plan cut short is undone (or, past its commit
    // point, not durable).
    const MP4Reason why = MP4GetLastReason();
    for (Closing& c : closings) {
      if (c.plan && !c.plan->done()) guarded(false, [&] { return c.plan->abandon(why), true; });
    }
  }
  bool all = true;
  MP4Reason first = MP4_REASON_NONE;
  for (size_t i = 0; i < count; ++i) {
    Closing& c = closings[i];
    if (c.file && !c.prepared) c.failWith(MP4_REASON_NO_MEMORY);  // memory ran out first
    if (c.plan) {
      if (!c.plan->done())
        c.failWith(MP4GetLastReason());  // out of memory mid-way
      else if (c.plan->result() != CommitResult::Written)
        c.failWith(c.plan->reason());
    }
    c.plan.reset();
    c.file.reset();  // the lock goes with the handle
    if (results) results[i] = c.ok;
    if (reasons) reasons[i] = c.reason;
    if (!c.ok && all) first = c.reason;
    all = all && c.ok;
  }
  setReason(all ? before : first);
  return all;
}

}  // namespace quorvane::container

extern "C" {

bool MP4Close(MP4FileHandle hFile, uint32_t flags) {
  // A read handle, or one whose changes are dropped, has nothing to commit.
  if (hFile && (!hFile->writable || (flags & MP4_CLOSE_DISCARD) != 0)) {
    delete hFile;
    return true;
  }
  return quorvane::container::closeFiles(&hFile, 1, flags, nullptr, nullptr,
                                         quorvane::container::SharedBarrier::EachFile);
}

// Every file's fdatasync rather than syncfs: syncfs was a little faster on a quiet file
// system, but it also waits for every other program's unwritten data on it (1.3 s
// behind a 1 GiB copy, where fdatasync took 3 to 16 ms).
bool MP4CloseMany(MP4FileHandle* handles, size_t count, uint32_t flags, bool* results,
                  MP4Reason* reasons) {
  return quorvane::container::closeFiles(handles, count, flags, results, reasons,
                                         quorvane::container::SharedBarrier::EachFile);
}

}  // extern "C"
