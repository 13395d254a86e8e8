// Boxes read from the file by their headers, without loading their parents: the
// children of a region, a small box's payload, and a table's entries in bounded chunks.
#ifndef QUORVANE_CONTAINER_FILE_BOXES_H
#define QUORVANE_CONTAINER_FILE_BOXES_H

#include <functional>
#include <optional>
#include <vector>

#include "container/block_reader.h"
#include "container/box_header.h"
#include "container/file_io.h"

namespace quorvane::container {

struct FileBox {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t headerSize = 8;
  FourCC type = 0;
  uint64_t payload() const { return offset + headerSize; }
  uint64_t payloadSize() const { return size - headerSize; }
  uint64_t end() const { return offset + size; }
};

// The boxes in [begin, end), up to the first that does not fit and at most `limit`.
// Nothing on a read error.
std::optional<std::vector<FileBox>> fileChildren(BlockReader& reader, uint64_t begin, uint64_t end,
                                                 size_t limit);

// The first box of this type.
const FileBox* findFileBox(const std::vector<FileBox>& boxes, FourCC type);

// The payload of `box` when it is at most `maxBytes` long; nothing otherwise or on a
// read error.
std::optional<Bytes> readPayload(FileIO& io, const FileBox& box, size_t maxBytes);

// Calls `entry` for each of `count` entries of `entrySize` bytes that start `skip`
// bytes into the payload of `box`, reading them in chunks of bounded size. False when
// they do not fit in the box or a read fails.
bool forEachEntry(FileIO& io, const FileBox& box, uint64_t skip, uint64_t count, size_t entrySize,
                  const std::function<void(const uint8_t*)>& entry);

}  // namespace quorvane::container

#endif
