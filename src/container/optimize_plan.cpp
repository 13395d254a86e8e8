#include "container/optimize_plan.h"

#include <algorithm>
#include <array>
#include <set>

#include "container/box_header.h"
#include "container/box_path.h"
#include "container/file_layout.h"
#include "container/fragment_offsets.h"
#include "container/mp4_file.h"
#include "container/reason.h"

namespace quorvane::container {
namespace {

constexpr uint64_t kMax32 = 0xffffffffu;
constexpr int kMaxRounds = 64;

struct RenderContext {
  const std::vector<Placement>* placements = nullptr;
  std::set<uint64_t> widen;     // tables (by old moov offset) to write as co64
  std::set<uint64_t> overflow;  // stco tables whose offsets no longer fit 32 bits
  std::vector<ChunkTable> tables;
  MP4Reason reason = MP4_REASON_NONE;
  // Sizing also notes which mdats (sorted by start) a chunk offset points into.
  std::vector<Placement> mdats;
  std::vector<bool> mdatUsed;
  uint64_t offsets = 0;

  bool refuse(MP4Reason why) {
    if (reason == MP4_REASON_NONE) reason = why;
    return false;
  }

  // Where an old file offset lands; offsets into anything dropped refuse. Without
  // placements (sizing the moov) every offset lands at 0.
  uint64_t map(uint64_t offset) {
    if (!placements) {
      noteUse(offset);
      return 0;
    }
    for (const Placement& p : *placements) {
      if (offset < p.oldStart || offset > p.oldStart + p.size) continue;
      const uint64_t within = offset - p.oldStart;
      return p.newStart + within + (within < 8 ? 0 : p.grow);
    }
    refuse(MP4_REASON_MALFORMED);
    return 0;
  }

  void noteUse(uint64_t offset) {
    ++offsets;
    auto after = std::upper_bound(mdats.begin(), mdats.end(), offset,
                                  [](uint64_t o, const Placement& m) { return o < m.oldStart; });
    if (after == mdats.begin()) return;
    const auto i = size_t(after - mdats.begin()) - 1;
    if (offset <= mdats[i].oldStart + mdats[i].size) mdatUsed[i] = true;
  }
};

// The chain that leads to the sample tables: the moov's traks, then each trak's path to
// its stbl. A fixed chain, so the walk's depth is bounded whatever the file nests.
constexpr std::array<FourCC, 1 + kSampleTablePath.size() + 1> kChunkTableChain = {
    fourcc("moov"), fourcc("trak"), kSampleTablePath[0], kSampleTablePath[1], kSampleTablePath[2]};
static_assert(kChunkTableChain.back() == fourcc("stbl"));

bool onChain(FourCC type) {
  return std::find(kChunkTableChain.begin(), kChunkTableChain.end(), type) !=
         kChunkTableChain.end();
}

bool descendsInto(FourCC parent, FourCC child) {
  for (size_t i = 0; i + 1 < kChunkTableChain.size(); ++i) {
    if (kChunkTableChain[i] == parent) return kChunkTableChain[i + 1] == child;
  }
  return false;
}

bool isChunkTable(FourCC type) { return type == fourcc("stco") || type == fourcc("co64"); }

// Item locations in a meta of the moov or a track hold absolute offsets we do not patch.
// The meta may be the full-box form or QuickTime's plain one.
bool holdsItemLocations(const uint8_t* p, const BoxHeader& h) {
  for (uint64_t skip : {4u, 0u}) {
    uint64_t at = h.headerSize + skip;
    bool tiled = true;
    bool found = false;
    while (at < h.size) {
      const auto child = parseBoxHeader(p + at, size_t(h.size - at), h.size - at, false);
      if (!child) {
        tiled = false;
        break;
      }
      found = found || child->type == fourcc("iloc");
      at += child->size;
    }
    if (tiled) return found;
  }
  return false;
}

bool renderChunkTable(const uint8_t* p, const BoxHeader& h, uint64_t at, RenderContext& ctx,
                      Bytes& out) {
  const uint8_t* payload = p + h.headerSize;
  const uint64_t payloadSize = h.size - h.headerSize;
  const bool wasWide = h.type == fourcc("co64");
  const size_t width = wasWide ? 8 : 4;
  if (payloadSize < 8) return ctx.refuse(MP4_REASON_MALFORMED);
  const uint32_t count = readBe32(payload + 4);
  if (uint64_t(count) * width != payloadSize - 8) return ctx.refuse(MP4_REASON_MALFORMED);
  const bool wide = wasWide || ctx.widen.count(at) > 0;
  ctx.tables.push_back(ChunkTable{at, count, wasWide, wide});
  Bytes body(payload, payload + 8);
  body.reserve(8 + size_t(count) * (wide ? 8 : 4));
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = payload + 8 + size_t(i) * width;
    const uint64_t mapped = ctx.map(wasWide ? readBe64(e) : readBe32(e));
    if (wide) {
      appendBe64(body, mapped);
    } else {
      if (mapped > kMax32) ctx.overflow.insert(at);
      appendBe32(body, uint32_t(mapped));
    }
  }
  appendBoxHeader(out, wide ? fourcc("co64") : fourcc("stco"), body.size(), h.large);
  append(out, body.data(), body.size());
  return ctx.reason == MP4_REASON_NONE;
}

// Renders the box at `p` (at `at` in the old moov) with its chunk offsets mapped. Every
// box on the way to the sample tables must be made of whole children, so that no table
// can hide behind bytes the walk skipped.
bool renderBox(const uint8_t* p, const BoxHeader& h, uint64_t at, RenderContext& ctx, Bytes& out) {
  const FourCC type = h.type;
  if (isChunkTable(type)) return renderChunkTable(p, h, at, ctx, out);
  if (type == fourcc("saio")) return ctx.refuse(MP4_REASON_UNSUPPORTED);
  if (type == fourcc("meta") && holdsItemLocations(p, h)) {
    return ctx.refuse(MP4_REASON_UNSUPPORTED);
  }
  if (!onChain(type)) {
    append(out, p, size_t(h.size));
    return true;
  }
  Bytes payload;
  uint64_t offset = h.headerSize;
  int tables = 0;
  while (h.size - offset >= 8) {
    const auto child = parseBoxHeader(p + offset, size_t(h.size - offset), h.size - offset, false);
    if (!child) return ctx.refuse(MP4_REASON_MALFORMED);
    const FourCC c = child->type;
    const bool walked = descendsInto(type, c) ||
                        (type == fourcc("stbl") && (isChunkTable(c) || c == fourcc("saio"))) ||
                        ((type == fourcc("moov") || type == fourcc("trak")) && c == fourcc("meta"));
    if (walked) {
      if (!renderBox(p + offset, *child, at + offset, ctx, payload)) return false;
    } else {
      append(payload, p + offset, size_t(child->size));
    }
    tables += isChunkTable(child->type) ? 1 : 0;
    offset += child->size;
  }
  // A QuickTime container may end in a zero terminator shorter than a box.
  if (!std::all_of(p + offset, p + h.size, [](uint8_t b) { return b == 0; })) {
    return ctx.refuse(MP4_REASON_MALFORMED);
  }
  append(payload, p + offset, size_t(h.size - offset));
  // Sample tables without exactly one chunk offset table are not whole.
  if (type == fourcc("stbl") && tables != 1) return ctx.refuse(MP4_REASON_MALFORMED);
  appendBoxHeader(out, type, payload.size(), h.large);
  append(out, payload.data(), payload.size());
  return true;
}

bool renderMoov(const Bytes& moov, const std::vector<Placement>* placements, RenderContext& ctx,
                Bytes& out) {
  ctx.placements = placements;
  ctx.overflow.clear();
  ctx.tables.clear();
  out.clear();
  const auto h = parseBoxHeader(moov.data(), moov.size(), moov.size(), false);
  if (!h) return ctx.refuse(MP4_REASON_MALFORMED);
  return renderBox(moov.data(), *h, 0, ctx, out);
}

}  // namespace

uint64_t paddingFor(uint64_t moovSize) {
  return moovSize + std::max(kMinGrowthRoom, moovSize / 10) + 8;
}

std::optional<OptimizePlan> planOptimize(FileIO& source, std::optional<uint64_t> padding) {
  if (padding && ((*padding > 0 && *padding < 8) || *padding > kMaxPadding)) {
    return fail(MP4_REASON_INVALID_ARGUMENT), std::nullopt;
  }
  const auto layout = readFileLayout(source, false);
  if (!layout) return std::nullopt;  // the layout reader left its reason
  if (layout->moovCutShort) return fail(MP4_REASON_CUT_SHORT), std::nullopt;
  if (!layout->endsAtEof || layout->cutPaddingAtEnd) {
    return fail(MP4_REASON_MALFORMED), std::nullopt;
  }
  const TopLevelBox& moovBox = layout->boxes[size_t(layout->moov)];
  if (moovBox.header.size > kMaxMoovBytes) return fail(MP4_REASON_TOO_LARGE), std::nullopt;
  Bytes moov(size_t(moovBox.header.size));
  if (!source.read(moovBox.offset, moov.data(), moov.size())) {
    return fail(MP4_REASON_IO_ERROR), std::nullopt;
  }
  if (moovBox.header.toEnd) writeBe32(moov.data(), uint32_t(moov.size()));

  // An mdat no chunk offset points into holds no media (the samples of a chapter track
  // since replaced, say) and is dropped, unless no offset points anywhere; in a
  // fragmented file the fragments address the mdats, and every one is kept.
  RenderContext ctx;
  for (const TopLevelBox& box : layout->boxes) {
    if (box.header.type != fourcc("mdat")) continue;
    Placement m;
    m.oldStart = box.offset;
    m.size = box.header.size;
    ctx.mdats.push_back(m);
  }
  ctx.mdatUsed.assign(ctx.mdats.size(), false);
  {
    Bytes sized;
    if (!renderMoov(moov, nullptr, ctx, sized)) return fail(ctx.reason), std::nullopt;
  }

  // Kept boxes: everything but the moov and padding (dead moovs included); those
  // before both the first mdat and the moov go in front of it (a box that followed the
  // moov never becomes the file's first). A fragmented file keeps its order: its
  // fragments must follow the moov.
  std::vector<Placement> head, rest;
  bool seenMdat = false;
  size_t mdatIndex = 0;  // boxes are in file order, as ctx.mdats
  for (size_t i = 0; i < layout->boxes.size(); ++i) {
    const TopLevelBox& box = layout->boxes[i];
    const FourCC type = box.header.type;
    if (int(i) == layout->moov || isPadding(type) || type == fourcc("moov")) continue;
    // Item locations at top level are absolute offsets we do not patch.
    if (type == fourcc("meta")) return fail(MP4_REASON_UNSUPPORTED), std::nullopt;
    if (type == fourcc("mdat") && !ctx.mdatUsed[mdatIndex++] && ctx.offsets > 0 &&
        !layout->fragmented) {
      continue;
    }
    Placement p;
    p.oldStart = box.offset;
    p.size = box.header.size;
    p.type = type;
    if (box.header.toEnd) {
      p.rewriteHeader = true;
      if (p.size > kMax32) p.grow = 8;
    }
    p.patched = holdsFragmentOffsets(type);
    if (p.patched && p.rewriteHeader) return fail(MP4_REASON_UNSUPPORTED), std::nullopt;
    if (type == fourcc("mdat")) seenMdat = true;
    const bool after = int(i) > layout->moov || (!layout->fragmented && seenMdat);
    (after ? rest : head).push_back(p);
  }

  // The padding in front is gone: a box that no file may begin with goes behind the
  // moov instead, so that the new file opens as the old one did.
  if (!head.empty() && !plausibleFirstBox(head.front().type)) {
    rest.insert(rest.begin(), head.begin(), head.end());
    head.clear();
  }

  // The moov's size depends on which stco tables must become co64, and that on the
  // offsets: repeat until nothing more overflows. Offsets never change a table's size,
  // so a first render without placements gives the size.
  OptimizePlan plan;
  for (int round = 0;; ++round) {
    if (round > kMaxRounds) return fail(MP4_REASON_TOO_LARGE), std::nullopt;
    Bytes sized;
    if (!renderMoov(moov, nullptr, ctx, sized)) return fail(ctx.reason), std::nullopt;
    plan.padding = padding ? *padding : paddingFor(sized.size());
    plan.boxes.clear();
    uint64_t at = 0;
    for (Placement p : head) {
      p.newStart = at;
      at += p.newSize();
      plan.boxes.push_back(p);
    }
    plan.moovAt = at;
    at += sized.size() + plan.padding;
    for (Placement p : rest) {
      p.newStart = at;
      at += p.newSize();
      plan.boxes.push_back(p);
    }
    plan.fileSize = at;
    if (!renderMoov(moov, &plan.boxes, ctx, plan.moov)) return fail(ctx.reason), std::nullopt;
    if (plan.moov.size() != sized.size()) return fail(MP4_REASON_MALFORMED), std::nullopt;
    if (ctx.overflow.empty()) break;
    ctx.widen.insert(ctx.overflow.begin(), ctx.overflow.end());
  }
  plan.tables = std::move(ctx.tables);
  // Every patch is tried now, so that the copy meets no refusal.
  Bytes scratch;
  for (const Placement& p : plan.boxes) {
    if (p.patched && !readPatched(source, plan, p, scratch)) return std::nullopt;
  }
  return plan;
}

std::optional<uint64_t> mapOffset(const OptimizePlan& plan, uint64_t offset) {
  // The kept boxes are in the old file's order: the first that ends past the offset.
  const auto& boxes = plan.boxes;
  auto it =
      std::upper_bound(boxes.begin(), boxes.end(), offset,
                       [](uint64_t o, const Placement& p) { return o < p.oldStart + p.size; });
  if (it != boxes.end() && offset >= it->oldStart) {
    const uint64_t within = offset - it->oldStart;
    return it->newStart + within + (within < 8 ? 0 : it->grow);
  }
  // Just past the end of a kept box that nothing kept follows directly.
  if (it != boxes.begin() && offset == std::prev(it)->oldStart + std::prev(it)->size) {
    return std::prev(it)->newStart + std::prev(it)->newSize();
  }
  return std::nullopt;
}

bool readPatched(FileIO& source, const OptimizePlan& plan, const Placement& p, Bytes& out) {
  if (p.size > kMaxMoovBytes) return fail(MP4_REASON_TOO_LARGE);
  out.resize(size_t(p.size));
  if (!source.read(p.oldStart, out.data(), out.size())) return false;
  MP4Reason reason = MP4_REASON_NONE;
  const OffsetMap map = [&plan](uint64_t offset) { return mapOffset(plan, offset); };
  if (!patchFragmentBox(out, p.oldStart, p.newStart, map, reason)) return fail(reason);
  return true;
}

}  // namespace quorvane::container
