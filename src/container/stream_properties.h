// The properties of a file, read from its first moov through the file: the headers and
// sample descriptions in small bounded reads, the sample tables streamed, and for a
// fragmented file mehd or else the sums of its fragments' truns.
#ifndef QUORVANE_CONTAINER_STREAM_PROPERTIES_H
#define QUORVANE_CONTAINER_STREAM_PROPERTIES_H

#include <optional>

#include "container/file_io.h"
#include "container/file_layout.h"
#include "quorvane/properties.h"

namespace quorvane::container {

// Tracks listed at most; a moov with more lists the first ones.
constexpr size_t kMaxTracks = 1024;
// Largest header box (mvhd, tkhd, mdhd, ...) and sample description read.
constexpr size_t kMaxHeaderBoxBytes = 64 * 1024;
constexpr size_t kMaxSampleDescriptionBytes = 1 << 20;

// Nothing (with the reason left on the thread) when a read fails. Boxes that do not
// hold together leave what they would give unset: a track lists with what did read.
std::optional<MovieProperties> readProperties(FileIO& io, const FileLayout& layout);

}  // namespace quorvane::container

#endif
