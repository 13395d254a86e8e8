// The sample tables that properties sum, streamed from the file in bounded chunks:
// stts (sample durations) and stsz or stz2 (sample sizes).
#ifndef QUORVANE_CONTAINER_SAMPLE_TABLES_H
#define QUORVANE_CONTAINER_SAMPLE_TABLES_H

#include <optional>

#include "container/file_boxes.h"

namespace quorvane::container {

struct SampleTiming {
  uint64_t samples = 0;
  uint64_t duration = 0;  // media timescale
  // Every sample lasts as long, but for a last one that may be cut short.
  bool constant = false;
};

struct SampleSizes {
  uint64_t samples = 0;
  uint64_t bytes = 0;
};

// Nothing when the box is malformed (its count does not fit) or a read fails.
std::optional<SampleTiming> readStts(FileIO& io, const FileBox& stts);
std::optional<SampleSizes> readStsz(FileIO& io, const FileBox& stsz);
std::optional<SampleSizes> readStz2(FileIO& io, const FileBox& stz2);

}  // namespace quorvane::container

#endif
