#include "container/optimize.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>

#include "container/box_header.h"
#include "container/file_layout.h"
#include "container/guarded.h"
#include "container/mp4_file.h"

namespace quorvane::container {
namespace {

constexpr uint64_t kMax32 = 0xffffffffu;
constexpr size_t kCopyChunk = 1u << 20;
constexpr uint64_t kMinPadding = 1024;
// The chain moov/trak/mdia/minf/stbl is all the walk descends into.
constexpr int kMaxRenderDepth = 5;

// Where a kept top-level box lands in the new file.
struct Placement {
  uint64_t oldStart = 0;
  uint64_t size = 0;  // old size
  FourCC type = 0;
  uint64_t newStart = 0;
  // Size 0 in the old file: written with its explicit size, in the 64-bit form (8
  // bytes longer) when it needs it.
  bool rewriteHeader = false;
  uint32_t grow = 0;
  uint64_t newSize() const { return size + grow; }
};

struct RenderContext {
  const std::vector<Placement>* placements = nullptr;
  std::set<size_t> widen;     // stco tables to write as co64
  std::set<size_t> overflow;  // stco tables whose offsets no longer fit 32 bits
  size_t table = 0;
  bool failed = false;

  uint64_t map(uint64_t offset) {
    for (const Placement& p : *placements) {
      if (offset < p.oldStart || offset > p.oldStart + p.size) continue;
      const uint64_t within = offset - p.oldStart;
      return p.newStart + within + (within < 8 ? 0 : p.grow);
    }
    failed = true;  // points at nothing that is kept
    return 0;
  }
};

bool isPathContainer(FourCC type) {
  return type == fourcc("moov") || type == fourcc("trak") || type == fourcc("mdia") ||
         type == fourcc("minf") || type == fourcc("stbl");
}

void renderChunkOffsets(const uint8_t* p, const BoxHeader& h, RenderContext& ctx, Bytes& out) {
  const size_t table = ctx.table++;
  const uint8_t* payload = p + h.headerSize;
  const uint64_t payloadSize = h.size - h.headerSize;
  const bool wasWide = h.type == fourcc("co64");
  const size_t width = wasWide ? 8 : 4;
  if (payloadSize < 8) {
    ctx.failed = true;
    return;
  }
  const uint32_t count = readBe32(payload + 4);
  if (uint64_t(count) * width > payloadSize - 8) {
    ctx.failed = true;
    return;
  }
  const bool wide = wasWide || ctx.widen.count(table) > 0;
  Bytes body(payload, payload + 8);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = payload + 8 + size_t(i) * width;
    const uint64_t mapped = ctx.map(wasWide ? readBe64(e) : readBe32(e));
    if (wide) {
      appendBe64(body, mapped);
    } else {
      if (mapped > kMax32) ctx.overflow.insert(table);
      appendBe32(body, uint32_t(mapped));
    }
  }
  append(body, payload + 8 + size_t(count) * width, size_t(payloadSize - 8 - count * width));
  appendBoxHeader(out, wide ? fourcc("co64") : fourcc("stco"), body.size(), h.large);
  append(out, body.data(), body.size());
}

// Renders the box at `p` with its chunk offsets mapped; descends only the chain that
// leads to the sample tables.
void renderBox(const uint8_t* p, size_t size, int depth, RenderContext& ctx, Bytes& out) {
  const auto h = parseBoxHeader(p, size, size, false);
  if (!h) {
    ctx.failed = true;
    return;
  }
  if (h->type == fourcc("stco") || h->type == fourcc("co64")) {
    renderChunkOffsets(p, *h, ctx, out);
    return;
  }
  if (h->type == fourcc("saio")) {
    ctx.failed = true;  // absolute offsets of a kind we do not patch
    return;
  }
  if (!isPathContainer(h->type) || depth >= kMaxRenderDepth) {
    append(out, p, size_t(h->size));
    return;
  }
  Bytes payload;
  size_t offset = h->headerSize;
  while (offset < h->size && !ctx.failed) {
    const auto child =
        parseBoxHeader(p + offset, size_t(h->size) - offset, size_t(h->size) - offset, false);
    if (!child) break;
    renderBox(p + offset, size_t(child->size), depth + 1, ctx, payload);
    offset += size_t(child->size);
  }
  append(payload, p + offset, size_t(h->size) - offset);
  appendBoxHeader(out, h->type, payload.size(), h->large);
  append(out, payload.data(), payload.size());
}

bool copyRange(FileIO& from, uint64_t offset, uint64_t size, FileIO& to, uint64_t at) {
  Bytes buffer(size_t(std::min<uint64_t>(size, kCopyChunk)));
  while (size > 0) {
    const size_t n = size_t(std::min<uint64_t>(size, buffer.size()));
    if (!from.read(offset, buffer.data(), n) || !to.write(at, buffer.data(), n)) return false;
    offset += n;
    at += n;
    size -= n;
  }
  return true;
}

}  // namespace

bool optimizeInto(FileIO& source, FileIO& target) {
  const auto layout = readFileLayout(source, false);
  if (!layout || layout->fragmented || !layout->endsAtEof || layout->cutPaddingAtEnd) {
    return false;
  }
  const TopLevelBox& moovBox = layout->boxes[size_t(layout->moov)];
  if (moovBox.header.size > kMaxMoovBytes) return false;
  Bytes moov(size_t(moovBox.header.size));
  if (!source.read(moovBox.offset, moov.data(), moov.size())) return false;
  if (moovBox.header.toEnd) writeBe32(moov.data(), uint32_t(moov.size()));

  // Kept boxes: everything but the moov and padding (dead moovs included); those
  // before the first mdat go in front of the moov.
  std::vector<Placement> head, rest;
  bool seenMdat = false;
  for (size_t i = 0; i < layout->boxes.size(); ++i) {
    const TopLevelBox& box = layout->boxes[i];
    const FourCC type = box.header.type;
    if (int(i) == layout->moov || isPadding(type) || type == fourcc("moov")) continue;
    if (type == fourcc("meta")) return false;  // item locations we do not patch
    Placement p;
    p.oldStart = box.offset;
    p.size = box.header.size;
    p.type = type;
    if (box.header.toEnd) {
      p.rewriteHeader = true;
      if (p.size > kMax32) p.grow = 8;
    }
    if (type == fourcc("mdat")) seenMdat = true;
    (seenMdat ? rest : head).push_back(p);
  }

  // Moov size depends on which stco tables must become co64, and that on the offsets:
  // repeat until nothing more overflows.
  RenderContext ctx;
  std::vector<Placement> placements;
  Bytes newMoov;
  uint64_t padding = 0;
  for (size_t round = 0;; ++round) {
    if (round > 64) return false;
    ctx.overflow.clear();
    ctx.failed = false;
    ctx.table = 0;
    // First pass for the size (offsets do not change it), second for the values.
    std::vector<Placement> none;
    ctx.placements = &none;
    Bytes sized;
    renderBox(moov.data(), moov.size(), 0, ctx, sized);
    ctx.failed = false;
    ctx.table = 0;
    ctx.overflow.clear();
    padding = std::max<uint64_t>(sized.size(), kMinPadding);
    placements.clear();
    uint64_t at = 0;
    for (Placement p : head) {
      p.newStart = at;
      at += p.newSize();
      placements.push_back(p);
    }
    at += sized.size() + padding;
    for (Placement p : rest) {
      p.newStart = at;
      at += p.newSize();
      placements.push_back(p);
    }
    ctx.placements = &placements;
    newMoov.clear();
    renderBox(moov.data(), moov.size(), 0, ctx, newMoov);
    if (ctx.failed || newMoov.size() != sized.size()) return false;
    if (ctx.overflow.empty()) break;
    ctx.widen.insert(ctx.overflow.begin(), ctx.overflow.end());
  }

  uint64_t at = 0;
  auto copyBox = [&](const Placement& p) {
    if (p.rewriteHeader) {
      Bytes header;
      appendBoxHeader(header, p.type, p.newSize() - 8 - p.grow, p.grow > 0);
      if (!target.write(at, header.data(), header.size())) return false;
      return copyRange(source, p.oldStart + 8, p.size - 8, target, at + header.size());
    }
    return copyRange(source, p.oldStart, p.size, target, at);
  };
  auto placeMoov = [&] {
    Bytes pad;
    appendBoxHeader(pad, fourcc("free"), padding - 8);
    pad.resize(size_t(padding), 0);
    if (!target.write(at, newMoov.data(), newMoov.size()) ||
        !target.write(at + newMoov.size(), pad.data(), pad.size()))
      return false;
    at += newMoov.size() + padding;
    return true;
  };
  for (const Placement& p : placements) {
    // The moov and its padding go in front of the first box of the rest.
    if (p.newStart != at && !placeMoov()) return false;
    if (!copyBox(p)) return false;
    at += p.newSize();
  }
  return !rest.empty() || placeMoov();
}

bool optimizeFile(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return false;
  const std::filesystem::path real(resolved);
  struct stat st {};
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto source = openPosixFile(resolved, false);
  if (!source) return false;

  // A hidden name beside the file, so that the rename stays in one file system.
  std::string temp = real.parent_path().string();
  temp.append("/.").append(real.filename().string()).append(".quorvane-XXXXXX");
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::close(fd);
  bool ok = false;
  {
    auto target = openPosixFile(temp, true);
    // An allocation failure must still reach the clean-up below.
    ok = target && guarded(false, [&] { return optimizeInto(*source, *target); }) &&
         target->barrier();
  }
  ok = ok && ::chmod(temp.c_str(), st.st_mode & 07777) == 0;
  if (ok) {
    // Ownership is kept where we may; a file we cannot chown stays ours.
    [[maybe_unused]] const int owned = ::chown(temp.c_str(), st.st_uid, st.st_gid);
    ok = ::rename(temp.c_str(), resolved) == 0;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  const int dir = ::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace quorvane::container

extern "C" bool MP4Optimize(const char* fileName) {
  return quorvane::container::guarded(
      false, [&] { return fileName && quorvane::container::optimizeFile(fileName); });
}
