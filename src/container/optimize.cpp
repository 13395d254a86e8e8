/*
 * Carries out a finished plan: writes the padding and the new moov at their planned places, then
 * goes through the kept boxes in plan order. A box with fragment offsets is patched in memory, one
 * that ran to the end of the file gets an explicit size, and the rest are copied as they are. One
 * buffer serves all the plain copies.
 */
#include "container/optimize.h"

#include <algorithm>

#include "container/box_header.h"

namespace quorvane::container {
namespace {

constexpr size_t kCopyChunk = 1u << 20;

bool copyDense(FileIO& from, uint64_t offset, uint64_t size, FileIO& to, uint64_t at,
               Bytes& buffer) {
  while (size > 0) {
    const size_t n = size_t(std::min<uint64_t>(size, kCopyChunk));
    // Grows to at most kCopyChunk and is then reused by later boxes.
    if (buffer.size() < n) buffer.resize(n);
    if (!from.read(offset, buffer.data(), n) || !to.write(at, buffer.data(), n)) return false;
    offset += n;
    at += n;
    size -= n;
  }
  return true;
}

// Copies [offset, offset + size) to `at`, skipping the holes `runs` reports.
bool copyRange(FileIO& from, uint64_t offset, uint64_t size, FileIO& to, uint64_t at,
               const DataRuns& runs, Bytes& buffer) {
  if (!runs) return copyDense(from, offset, size, to, at, buffer);
  const uint64_t end = offset + size;
  uint64_t pos = offset;
  while (pos < end) {
    const auto run = runs(pos);
    if (!run || run->start >= end) break;
    // With offset 100, size 100, at 1000 and a run [150, 180), 30 bytes land at 1050 and the next
    // query is at 180.
    const uint64_t start = std::max(run->start, pos);
    const uint64_t stop = std::min(run->end, end);
    // An empty run would leave `pos` where it is and loop forever.
    if (stop <= start) break;
    if (!copyDense(from, start, stop - start, to, at + (start - offset), buffer)) return false;
    pos = stop;
  }
  return true;
}

}  // namespace

bool copyPlanned(const OptimizePlan& plan, FileIO& source, FileIO& target, const DataRuns& runs) {
  Bytes buffer;
  auto put = [&](uint64_t at, const Bytes& bytes) {
    return target.write(at, bytes.data(), bytes.size());
  };
  Bytes pad;
  if (plan.padding >= 8) {
    appendBoxHeader(pad, fourcc("free"), plan.padding - 8);
    pad.resize(size_t(plan.padding), 0);
  }
  if (!put(plan.moovAt, plan.moov) || !put(plan.moovAt + plan.moov.size(), pad)) return false;
  pad = Bytes();
  Bytes patched;
  for (const Placement& p : plan.boxes) {
    if (p.patched) {
      if (!readPatched(source, plan, p, patched) || !put(p.newStart, patched)) return false;
      continue;
    }
    uint64_t from = p.oldStart;
    uint64_t size = p.size;
    uint64_t at = p.newStart;
    if (p.rewriteHeader) {
      Bytes header;
      // The payload stays size - 8; with grow 8 the header takes 16 bytes, so the payload lands 8
      // further on.
      appendBoxHeader(header, p.type, p.newSize() - 8 - p.grow, p.grow > 0);
      if (!put(at, header)) return false;
      from += 8;
      size -= 8;
      at += header.size();
    }
    if (!copyRange(source, from, size, target, at, runs, buffer)) return false;
  }
  // A hole at the end still counts in the size.
  return !runs || target.truncate(plan.fileSize);
}

bool optimizeInto(FileIO& source, FileIO& target, std::optional<uint64_t> padding) {
  const auto plan = planOptimize(source, padding);
  // Without runs every byte is written, so no truncate is needed.
  return plan && copyPlanned(*plan, source, target);
}

}  // namespace quorvane::container
