// The full rewrite: moov first, padding after it, the rest behind, every chunk offset
// patched.
#ifndef QUORVANE_CONTAINER_OPTIMIZE_H
#define QUORVANE_CONTAINER_OPTIMIZE_H

#include <string>

#include "container/file_io.h"

namespace quorvane::container {

// Writes the rewritten file from `source` into the empty `target`. Refuses (false)
// fragmented files, files whose structure is not whole, and files whose absolute
// offsets it cannot patch (sample auxiliary offsets, a top-level meta).
bool optimizeInto(FileIO& source, FileIO& target);

// Rewrites the file at `path` through a temporary file in the same folder and a rename
// that keeps the file's mode; on failure the original is untouched.
bool optimizeFile(const std::string& path);

}  // namespace quorvane::container

#endif
