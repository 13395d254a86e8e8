#include "container/mp4_file.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "container/block_reader.h"
#include "container/box_header.h"
#include "container/guarded.h"
#include "container/media.h"
#include "container/reason.h"

using namespace quorvane::container;

namespace {

// Finds the item list's udta among the moov's children by their headers alone and loads
// it: the first holding a meta with handler mdir, else the first udta (its offset in
// `at`); the sample tables are never read.
std::optional<MetadataTree> loadUdta(FileIO& io, const FileLayout& layout, uint64_t& at) {
  const TopLevelBox& moov = layout.boxes[size_t(layout.moov)];
  BlockReader reader(io, layout.fileSize);
  uint64_t offset = moov.offset + moov.header.headerSize;
  // A moov cut short is read as far as the file goes.
  const uint64_t end = std::min(moov.offset + moov.header.size, layout.fileSize);
  std::optional<MetadataTree> first;
  for (size_t count = 0; offset < end && count < kMaxChildBoxes; ++count) {
    size_t got = 0;
    const uint8_t* p = reader.peek(offset, 16, got);
    if (!p) return std::nullopt;
    auto child = parseBoxHeader(p, got, end - offset, false);
    bool cut = false;
    if (!child && layout.moovCutShort) {
      child = parseBoxHeader(p, got, std::numeric_limits<uint64_t>::max() - offset, false);
      if (!child || child->type != fourcc("udta")) break;
      cut = true;
    }
    if (!child) break;
    if (child->type == fourcc("udta")) {
      const uint64_t size = std::min(child->size, end - offset);
      if (size > kMaxMetadataBytes) {
        setReason(MP4_REASON_TOO_LARGE);
        return std::nullopt;
      }
      Bytes udta(static_cast<size_t>(size));
      if (!io.read(offset, udta.data(), udta.size())) return std::nullopt;
      MetadataTree tree = cut ? treeFromCutUdta(std::move(udta)) : treeFromUdta(std::move(udta));
      if (holdsItemListMeta(tree)) {
        at = offset;
        return tree;
      }
      if (!first) {
        at = offset;
        first = std::move(tree);
      }
    }
    if (cut) break;
    offset += child->size;
  }
  return first ? std::move(first) : MetadataTree{};
}

std::optional<MetadataTree> loadMoov(FileIO& io, const FileLayout& layout) {
  const TopLevelBox& moov = layout.boxes[size_t(layout.moov)];
  if (moov.header.size > kMaxMoovBytes) {
    setReason(MP4_REASON_TOO_LARGE);
    return std::nullopt;
  }
  Bytes bytes(size_t(moov.header.size));
  if (!io.read(moov.offset, bytes.data(), bytes.size())) return std::nullopt;
  if (moov.header.toEnd) writeBe32(bytes.data(), uint32_t(bytes.size()));
  return treeFromMoov(std::move(bytes));
}

// The header at the first moov's place still is that moov's.
bool stillTheMoov(FileIO& io, const FileLayout& layout) {
  const TopLevelBox& moov = layout.boxes[size_t(layout.moov)];
  uint8_t header[8];
  if (!io.read(moov.offset, header, sizeof header)) return false;
  const uint32_t size = readBe32(header);
  const uint32_t expected = moov.header.large   ? 1
                            : moov.header.toEnd ? 0
                                                : uint32_t(moov.header.size);
  return readBe32(header + 4) == fourcc("moov") && size == expected;
}

}  // namespace

namespace quorvane::container {

constexpr int kRacedReadAttempts = 8;

MP4FileHandle readThrough(std::unique_ptr<FileIO> io) {
  if (!io) return MP4_INVALID_FILE_HANDLE;
  // A save running meanwhile may turn the moov this read found into padding and a later
  // save write over it; the moov's header read again afterwards tells whether what was
  // read is still that moov. And a walk that passed a slot just before a save made it
  // the moov may reach the old moov just after the save retired it, and find none.
  // Read again then, a few times at most; when the moov moved under the read, a save is
  // running: wait a little longer each time, so that saves back to back on a loaded
  // machine leave a read its moment.
  for (int attempt = 0;; ++attempt) {
    // The walk and the udta from the bytes first read where they lie in them; the
    // check after them reads the file again.
    FirstBlockCache walk(*io);
    auto layout = readFileLayout(walk, true);
    std::optional<MetadataTree> tree;
    uint64_t udtaAt = 0;
    if (layout) tree = loadUdta(walk, *layout, udtaAt);
    const bool settled =
        layout ? stillTheMoov(*io, *layout) : MP4GetLastReason() != MP4_REASON_MALFORMED;
    const bool last = layout ? attempt == kRacedReadAttempts - 1 : attempt >= 2;
    if (settled || last) {
      if (!layout || !tree) return MP4_INVALID_FILE_HANDLE;
      if (!settled) {
        setReason(MP4_REASON_BUSY);
        return MP4_INVALID_FILE_HANDLE;
      }
      auto file = std::make_unique<MP4FileOpaque>();
      file->io = std::move(io);
      file->layout = std::move(*layout);
      file->tree = std::move(*tree);
      file->udtaAt = udtaAt;
      file->firstBlock = walk.takeFirst();
      return file.release();
    }
    if (layout && !settled) std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
  }
}

MP4FileHandle modifyThrough(std::unique_ptr<FileIO> io, uint32_t flags) {
  if (!io) return MP4_INVALID_FILE_HANDLE;
  auto layout = readFileLayout(*io, false);
  if (!layout) return MP4_INVALID_FILE_HANDLE;
  if (layout->moovCutShort) {
    setReason(MP4_REASON_CUT_SHORT);
    return MP4_INVALID_FILE_HANDLE;
  }
  const TopLevelBox& moov = layout->boxes[size_t(layout->moov)];
  if (moov.header.toEnd && moov.header.size > 0xffffffffu) {
    setReason(MP4_REASON_TOO_LARGE);
    return MP4_INVALID_FILE_HANDLE;
  }
  auto tree = loadMoov(*io, *layout);
  if (!tree) return MP4_INVALID_FILE_HANDLE;
  if (!tree->moov.present) {
    setReason(MP4_REASON_MALFORMED);
    return MP4_INVALID_FILE_HANDLE;
  }
  if (tree->moov.tail.size >= 8) {
    // A child runs past the moov's end, so the moov's size is not to be trusted, nor
    // what the walk found after it: a commit may use only the boxes in front of it.
    layout->boxes.resize(size_t(layout->moov) + 1);
    layout->endsAtEof = false;
    layout->cutPaddingAtEnd = false;
  }
  auto file = std::make_unique<MP4FileOpaque>();
  file->io = std::move(io);
  file->writable = true;
  file->flags = flags;
  file->layout = std::move(*layout);
  file->tree = std::move(*tree);
  return file.release();
}

QuickTimeMetadata* quickTimeOf(MP4FileOpaque& file) {
  if (!file.quickTime) {
    if (file.tree.moov.present) {
      file.quickTime = quickTimeOfMoov(*file.tree.source);
    } else {
      file.quickTime = readQuickTime(*file.io, file.layout);
      if (!file.quickTime) return nullptr;
    }
  }
  return &*file.quickTime;
}

std::optional<ChapterList> chaptersOnDisk(MP4FileOpaque& file) {
  if (file.tree.moov.present) {
    return readChapters(*file.io, file.layout.fileSize, *file.tree.source);
  }
  const TopLevelBox& moov = file.layout.boxes[size_t(file.layout.moov)];
  if (moov.header.size > kMaxMoovBytes) return std::nullopt;
  Bytes bytes(size_t(moov.header.size));
  if (!file.io->read(moov.offset, bytes.data(), bytes.size())) return std::nullopt;
  if (moov.header.toEnd) writeBe32(bytes.data(), uint32_t(bytes.size()));
  return readChapters(*file.io, file.layout.fileSize, bytes);
}

uint64_t movieEndMs(MP4FileOpaque& file) {
  if (file.tree.source) {
    if (const uint64_t ms = movieDurationMs(*file.tree.source)) return ms;
  }
  const MovieProperties* movie = propertiesOf(file);
  if (!movie || movie->timescale == 0) return 0;
  return uint64_t((unsigned __int128)movie->duration * 1000 / movie->timescale);
}

}  // namespace quorvane::container

extern "C" {

MP4FileHandle MP4Read(const char* fileName) {
  return guarded(MP4_INVALID_FILE_HANDLE, [&] {
    if (!fileName) {
      setReason(MP4_REASON_INVALID_ARGUMENT);
      return MP4_INVALID_FILE_HANDLE;
    }
    return readThrough(openPosixFile(fileName, false));
  });
}

MP4Reason MP4FileReadOnlyReason(MP4FileHandle hFile) {
  if (!hFile) return MP4_REASON_INVALID_ARGUMENT;
  return hFile->layout.moovCutShort ? MP4_REASON_CUT_SHORT : MP4_REASON_NONE;
}

MP4FileHandle MP4Modify(const char* fileName, uint32_t flags) {
  return guarded(MP4_INVALID_FILE_HANDLE, [&] {
    if (!fileName) {
      setReason(MP4_REASON_INVALID_ARGUMENT);
      return MP4_INVALID_FILE_HANDLE;
    }
    return modifyThrough(openPosixFile(fileName, true), flags);
  });
}

MP4FileHandle MP4ReadMemory(const void* data, size_t size) {
  return guarded(MP4_INVALID_FILE_HANDLE, [&] {
    if (!data && size > 0) {
      setReason(MP4_REASON_INVALID_ARGUMENT);
      return MP4_INVALID_FILE_HANDLE;
    }
    return readThrough(openMemoryView(data, size));
  });
}

MP4FileHandle MP4ReadCallbacks(const MP4Callbacks* callbacks) {
  return guarded(MP4_INVALID_FILE_HANDLE, [&] {
    if (!callbacks) {
      setReason(MP4_REASON_INVALID_ARGUMENT);
      return MP4_INVALID_FILE_HANDLE;
    }
    return readThrough(openCallbacks(*callbacks, false));
  });
}

MP4FileHandle MP4ModifyCallbacks(const MP4Callbacks* callbacks, uint32_t flags) {
  return guarded(MP4_INVALID_FILE_HANDLE, [&] {
    if (!callbacks) {
      setReason(MP4_REASON_INVALID_ARGUMENT);
      return MP4_INVALID_FILE_HANDLE;
    }
    return modifyThrough(openCallbacks(*callbacks, true), flags);
  });
}

}  // extern "C"
