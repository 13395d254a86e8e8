/*
 * Lists boxes by their headers alone, then goes back to the file for contents on demand.
 * fileChildren yields FileBox records with absolute offsets, findFileBox picks one, and
 * readPayload or forEachEntry reads inside it, one under the caller's size cap and the other chunk
 * by chunk.
 */
#include "container/file_boxes.h"

#include <algorithm>

namespace quorvane::container {

std::optional<std::vector<FileBox>> fileChildren(BlockReader& reader, uint64_t begin, uint64_t end,
                                                 size_t limit) {
  std::vector<FileBox> out;
  uint64_t at = begin;
  while (at < end && out.size() < limit) {
    size_t got = 0;
    const uint8_t* p = reader.peek(at, kMaxBoxHeaderSize, got);
    if (!p) return std::nullopt;
    const auto h = parseBoxHeader(p, got, end - at, false);
    if (!h) break;
    out.push_back({at, h->size, h->headerSize, h->type});
    at += h->size;
  }
  return out;
}

const FileBox* findFileBox(const std::vector<FileBox>& boxes, FourCC type) {
  for (const FileBox& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

std::optional<Bytes> readPayload(FileIO& io, const FileBox& box, size_t maxBytes) {
  if (box.payloadSize() > maxBytes) return std::nullopt;
  Bytes out(size_t(box.payloadSize()));
  if (!out.empty() && !io.read(box.payload(), out.data(), out.size())) return std::nullopt;
  return out;
}

bool forEachEntry(FileIO& io, const FileBox& box, uint64_t skip, uint64_t count, size_t entrySize,
                  const std::function<void(const uint8_t*)>& entry) {
  // Dividing the room left avoids the overflow that count * entrySize could have. With a 20-byte
  // payload, skip 8 and 4-byte entries, a count of 3 fits and 4 is refused.
  if (entrySize == 0 || skip > box.payloadSize() ||
      count > (box.payloadSize() - skip) / entrySize) {
    return false;
  }
  constexpr size_t kChunkBytes = 64 * 1024;
  const size_t perChunk = std::max<size_t>(1, kChunkBytes / entrySize);
  Bytes chunk;
  uint64_t at = box.payload() + skip;
  for (uint64_t done = 0; done < count;) {
    const size_t n = size_t(std::min<uint64_t>(perChunk, count - done));
    chunk.resize(n * entrySize);
    if (!io.read(at, chunk.data(), chunk.size())) return false;
    // The pointer is good only during the call, as the next round overwrites the chunk.
    for (size_t i = 0; i < n; ++i) entry(chunk.data() + i * entrySize);
    done += n;
    at += chunk.size();
  }
  return true;
}

}  // namespace quorvane::container
