// Putting a new moov into the file. The media never moves, and a crash at any moment
// leaves a file whose first moov is the complete old one or the complete new one, and
// in which no box typed moov is cut short, under this model: the writes between two
// barriers (fdatasync) reach the disk in any order and any subset, a write may land
// page by page (4 KiB) in any subset of its pages, a 512-byte sector lands whole.
//
// Every kind first writes the new block (the moov, with the box to go before it) where
// no reader looks, barrier; makes it the first moov with one write inside one sector
// (the commit point); and ends on a barrier, so that the save is durable when it
// returns. A block is hidden either typed but inside a padding box's payload (no reader
// walks a free box's payload), or typed free until a later step types it. The kinds,
// the cheapest first, as the commit picks them:
//
// Front: a padding box before the old moov holds the block at its end (2 barriers).
//   1. The block, typed, at the end of the box's payload. Barrier: the block must be
//      whole before anything shows it.
//   2. The box's size shrinks to end where the block begins: the commit point.
//      Barrier: the old moov may not go before the new one shows; durability.
//   3. The old moov's type becomes free. No barrier: either state reads the new moov
//      first, and the next commit's first barrier makes it durable.
//   The room left stays in front of the new moov, one box, for the next save.
// Room behind: padding (and dead moovs) follows the old moov directly (2 barriers, 3
// when no box of it holds the block).
//   1. Unless one box of the run holds the block: a free header over the run. Barrier:
//      the block's bytes go over the headers inside the run.
//   2. The block, typed, at the end of the farthest box that holds it. Barrier: as
//      front 1.
//   3. The old moov's header becomes a free one that reaches the block: the commit
//      point, which retires the old moov and shows the new one at once. Barrier:
//      durability.
//   The old moov and the room before the block become room in front for the next save.
// Slot: a free box before the old moov that the block fills exactly, or else a run of
// reusable boxes anywhere that holds it exactly or with 8 bytes or more to spare.
//   1. Unless the run is one free box already: a free header over the run. Barrier:
//      as room behind 1.
//   2. Dead moovs in front of the slot become free; the new moov's body, and a free
//      header for what is left of the run, go in under the free header. Barrier: the
//      body must be whole before its header types it.
//   Slot in front of the old moov (2 barriers, 3 with step 1):
//   3. The new moov's 8-byte header: the commit point, inside one sector. Barrier:
//      as front 2.
//   4. The old moov's type becomes free. No barrier: as front 3.
//   Slot after the old moov (3 barriers, 4 with step 1):
//   3. The new moov's header, hidden behind the old moov. Barrier: the old moov may
//      not go before the new one is typed.
//   4. The old moov's type becomes free: the commit point. Barrier: durability.
// Append behind padding: nothing but padding follows the old moov up to the end of the
// file (2 barriers; never in a fragmented file).
//   1. A free box at the end holding room (three times the block, zeros) and then the
//      block, typed. Barrier: as front 1. Cut short, the end of the file is
//      that free box cut short or zeros, behind the old moov.
//   2. As room behind 3: the old moov, the padding after it and the room become one
//      free box in front of the new moov, for the next saves.
// Append (3 barriers, 4 with step 1):
//   1. A last box that runs to the end of the file (size 0) gets its size. Barrier:
//      the box must not swallow what lands past it.
//   2. Dead moovs in front of the end become free; as for an append behind padding, a
//      free box at the end holds room and then the block, typed (behind an 8-byte free
//      box when its size field would cross a sector). Barrier: as front 1. (A cut-short
//      padding box at the end is cut off first.)
//   3. The free box shrinks to end where the block begins: a second moov, behind the
//      old one. Barrier: the old moov may not go before the new one shows.
//   4. The old moov's type becomes free: the commit point. Barrier: durability.
//   The room stays in front of the new moov for the next saves.
//
// Space freed by a commit is reused as late as the layout allows: front and room behind
// fill their box from its end, so the moov walks toward the start of the file, the old
// moovs behind it are the last space a later save takes, and an append's room comes
// before the old moov it swallowed. A reader that found an old moov and reads its items
// by offset later (mutagen does) meets its bytes as they were unless it spans several
// saves; no layout can promise more to a reader that takes no lock.
//
// Boxes the new moov supersedes but that a reader finds by walking the file (a packet
// at the top level that one in the new moov outranks) go last, in a step of their own
// after the commit point's barrier, each typed free, then a barrier (one more barrier
// in every kind): a crash before it leaves them beside the new moov, which outranks
// them.
//
// A box to go before the new moov (the mdat of a new chapter track's samples) goes with
// it as one block. Hidden in a padding box's payload, both are typed from the start. In
// a slot, the block is written under the free header like a moov's body and its first
// header (the box's) is the one written last.
//
// A commit that goes through never shrinks the file: padding the file ends with stays
// (a later save reuses it), since a reader walking the boxes while the file is cut
// fails.
//
// No size field is rewritten across a sector boundary: a kind or a slot whose header
// write would cross one is passed over, a size-0 last box whose size field would be
// refuses the append. A
// type alone may straddle (retiring the old moov): torn, it is neither moov nor free,
// a box every reader skips, and it is written only once the moov behind it is whole.
//
// Before the first write, and again just before the commit point, the file must still
// be the one opened (name, size, the old moov's bytes); if not, the commit stops with
// MP4_REASON_CHANGED. Any failure before the commit point puts back every byte the
// commit wrote over or cut, newest first, and trims what it appended: the file is as
// it was. After the commit point nothing is undone; a failure is MP4_REASON_NOT_DURABLE.
// After the last step the new moov's header is read back (one small read): a file that
// another program cut or replaced meanwhile no longer holds it, and the commit is
// MP4_REASON_CHANGED, so that success means the file held the new moov when it ended.
//
// Each numbered step above is one step of a CommitPlan, so that a batch can run the
// commits of many files side by side, each file's barriers in flight with the others'
// and each file's next step run once its own barrier is done (close_files.cpp).
//
// Without barriers (MP4_MODIFY_NO_BARRIERS) every write may land in any order: a crash
// may leave the old moov, the new one, no moov at all (the old one retired before the
// new one was typed), or a moov header over a body that never landed; the media is
// never touched.
#include "container/commit.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "container/guarded.h"
#include "container/reason.h"

namespace quorvane::container {
namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kSector = 512;
// Most bytes a commit keeps aside to put back what it cut.
constexpr uint64_t kMaxUndoBytes = 256ull << 20;
constexpr size_t kCompareBlock = 64 << 10;

bool sizeFieldInOneSector(uint64_t offset) { return offset % kSector <= kSector - 4; }
bool headerInOneSector(uint64_t offset) { return offset % kSector <= kSector - 8; }

// Four printable characters (or the copyright sign): a box header someone wrote, not
// zeros or payload bytes.
bool plausibleType(FourCC type) {
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = (type >> shift) & 0xff;
    if ((c < 0x20 || c > 0x7e) && c != 0xa9) return false;
  }
  return true;
}

struct Slot {
  size_t first = 0;  // index of the first box of the run
  size_t last = 0;   // index of its last box
  uint64_t offset = 0;
  uint64_t size = 0;
  bool merged = false;  // one free box already covers the run
};

bool isReusable(const FileLayout& layout, size_t i) {
  const FourCC type = layout.boxes[i].header.type;
  return isPadding(type) || (type == fourcc("moov") && int(i) != layout.moov);
}

// The header writes a slot needs stay inside one sector: in front of the old moov the
// whole header is the commit point; after it, only a changing size field matters.
bool headersStayInSectors(const FileLayout& layout, const Slot& slot, uint64_t need) {
  if (slot.offset < layout.boxes[size_t(layout.moov)].offset) return headerInOneSector(slot.offset);
  return (slot.merged && need == slot.size) || sizeFieldInOneSector(slot.offset);
}

// The first run of reusable boxes that holds the new moov exactly, or with room for
// a free box (8 bytes or more) after it.
std::optional<Slot> findSlot(const FileLayout& layout, uint64_t need) {
  for (size_t i = 0; i < layout.boxes.size(); ++i) {
    uint64_t total = 0;
    for (size_t k = i; k < layout.boxes.size() && isReusable(layout, k); ++k) {
      total += layout.boxes[k].header.size;
      if (total > kMax32) break;
      if (total != need && total < need + 8) continue;
      const BoxHeader& first = layout.boxes[i].header;
      Slot slot{i, k, layout.boxes[i].offset, total, false};
      slot.merged = i == k && !first.large && first.type == fourcc("free") && first.size == total;
      if (headersStayInSectors(layout, slot, need)) return slot;
    }
  }
  return std::nullopt;
}

// A padding box with an 8-byte header whose payload can hold `need` bytes at its end,
// so that its header stays a box's header while the block goes in.
bool hidesAtItsEnd(const TopLevelBox& box, uint64_t need) {
  const BoxHeader& h = box.header;
  return isPadding(h.type) && h.headerSize == 8 && !h.large && !h.toEnd && h.size <= kMax32 &&
         h.size >= need + 8;
}

// In front of the old moov: the padding box nearest to it that holds the block at its
// end (its size field, which gets shorter, inside one sector), or a free box the block
// fills exactly (its 8-byte header inside one sector).
struct FrontBox {
  size_t index = 0;
  bool exact = false;
};

std::optional<FrontBox> findFrontBox(const FileLayout& layout, uint64_t need) {
  for (size_t i = size_t(layout.moov); i-- > 0;) {
    const TopLevelBox& box = layout.boxes[i];
    if (hidesAtItsEnd(box, need) && sizeFieldInOneSector(box.offset)) return FrontBox{i, false};
    const BoxHeader& h = box.header;
    if (h.type == fourcc("free") && !h.large && !h.toEnd && h.size == need &&
        headerInOneSector(box.offset)) {
      return FrontBox{i, true};
    }
  }
  return std::nullopt;
}

// Behind the old moov, in the run of padding (and dead moovs) that follows it directly:
// the farthest box that holds the block at its end (the run's oldest space), else the
// run as one box when it holds the block with a free header to spare. The old moov's
// 8-byte header, rewritten to free, must lie in one sector and reach the block in 32 bits.
struct RoomBehind {
  size_t first = 0;  // the run's first box
  size_t last = 0;   // the box whose end the block goes to
  bool merge = false;
};

bool behindOldMoov(const FileLayout& layout, size_t i) {
  return isReusable(layout, i) && !(layout.cutPaddingAtEnd && i + 1 == layout.boxes.size());
}

std::optional<RoomBehind> findRoomBehind(const FileLayout& layout, uint64_t need) {
  const TopLevelBox& old = layout.boxes[size_t(layout.moov)];
  if (old.header.toEnd || !headerInOneSector(old.offset)) return std::nullopt;
  const size_t first = size_t(layout.moov) + 1;
  size_t end = first;
  while (end < layout.boxes.size() && behindOldMoov(layout, end) &&
         layout.boxes[end].offset + layout.boxes[end].header.size - old.offset <= kMax32) {
    ++end;
  }
  for (size_t k = end; k-- > first;) {
    if (hidesAtItsEnd(layout.boxes[k], need)) return RoomBehind{first, k, false};
  }
  if (end - first < 2 || !sizeFieldInOneSector(layout.boxes[first].offset)) return std::nullopt;
  const TopLevelBox& last = layout.boxes[end - 1];
  if (last.header.toEnd || last.offset + last.header.size - layout.boxes[first].offset < need + 8) {
    return std::nullopt;
  }
  return RoomBehind{first, end - 1, true};
}

// The room an append leaves in front of its moov: three times the block, in whole
// pages, written as zeros as optimize writes its padding. The next saves take it
// from its end before they reach the old moov's bytes at its start, so that a reader
// still reading the old moov (mutagen reads the items by offset after its walk) meets
// them as they were unless it spans three saves; a small file grows by a few pages.
uint64_t roomAfterAppend(uint64_t need) {
  constexpr uint64_t kPage = 4096;
  return (std::max(3 * need, kPage) + kPage - 1) / kPage * kPage;
}

Bytes header8(uint64_t size, FourCC type) {
  Bytes out;
  appendBe32(out, uint32_t(size));
  appendBe32(out, type);
  return out;
}

Bytes type4(FourCC type) {
  Bytes out;
  appendBe32(out, type);
  return out;
}

// The commit's writes, with what each overwrote or cut kept aside so that a failure
// before the commit point can put the file back as it was.
class Writer {
 public:
  Writer(FileIO& io, uint64_t size, bool barriers)
      : io_(io), original_(size), size_(size), barriers_(barriers) {}

  uint64_t size() const { return size_; }

  bool write(uint64_t offset, const Bytes& bytes) {
    const uint64_t end = offset + bytes.size();
    const uint64_t keptEnd = std::min(end, std::min(size_, original_));
    if (offset < keptEnd) {
      const size_t n = size_t(keptEnd - offset);
      Saved saved{offset, Bytes(n), Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(n))};
      if (!io_.read(offset, saved.old.data(), n)) return false;
      saved_.push_back(std::move(saved));
    }
    if (!io_.write(offset, bytes.data(), bytes.size())) return false;
    size_ = std::max(size_, end);
    return true;
  }

  bool truncate(uint64_t to) {
    const uint64_t keptEnd = std::min(size_, original_);
    if (to < keptEnd) {
      if (keptEnd - to > kMaxUndoBytes) return fail(MP4_REASON_TOO_LARGE);
      Saved saved{to, Bytes(size_t(keptEnd - to)), {}};
      if (!io_.read(to, saved.old.data(), saved.old.size())) return false;
      saved_.push_back(std::move(saved));
    }
    if (!io_.truncate(to)) return false;
    size_ = to;
    return true;
  }

  bool barrier() { return !barriers_ || io_.barrier(); }

  // Puts back what the commit changed: the length first, then the kept bytes newest
  // first, each step durable before the next, so that every state on the way back is
  // one the commit went through. With `onlyOurs` (another program wrote meanwhile) it
  // touches a file only if it has the length this commit left, and a range only if it
  // still holds what this commit wrote there.
  bool undo(bool onlyOurs) {
    const auto now = io_.size();
    if (!now) return false;
    if (onlyOurs && *now != size_) return false;
    bool ok = true;
    if (*now != original_) ok = io_.truncate(original_) && barrier() && ok;
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (onlyOurs && !it->ours.empty()) {
        Bytes current(it->ours.size());
        if (!io_.read(it->offset, current.data(), current.size()) || current != it->ours) {
          continue;
        }
      }
      ok = io_.write(it->offset, it->old.data(), it->old.size()) && barrier() && ok;
    }
    return ok;
  }

 private:
  struct Saved {
    uint64_t offset;
    Bytes old;   // the bytes before the commit
    Bytes ours;  // what the commit wrote there (empty for a cut)
  };
  FileIO& io_;
  uint64_t original_;
  uint64_t size_;
  bool barriers_;
  std::vector<Saved> saved_;
};

// The file is still the one MP4Modify walked: same name, `size` bytes long, the old
// moov where it was. `whole` compares all of the moov's bytes, else its header.
bool stillTheSameFile(FileIO& io, const FileLayout& layout, const Bytes& oldMoov, uint64_t size,
                      bool whole) {
  const auto now = io.size();
  if (!now || *now != size || !io.stillAtItsPath()) return false;
  const TopLevelBox& moov = layout.boxes[size_t(layout.moov)];
  const size_t n = whole ? oldMoov.size() : std::min<size_t>(oldMoov.size(), 16);
  Bytes block(std::min(n, kCompareBlock));
  for (size_t at = 0; at < n; at += block.size()) {
    const size_t k = std::min(block.size(), n - at);
    if (!io.read(moov.offset + at, block.data(), k)) return false;
    // A moov that ran to the end of the file may have been given its size.
    if (at == 0 && moov.header.toEnd && readBe32(block.data()) == 0) {
      writeBe32(block.data(), readBe32(oldMoov.data()));
    }
    if (std::memcmp(block.data(), oldMoov.data() + at, k) != 0) return false;
  }
  return true;
}

// What a step writes. A step's barrier, where it has one, comes after its writes.
enum class Action : uint8_t {
  MergeRun,       // one free header over a run of padding boxes
  SlotBody,       // dead moovs in front retired; the body and the rest's free header
  SlotHeader,     // the block's first 8-byte header (the new moov's, or the box's before it)
  FixLastSize,    // a last box that ran to the end of the file gets its size
  RetireOldMoov,  // the old moov's type becomes free
  Hide,           // the block, typed, inside a padding box's payload (an append: a new one)
  ShrinkFront,    // the padding box hiding the block ends where the block begins
  SwallowOld,     // the old moov's header becomes a free one that ends at the block
  RetireAfter,    // boxes the new moov supersedes are typed free, after the commit point
};

struct Step {
  Action action;
  bool barrier;
};

}  // namespace

class CommitPlan::Steps {
 public:
  Steps(FileIO& io, const FileLayout& layout, const Bytes& oldMoov, const Bytes& moov,
        bool barriers, const BoxBefore* before)
      : io_(io),
        layout_(layout),
        oldMoov_(oldMoov),
        moov_(moov),
        before_(before),
        old_(layout.boxes[size_t(layout.moov)]),
        out_(io, layout.fileSize, barriers),
        barriers_(barriers) {}

  FileIO& io() const { return io_; }
  bool done() const { return result_.has_value(); }
  CommitResult result() const { return result_.value_or(CommitResult::Failed); }
  MP4Reason reason() const { return reason_; }

  // Picks the commit kind and lays out its steps, or refuses. `before_` is used here
  // only: the block holds what the steps write.
  void plan() {
    setReason(MP4_REASON_NONE);
    if (!stillTheSameFile(io_, layout_, oldMoov_, layout_.fileSize, false)) {
      return refuse(notTheSameFile());
    }
    if (before_) retired_ = before_->retired;
    if (before_) retiredAfter_ = before_->retiredAfter;
    need_ = moov_.size() + (before_ && before_->box ? before_->box->size() : 0);
    planKind(need_);
    if (!result_ && !retiredAfter_.empty()) steps_.push_back({Action::RetireAfter, true});
  }

  void planKind(uint64_t need) {
    // The cheapest kind that fits, and among kinds of one cost the one that leaves room
    // for the next save in front of the moov and reuses the oldest space.
    if (const auto front = findFrontBox(layout_, need)) return planFront(*front);
    if (const auto run = findRoomBehind(layout_, need)) return planSwallow(*run);
    if (const auto slot = findSlot(layout_, need)) return planSlot(*slot);
    if (layout_.fragmented) return refuse(MP4_REASON_FRAGMENTED);
    if (canSwallowAppend()) return planSwallowAppend(need);
    planAppend();
  }

  bool step() {
    const size_t i = next_++;
    const Step& s = steps_[i];
    // A step's failure before the commit point is undone; from it on, it is not.
    setReason(MP4_REASON_NONE);
    try {
      if (i == commitStep_ && !unchanged()) return finish(changed());
      if (!act(s.action)) return finish(i <= commitStep_ ? failed() : notDurable());
    } catch (...) {
      setReason(reasonOfCurrentException());
      return finish(i <= commitStep_ ? failed() : notDurable());
    }
    if (s.barrier && barriers_) return true;
    if (next_ == steps_.size()) finishWritten();
    return false;
  }

  void abandon(MP4Reason why) {
    if (result_) return;
    setReason(why);
    finish(next_ == 0 || next_ - 1 < commitStep_ ? failed() : notDurable());
  }

  void afterBarrier(MP4Reason failure) {
    if (failure != MP4_REASON_NONE) {
      setReason(failure);
      finish(next_ - 1 < commitStep_ ? failed() : notDurable());
    } else if (next_ == steps_.size()) {
      finishWritten();
    }
  }

 private:
  bool finish(CommitResult result) {
    result_ = result;
    reason_ = result == CommitResult::Written ? MP4_REASON_NONE : MP4GetLastReason();
    return false;
  }

  // Every step done: Written when the file still holds the new moov's header where it
  // was written.
  void finishWritten() {
    const auto now = io_.size();
    const bool there = now && *now >= newMoovAt_ + moov_.size() && io_.stillAtItsPath();
    Bytes header(std::min<size_t>(moov_.size(), 16));
    setReason(MP4_REASON_NONE);
    // A size or read that fails tells nothing: the new moov may well be in place.
    if (!now || (there && !io_.read(newMoovAt_, header.data(), header.size()))) {
      setReason(MP4_REASON_NOT_DURABLE);
      finish(CommitResult::NotDurable);
      return;
    }
    if (!there || !std::equal(header.begin(), header.end(), moov_.begin())) {
      setReason(MP4_REASON_CHANGED);
      finish(CommitResult::Failed);
      return;
    }
    finish(CommitResult::Written);
  }

  void refuse(MP4Reason reason) {
    setReason(reason);
    finish(CommitResult::Refused);
  }

  CommitResult failed() {
    // A call may fail because another program cut or replaced the file: then only
    // what still is ours is put back.
    const MP4Reason why = MP4GetLastReason();
    setReason(MP4_REASON_NONE);
    if (!oldMoovInPlace()) return changed();
    out_.undo(false);
    setReason(why == MP4_REASON_NONE ? MP4_REASON_IO_ERROR : why);
    return CommitResult::Failed;
  }

  CommitResult notDurable() {
    setReason(MP4_REASON_NOT_DURABLE);
    return CommitResult::NotDurable;
  }

  // The file is still at its name, long enough, and the old moov's header is still
  // there but for its type, the one part of it this commit writes.
  bool oldMoovInPlace() {
    const auto now = io_.size();
    if (!now || *now < old_.offset + oldMoov_.size() || !io_.stillAtItsPath()) return false;
    Bytes header(std::min<size_t>(oldMoov_.size(), 16));
    if (!io_.read(old_.offset, header.data(), header.size())) return false;
    if (old_.header.toEnd && readBe32(header.data()) == 0) {
      writeBe32(header.data(), readBe32(oldMoov_.data()));
    }
    // The type is the part a commit writes; a swallowing commit writes the size too.
    const size_t written = swallow_ ? 8 : 4;
    std::copy_n(oldMoov_.begin() + 8 - written, written, header.begin() + 8 - written);
    return std::equal(header.begin(), header.end(), oldMoov_.begin());
  }

  // Just before the commit point.
  bool unchanged() { return stillTheSameFile(io_, layout_, oldMoov_, out_.size(), true); }

  CommitResult changed() {
    const MP4Reason why = notTheSameFile();
    out_.undo(true);
    setReason(why);
    return CommitResult::Failed;
  }

  // After a failed identity check: the I/O failure that cut the check short (the file
  // may be unchanged, but that cannot be told), else MP4_REASON_CHANGED.
  static MP4Reason notTheSameFile() {
    const MP4Reason why = MP4GetLastReason();
    return why == MP4_REASON_NONE ? MP4_REASON_CHANGED : why;
  }

  // The box before the moov and the moov as one block at `at`, the moov's offsets
  // moved by where the box lands; the moov alone without a box.
  void placeBlock(uint64_t at) {
    block_ = before_ && before_->box ? *before_->box : Bytes();
    moovAt_ = block_.size();
    block_.insert(block_.end(), moov_.begin(), moov_.end());
    newMoovAt_ = at + moovAt_;
    if (!before_ || !before_->box) return;
    for (size_t offsetAt : before_->offsetsAt) {
      uint8_t* p = block_.data() + moovAt_ + offsetAt;
      writeBe64(p, readBe64(p) + at);
    }
  }

  // Each box the new moov supersedes, if the file still holds its header there.
  bool retireSuperseded() {
    for (uint64_t at : retiredAfter_) {
      const auto box = std::find_if(layout_.boxes.begin(), layout_.boxes.end(),
                                    [&](const TopLevelBox& b) { return b.offset == at; });
      if (box == layout_.boxes.end()) return fail(MP4_REASON_INVALID_ARGUMENT);
      uint8_t head[kMaxBoxHeaderSize];
      const size_t n = box->header.headerSize;
      if (!io_.read(at, head, n)) return false;
      const auto now = parseBoxHeader(head, n, out_.size() - at, true);
      if (!now || now->type != box->header.type ||
          (now->size != box->header.size && !(now->toEnd && box->header.toEnd))) {
        return fail(MP4_REASON_CHANGED);
      }
      if (!out_.write(at + 4, type4(fourcc("free")))) return false;
    }
    return true;
  }

  // Boxes nothing points into any more go first, while the old moov still comes first:
  // either state reads the same, as their bytes stay.
  bool retireOldMoov() {
    for (uint64_t at : retired_) {
      if (!out_.write(at + 4, type4(fourcc("free")))) return false;
    }
    return out_.write(old_.offset + 4, type4(fourcc("free")));
  }

  // Dead moovs (left by interrupted commits) that lie after the old moov and before
  // `end` would become the first moov once the old one turns into free: they turn
  // into free first, while the old moov still hides them.
  bool retireDeadMoovs(uint64_t end) {
    for (size_t i = 0; i < layout_.boxes.size(); ++i) {
      const TopLevelBox& box = layout_.boxes[i];
      if (int(i) == layout_.moov || box.header.type != fourcc("moov")) continue;
      if (box.offset <= old_.offset || box.offset >= end) continue;
      if (!out_.write(box.offset + 4, type4(fourcc("free")))) return false;
    }
    return true;
  }

  // At the end of the file (cut padding there dropped first), a free box that holds
  // room for the next saves and, at its end, the block. Dead moovs in front of the end
  // become free first unless the old moov's new header swallows them.
  bool appendHidden() {
    if (layout_.cutPaddingAtEnd && !out_.truncate(*appendAt_)) return false;
    if (!swallow_ && !retireDeadMoovs(*appendAt_)) return false;
    Bytes head;
    const uint64_t boxAt = swallow_ ? *appendAt_ : front_.offset;
    if (boxAt != *appendAt_) head = header8(8, fourcc("free"));
    const Bytes box = header8(at_ + block_.size() - boxAt, fourcc("free"));
    head.insert(head.end(), box.begin(), box.end());
    if (!out_.write(*appendAt_, head)) return false;
    // The room is written: later saves then overwrite blocks the file has, and their
    // barriers need not make an allocation durable too.
    const Bytes zeros(size_t(std::min<uint64_t>(at_ - boxAt - 8, kCompareBlock)), 0);
    for (uint64_t from = boxAt + 8; from < at_; from += zeros.size()) {
      const size_t n = size_t(std::min<uint64_t>(zeros.size(), at_ - from));
      if (!out_.write(from, n == zeros.size() ? zeros : Bytes(n, 0))) return false;
    }
    return out_.write(at_, block_);
  }

  void planSlot(const Slot& slot) {
    slot_ = slot;
    placeBlock(slot.offset);
    // One free box over the whole run first, so that writing inside it is invisible.
    if (!slot.merged) steps_.push_back({Action::MergeRun, true});
    steps_.push_back({Action::SlotBody, true});
    if (slot.offset < old_.offset) {
      // The header is the commit point; the old moov, behind it, goes without a barrier.
      commitStep_ = steps_.size();
      steps_.push_back({Action::SlotHeader, true});
      steps_.push_back({Action::RetireOldMoov, false});
    } else {
      steps_.push_back({Action::SlotHeader, true});
      commitStep_ = steps_.size();
      steps_.push_back({Action::RetireOldMoov, true});
    }
  }

  // The block at the end of a padding box in front, typed, hidden in its payload;
  // shortening the box shows it: the commit point.
  void planFront(const FrontBox& front) {
    const TopLevelBox& box = layout_.boxes[front.index];
    if (front.exact)
      return planSlot(Slot{front.index, front.index, box.offset, box.header.size, true});
    front_ = box;
    at_ = box.offset + box.header.size - need_;
    placeBlock(at_);
    steps_.push_back({Action::Hide, true});
    commitStep_ = steps_.size();
    steps_.push_back({Action::ShrinkFront, true});
    steps_.push_back({Action::RetireOldMoov, false});
  }

  // The block at the end of the room behind the old moov, hidden in a padding box's
  // payload (the run made one box first when no box holds it); the old moov's header
  // then becomes a free box's that reaches the block: the commit point.
  void planSwallow(const RoomBehind& run) {
    const TopLevelBox& first = layout_.boxes[run.first];
    const TopLevelBox& last = layout_.boxes[run.last];
    const uint64_t end = last.offset + last.header.size;
    if (run.merge) {
      slot_ = Slot{run.first, run.last, first.offset, end - first.offset, false};
      steps_.push_back({Action::MergeRun, true});
    }
    swallow_ = true;
    at_ = end - need_;
    placeBlock(at_);
    steps_.push_back({Action::Hide, true});
    commitStep_ = steps_.size();
    steps_.push_back({Action::SwallowOld, true});
  }

  // Only padding (or dead moovs) behind the old moov, up to the end of the file: an
  // append can be swallowed like room behind it.
  bool canSwallowAppend() const {
    if (!layout_.endsAtEof || layout_.cutPaddingAtEnd || old_.header.toEnd ||
        !headerInOneSector(old_.offset)) {
      return false;
    }
    for (size_t k = size_t(layout_.moov) + 1; k < layout_.boxes.size(); ++k) {
      if (!isReusable(layout_, k) || layout_.boxes[k].header.toEnd) return false;
    }
    return true;
  }

  // A free box appended at the end holds, behind room for the next saves, the block;
  // then the old moov is swallowed as for room behind it. The free box's header and the
  // block are one barrier's writes: cut short, either is hidden or a box of zeros at
  // the end, behind the old moov.
  void planSwallowAppend(uint64_t need) {
    // The old moov's new size, and the appended free box's, in 32 bits.
    const auto fits = [&](uint64_t room) {
      return layout_.fileSize + 8 + room - old_.offset <= kMax32 && 8 + room + need <= kMax32;
    };
    uint64_t room = roomAfterAppend(need);
    if (!fits(room)) room = 0;
    if (!fits(room)) return planAppend();
    swallow_ = true;
    appendAt_ = layout_.fileSize;
    at_ = *appendAt_ + 8 + room;
    placeBlock(at_);
    steps_.push_back({Action::Hide, true});
    commitStep_ = steps_.size();
    steps_.push_back({Action::SwallowOld, true});
  }

  void planAppend() {
    if (!layout_.endsAtEof) return refuse(MP4_REASON_MALFORMED);
    at_ = layout_.fileSize;
    const TopLevelBox& last = layout_.boxes.back();
    if (layout_.cutPaddingAtEnd) {
      // Padding cut short by the end of the file: dropped, the append in its place.
      at_ = last.offset;
    } else if (last.header.toEnd) {
      // The box that ran to the end of the file gets its explicit size first, over a
      // header the walk reached through whole boxes, durable before anything lands
      // past it, so that the box never swallows the append.
      if (last.header.size > kMax32) return refuse(MP4_REASON_TOO_LARGE);
      if (!plausibleType(last.header.type)) return refuse(MP4_REASON_MALFORMED);
      if (!sizeFieldInOneSector(last.offset)) return refuse(MP4_REASON_UNSUPPORTED);
      steps_.push_back({Action::FixLastSize, true});
    }
    if (16 + need_ > kMax32) return refuse(MP4_REASON_TOO_LARGE);
    uint64_t room = roomAfterAppend(need_);
    if (16 + room + need_ > kMax32) room = 0;
    appendAt_ = at_;
    // The free box's size field is rewritten: inside one sector, behind an 8-byte free
    // box where the end of the file would put it across one.
    const uint64_t boxAt = sizeFieldInOneSector(at_) ? at_ : at_ + 8;
    front_.offset = boxAt;
    front_.header.size = 8 + room + need_;
    at_ = boxAt + 8 + room;
    placeBlock(at_);
    steps_.push_back({Action::Hide, true});
    steps_.push_back({Action::ShrinkFront, true});
    commitStep_ = steps_.size();
    steps_.push_back({Action::RetireOldMoov, true});
  }

  bool act(Action action) {
    switch (action) {
      case Action::MergeRun:
        return out_.write(slot_.offset, header8(slot_.size, fourcc("free")));
      case Action::SlotBody: {
        Bytes body(block_.begin() + 8, block_.end());
        if (const uint64_t rest = slot_.size - block_.size(); rest > 0) {
          const Bytes pad = header8(rest, fourcc("free"));
          body.insert(body.end(), pad.begin(), pad.end());
        }
        return retireDeadMoovs(slot_.offset) && out_.write(slot_.offset + 8, body);
      }
      case Action::SlotHeader:
        return out_.write(slot_.offset, Bytes(block_.begin(), block_.begin() + 8));
      case Action::FixLastSize: {
        Bytes size;
        appendBe32(size, uint32_t(layout_.boxes.back().header.size));
        return out_.write(layout_.boxes.back().offset, size);
      }
      case Action::RetireOldMoov:
        return retireOldMoov();
      case Action::Hide:
        return appendAt_ ? appendHidden() : out_.write(at_, block_);
      case Action::ShrinkFront: {
        Bytes size;
        appendBe32(size, uint32_t(at_ - front_.offset));
        return out_.write(front_.offset, size);
      }
      case Action::RetireAfter:
        return retireSuperseded();
      case Action::SwallowOld:
        for (uint64_t at : retired_) {
          if (!out_.write(at + 4, type4(fourcc("free")))) return false;
        }
        return out_.write(old_.offset, header8(at_ - old_.offset, fourcc("free")));
    }
    return false;
  }

  FileIO& io_;
  const FileLayout& layout_;
  const Bytes& oldMoov_;
  const Bytes& moov_;
  const BoxBefore* before_;  // while planning
  std::vector<uint64_t> retired_;
  std::vector<uint64_t> retiredAfter_;
  const TopLevelBox& old_;
  Writer out_;
  bool barriers_;
  Slot slot_;
  TopLevelBox front_;                 // the box in front that hides the block
  std::optional<uint64_t> appendAt_;  // where the free box hiding an appended block goes
  bool swallow_ = false;              // the commit point rewrites the old moov's header
  uint64_t need_ = 0;                 // the block's size
  uint64_t at_ = 0;                   // where the block goes
  Bytes block_;                       // what goes into the slot or the append
  size_t moovAt_ = 0;                 // where the moov starts in it
  uint64_t newMoovAt_ = 0;
  std::vector<Step> steps_;
  size_t next_ = 0;
  size_t commitStep_ = 0;  // the step whose write is the commit point
  std::optional<CommitResult> result_;
  MP4Reason reason_ = MP4_REASON_NONE;
};

MP4Reason barrierFailure(FileIO& io) {
  setReason(MP4_REASON_NONE);
  if (io.barrier()) return MP4_REASON_NONE;
  const MP4Reason why = MP4GetLastReason();
  return why == MP4_REASON_NONE ? MP4_REASON_IO_ERROR : why;
}

CommitPlan::CommitPlan(FileIO& io, const FileLayout& layout, const Bytes& oldMoov,
                       const Bytes& moov, bool barriers, const BoxBefore* before) {
  if (layout.moov < 0 || oldMoov.size() < 8 || moov.size() < 8 ||
      (before && before->box && before->box->size() < 8)) {
    setReason(MP4_REASON_INVALID_ARGUMENT);
  } else if (moov.size() + (before && before->box ? before->box->size() : 0) > kMax32) {
    setReason(MP4_REASON_TOO_LARGE);
  } else {
    steps_ = std::make_unique<Steps>(io, layout, oldMoov, moov, barriers, before);
    steps_->plan();
    return;
  }
  // Arguments no commit can take: a plan that is done, refused.
  failure_ = MP4GetLastReason();
}

CommitPlan::~CommitPlan() = default;
CommitPlan::CommitPlan(CommitPlan&&) noexcept = default;
CommitPlan& CommitPlan::operator=(CommitPlan&&) noexcept = default;

bool CommitPlan::done() const { return !steps_ || steps_->done(); }
bool CommitPlan::step() { return steps_->step(); }
void CommitPlan::afterBarrier(MP4Reason failure) { steps_->afterBarrier(failure); }
void CommitPlan::abandon(MP4Reason why) {
  if (steps_) steps_->abandon(why);
}
FileIO& CommitPlan::io() const { return steps_->io(); }
CommitResult CommitPlan::result() const {
  return steps_ ? steps_->result() : CommitResult::Refused;
}
MP4Reason CommitPlan::reason() const { return steps_ ? steps_->reason() : failure_; }

CommitResult commitMoov(FileIO& io, const FileLayout& layout, const Bytes& oldMoov,
                        const Bytes& moov, bool barriers, const BoxBefore* before) {
  // A failure reports the reason its call left, not an older one; a commit that
  // succeeds leaves the reason as it was.
  const MP4Reason earlier = MP4GetLastReason();
  CommitPlan plan(io, layout, oldMoov, moov, barriers, before);
  while (!plan.done()) {
    if (plan.step()) plan.afterBarrier(barrierFailure(io));
  }
  setReason(plan.result() == CommitResult::Written ? earlier : plan.reason());
  return plan.result();
}

}  // namespace quorvane::container
