#include "container/commit.h"

#include <algorithm>
#include <limits>

namespace quorvane::container {
namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

struct Slot {
  size_t first = 0;  // index of the first box of the run
  size_t last = 0;   // index of its last box
  uint64_t offset = 0;
  uint64_t size = 0;
};

bool isReusable(const FileLayout& layout, size_t i) {
  const FourCC type = layout.boxes[i].header.type;
  return isPadding(type) || (type == fourcc("moov") && int(i) != layout.moov);
}

// The first run of reusable boxes that holds the new moov exactly, or with room for
// a free box (8 bytes or more) after it.
std::optional<Slot> findSlot(const FileLayout& layout, uint64_t need) {
  for (size_t i = 0; i < layout.boxes.size(); ++i) {
    uint64_t total = 0;
    for (size_t k = i; k < layout.boxes.size() && isReusable(layout, k); ++k) {
      total += layout.boxes[k].header.size;
      if (total > kMax32) break;
      if (total == need || total >= need + 8) return Slot{i, k, layout.boxes[i].offset, total};
    }
  }
  return std::nullopt;
}

Bytes header8(uint64_t size, FourCC type) {
  Bytes out;
  appendBe32(out, uint32_t(size));
  appendBe32(out, type);
  return out;
}

class Writer {
 public:
  Writer(FileIO& io, bool barriers) : io_(io), barriers_(barriers) {}
  bool write(uint64_t offset, const Bytes& bytes) {
    return io_.write(offset, bytes.data(), bytes.size());
  }
  bool write(uint64_t offset, const uint8_t* p, size_t n) { return io_.write(offset, p, n); }
  bool barrier() { return !barriers_ || io_.barrier(); }

 private:
  FileIO& io_;
  bool barriers_;
};

// End of the last box that is not padding once the commit is done, given which boxes
// are dead now.
uint64_t endOfLiveBoxes(const FileLayout& layout, const std::vector<bool>& dead,
                        uint64_t liveFloor) {
  uint64_t end = liveFloor;
  for (size_t i = 0; i < layout.boxes.size(); ++i) {
    if (dead[i] || isReusable(layout, i)) continue;
    end = std::max(end, layout.boxes[i].offset + layout.boxes[i].header.size);
  }
  return end;
}

// Dead moovs (left by interrupted commits) that lie after the old moov and before
// `end` would become the first moov once the old one turns into free: they turn into
// free first, while the old moov still hides them.
bool retireDeadMoovs(Writer& out, const FileLayout& layout, uint64_t end) {
  const uint64_t oldAt = layout.boxes[size_t(layout.moov)].offset;
  for (size_t i = 0; i < layout.boxes.size(); ++i) {
    const TopLevelBox& box = layout.boxes[i];
    if (int(i) == layout.moov || box.header.type != fourcc("moov")) continue;
    if (box.offset <= oldAt || box.offset >= end) continue;
    if (!out.write(box.offset + 4, header8(0, fourcc("free")).data() + 4, 4)) return false;
  }
  return true;
}

CommitResult intoSlot(Writer& out, FileIO& io, const FileLayout& layout, const Bytes& moov,
                      const Slot& slot) {
  const uint64_t n = moov.size();
  const uint64_t rest = slot.size - n;
  const TopLevelBox& first = layout.boxes[slot.first];
  // One free box over the whole run first, so that writing inside it is invisible.
  const bool merged = slot.first == slot.last && !first.header.large &&
                      first.header.type == fourcc("free") && first.header.size == slot.size;
  if (!merged) {
    if (!out.write(slot.offset, header8(slot.size, fourcc("free"))) || !out.barrier()) {
      return CommitResult::Failed;
    }
  }
  Bytes body(moov.begin() + 8, moov.end());
  if (rest > 0) {
    const Bytes pad = header8(rest, fourcc("free"));
    body.insert(body.end(), pad.begin(), pad.end());
  }
  if (!retireDeadMoovs(out, layout, slot.offset) || !out.write(slot.offset + 8, body) ||
      !out.barrier()) {
    return CommitResult::Failed;
  }
  if (!out.write(slot.offset, moov.data(), 8) || !out.barrier()) return CommitResult::Failed;
  // Before the old moov the header was the commit point and is durable: turning the
  // old moov into free is tidying and needs no barrier of its own. After it, this
  // write is the commit point.
  const TopLevelBox& old = layout.boxes[size_t(layout.moov)];
  const bool committed = slot.offset < old.offset;
  if (!out.write(old.offset + 4, header8(0, fourcc("free")).data() + 4, 4) ||
      (!committed && !out.barrier())) {
    return CommitResult::Failed;
  }
  if (!layout.endsAtEof) return CommitResult::Written;
  std::vector<bool> dead(layout.boxes.size(), false);
  dead[size_t(layout.moov)] = true;
  const uint64_t end = endOfLiveBoxes(layout, dead, slot.offset + n);
  if (end < layout.fileSize && !io.truncate(end)) return CommitResult::Failed;
  return CommitResult::Written;
}

CommitResult append(Writer& out, FileIO& io, const FileLayout& layout, const Bytes& moov,
                    bool typedLater) {
  if (!layout.endsAtEof) return CommitResult::Refused;
  uint64_t at = layout.fileSize;
  const TopLevelBox& last = layout.boxes.back();
  if (layout.cutPaddingAtEnd) {
    // Padding cut short by the end of the file: drop it and append in its place.
    at = last.offset;
    if (!io.truncate(at)) return CommitResult::Failed;
  } else if (last.header.toEnd) {
    // Give the box that ran to the end of the file its explicit size first.
    if (last.header.size > kMax32) return CommitResult::Refused;
    Bytes size;
    appendBe32(size, uint32_t(last.header.size));
    // Durable before anything lands past it, so that the box never swallows the append.
    if (!out.write(last.offset, size) || !out.barrier()) return CommitResult::Failed;
  }
  // Nothing follows the appended box, so it goes in one write: cut short it is a
  // box overrunning the end, complete it is a second moov; readers take the first.
  // A block that starts with another box goes under a free header, typed once whole.
  if (!typedLater) {
    if (!retireDeadMoovs(out, layout, at) || !out.write(at, moov) || !out.barrier()) {
      return CommitResult::Failed;
    }
  } else {
    Bytes block = moov;
    std::copy_n(header8(block.size(), fourcc("free")).begin(), 8, block.begin());
    if (!retireDeadMoovs(out, layout, at) || !out.write(at, block) || !out.barrier() ||
        !out.write(at, moov.data(), 8) || !out.barrier()) {
      return CommitResult::Failed;
    }
  }
  const TopLevelBox& old = layout.boxes[size_t(layout.moov)];
  if (!out.write(old.offset + 4, header8(0, fourcc("free")).data() + 4, 4) || !out.barrier()) {
    return CommitResult::Failed;
  }
  return CommitResult::Written;
}

// The box before the moov and the moov as one block at `at`, the moov's offsets moved
// by where the box lands.
Bytes blockAt(uint64_t at, const Bytes& moov, const BoxBefore& before) {
  Bytes block = *before.box;
  const size_t moovAt = block.size();
  block.insert(block.end(), moov.begin(), moov.end());
  for (size_t offsetAt : before.offsetsAt) {
    uint8_t* p = block.data() + moovAt + offsetAt;
    writeBe64(p, readBe64(p) + at);
  }
  return block;
}

}  // namespace

CommitResult commitMoov(FileIO& io, const FileLayout& layout, const Bytes& moov, bool barriers,
                        const BoxBefore* before) {
  const uint64_t need = moov.size() + (before ? before->box->size() : 0);
  if (layout.moov < 0 || moov.size() < 8 || need > kMax32) return CommitResult::Refused;
  Writer out(io, barriers);
  // With a box before the moov, the block's first header (the box's) is the one
  // written last in a slot, so the moov inside stays hidden under free until then.
  if (const auto slot = findSlot(layout, need)) {
    if (!before) return intoSlot(out, io, layout, moov, *slot);
    return intoSlot(out, io, layout, blockAt(slot->offset, moov, *before), *slot);
  }
  if (layout.fragmented) return CommitResult::Refused;
  if (!before) return append(out, io, layout, moov, false);
  uint64_t at = layout.fileSize;
  if (layout.cutPaddingAtEnd) at = layout.boxes.back().offset;
  return append(out, io, layout, blockAt(at, moov, *before), true);
}

}  // namespace quorvane::container
