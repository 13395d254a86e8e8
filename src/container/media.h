// The engine's media besides files: bytes in memory, and a host's callbacks. Each is a
// FileIO, so every reader and the commit work on them as on a file.
#ifndef QUORVANE_CONTAINER_MEDIA_H
#define QUORVANE_CONTAINER_MEDIA_H

#include <cstddef>
#include <memory>
#include <vector>

#include "container/file_io.h"
#include "quorvane/mp4.h"

namespace quorvane::container {

// The `size` bytes at `data`, read in place (never copied, never written): they must
// outlive the FileIO. Writes and truncation fail with MP4_REASON_READ_ONLY.
std::unique_ptr<FileIO> openMemoryView(const void* data, size_t size);

// `bytes` as a file a commit edits in place, growing and cutting it; barriers cost
// nothing, as memory has no crash to survive. The vector must outlive the FileIO.
std::unique_ptr<FileIO> openMemoryBuffer(std::vector<uint8_t>& bytes);

// A host's medium (quorvane/mp4.h). `writable` needs write and truncate, and takes the
// host's lock when it has one. The callbacks' release runs once, when the FileIO goes,
// also when this fails (null, with the reason).
std::unique_ptr<FileIO> openCallbacks(const MP4Callbacks& callbacks, bool writable);

}  // namespace quorvane::container

#endif
