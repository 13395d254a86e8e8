// Putting a new moov into the file without moving media, so that at every moment the
// first moov is the complete old one or the complete new one.
#ifndef QUORVANE_CONTAINER_COMMIT_H
#define QUORVANE_CONTAINER_COMMIT_H

#include <memory>
#include <vector>

#include "container/file_io.h"
#include "container/file_layout.h"
#include "quorvane/reason.h"

namespace quorvane::container {

enum class CommitResult {
  Written,     // the new moov is the file's moov, durably
  NotDurable,  // the new moov is the file's moov, but a later step failed
  Refused,     // nothing written: the layout allows no safe commit
  Failed,      // a step before the commit point failed: undone, the file as it was; or
               // (MP4_REASON_CHANGED) another program changed the file meanwhile
};

// `layout` is the file's top-level layout as MP4Modify walked it (whole), `oldMoov`
// the first moov's bytes as then read (a size-0 header given its size), `moov` the
// new moov box. Takes a padding slot that fits, else appends at the end of the file;
// refuses when neither is safe. Every result but Written leaves its reason on the
// thread.
//
// `before`, when given, is a box (an mdat of new samples) placed right before the new
// moov, in the same slot or append; the moov's 64-bit values at `before->offsetsAt`
// hold offsets relative to that box's start and get its place in the file added.
//
// `before->retired` lists top-level boxes (by offset) that the new moov no longer points
// into (the mdat of an old chapter track's samples): they are typed free together with
// the old moov, their bytes left as they are (the old moov reads them by offset until
// it is retired). `before->box` may then be null: no box goes before the moov.
//
// `before->retiredAfter` lists top-level boxes (by offset) that readers find by walking
// the file and that the new moov supersedes (an XMP packet at the top level, which a
// packet in the new moov outranks): typed free only once the new moov is durably the
// first, in a last step with its own barrier, each if its header is still the one the
// layout gives.
struct BoxBefore {
  const Bytes* box = nullptr;
  std::vector<size_t> offsetsAt;
  std::vector<uint64_t> retired;
  std::vector<uint64_t> retiredAfter;
};
CommitResult commitMoov(FileIO& io, const FileLayout& layout, const Bytes& oldMoov,
                        const Bytes& moov, bool barriers, const BoxBefore* before = nullptr);

// The same commit as its steps, each followed by a barrier where the order needs one,
// so that the commits of many files can run side by side, their barriers in flight
// together:
//
//   CommitPlan plan(...);
//   while (!plan.done())
//     if (plan.step()) plan.afterBarrier(barrierFailure(io));
//
// The arguments must outlive the plan but for `before`, which the plan copies into the
// block it writes. Each call runs on the calling thread and may change its reason; the
// commit's own reason is kept by the plan.
class CommitPlan {
 public:
  CommitPlan(FileIO& io, const FileLayout& layout, const Bytes& oldMoov, const Bytes& moov,
             bool barriers, const BoxBefore* before = nullptr);
  ~CommitPlan();
  CommitPlan(CommitPlan&&) noexcept;
  CommitPlan& operator=(CommitPlan&&) noexcept;

  bool done() const;
  // Runs the next step (the check before the commit point is part of the step that
  // holds it). True when the file's barrier must come before the next step.
  bool step();
  // After step() gave true: the barrier's failure, or MP4_REASON_NONE.
  void afterBarrier(MP4Reason failure);
  FileIO& io() const;
  // Ends a plan cut short between its steps (its caller ran out of memory) as a step
  // failing for `why` would: undone before the commit point, not durable after it.
  void abandon(MP4Reason why);

  // Once done.
  CommitResult result() const;
  MP4Reason reason() const;  // MP4_REASON_NONE when Written

 private:
  class Steps;
  std::unique_ptr<Steps> steps_;  // none when the arguments allow no commit
  MP4Reason failure_ = MP4_REASON_NONE;
};

// Runs the file's barrier: MP4_REASON_NONE, or the reason it failed with.
MP4Reason barrierFailure(FileIO& io);

}  // namespace quorvane::container

#endif
