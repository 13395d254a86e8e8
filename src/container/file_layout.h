// The top-level boxes of a file: where the first moov is, what is padding, whether the
// file is fragmented.
#ifndef QUORVANE_CONTAINER_FILE_LAYOUT_H
#define QUORVANE_CONTAINER_FILE_LAYOUT_H

#include <optional>
#include <vector>

#include "container/box_header.h"
#include "container/file_io.h"

namespace quorvane::container {

// More top-level boxes than any real file has; beyond it the walk stops.
constexpr size_t kMaxTopLevelBoxes = 100000;

struct TopLevelBox {
  uint64_t offset = 0;
  BoxHeader header;
};

struct FileLayout {
  uint64_t fileSize = 0;
  std::vector<TopLevelBox> boxes;
  int moov = -1;            // index of the first moov: the one that counts
  bool fragmented = false;  // a moof was seen
  // The boxes end exactly at the end of the file, so a box may be appended. False
  // when the walk met trailing bytes that are no box, or a box cut short by the end.
  bool endsAtEof = true;
  // The last box is padding (free, skip, wide or a dead moov) cut short by the end
  // of the file, as an interrupted append leaves it; it counts as ending there.
  bool cutPaddingAtEnd = false;
  // The first moov runs past the end of the file (a partial download): its header
  // keeps the size it declares; only what the file holds of it can be read.
  bool moovCutShort = false;
};

// True when the first moov comes before every mdat ("fast start").
bool moovBeforeMedia(const FileLayout& layout);

// True for the box types whose space may be reused.
bool isPadding(FourCC type);

// True for a type an MPEG-4 file may begin with: the known first boxes, or four
// printable characters. Keeps text and other formats out.
bool plausibleFirstBox(FourCC type);

// Walks the top-level box headers. With `untilMoov`, stops after the first moov (all
// a reader needs). Nothing when the file is empty, is no box structure, or holds no
// moov; a first moov cut short by the end of the file is the last box.
std::optional<FileLayout> readFileLayout(FileIO& io, bool untilMoov);

}  // namespace quorvane::container

#endif
