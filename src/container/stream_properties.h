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
// Frames a second past any real track (high-speed cameras record a few thousand): sample
// times that give more are wrong, and the track reports no frame rate.
constexpr uint64_t kMaxFrameRate = 10'000;

// Nothing (with the reason left on the thread) when a read fails. Boxes that do not
// hold together leave what they would give unset: a track lists with what did read.
std::optional<MovieProperties> readProperties(FileIO& io, const FileLayout& layout);

}  // namespace quorvane::container

#endif
