/*
 * Walks the top-level boxes of a file header by header, recording where the first moov lies and
 * how the walk ended. What a box cut short by the end of the file means depends on what came
 * before: once a moov was met the layout is kept, but earlier the walk fails, unless the cut box
 * is itself a moov whose first child has a readable header.
 */
#include "container/file_layout.h"

#include <limits>

#include "container/block_reader.h"
#include "container/reason.h"

namespace quorvane::container {

bool moovBeforeMedia(const FileLayout& layout) {
  if (layout.moov < 0) return false;
  for (int i = 0; i < layout.moov; ++i) {
    if (layout.boxes[size_t(i)].header.type == fourcc("mdat")) return false;
  }
  return true;
}

bool isPadding(FourCC type) {
  return type == fourcc("free") || type == fourcc("skip") || type == fourcc("wide");
}

bool plausibleFirstBox(FourCC type) {
  if (type == fourcc("ftyp") || type == fourcc("moov") || isPadding(type) ||
      type == fourcc("mdat") || type == fourcc("pnot") || type == fourcc("uuid") ||
      type == fourcc("styp")) {
    return true;
  }
  // Goes through the four bytes from the highest down; 0x20 to 0x7e is printable ASCII, so a type
  // holding a 0 or 0xa9 byte is refused.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint32_t c = (type >> shift) & 0xff;
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

namespace {

// A box cut short that still holds its first child whole (a moov its mvhd): the start
// of a real one, not a stray header.
bool holdsAWholeChild(BlockReader& reader, uint64_t offset, const BoxHeader& header,
                      uint64_t room) {
  // Room for a child's 8-byte header is needed, and the test also keeps the subtraction below from
  // wrapping.
  if (room < uint64_t(header.headerSize) + 8) return false;
  size_t got = 0;
  const uint8_t* p = reader.peek(offset + header.headerSize, 16, got);
  return p && parseBoxHeader(p, got, room - header.headerSize, false).has_value();
}

}  // namespace

std::optional<FileLayout> readFileLayout(FileIO& io, bool untilMoov) {
  const auto fileSize = io.size();
  if (!fileSize) return std::nullopt;
  if (*fileSize < 8) {
    setReason(MP4_REASON_NOT_MP4);
    return std::nullopt;
  }
  FileLayout layout;
  layout.fileSize = *fileSize;
  BlockReader reader(io, *fileSize);
  uint64_t offset = 0;
  while (offset < *fileSize) {
    if (layout.boxes.size() >= kMaxTopLevelBoxes) {
      layout.endsAtEof = false;
      break;
    }
    const uint64_t room = *fileSize - offset;
    size_t got = 0;
    const uint8_t* p = reader.peek(offset, 16, got);
    if (!p) return std::nullopt;  // the read left its reason
    // Judge the size against the file separately, to tell a cut box from garbage.
    auto header = parseBoxHeader(p, got, std::numeric_limits<uint64_t>::max() - offset, false);
    // A 32-bit size of 0 means by the format that the box runs to the end of the file, so the
    // header is parsed again against the real room left.
    if (!header && got >= 8 && readBe32(p) == 0) header = parseBoxHeader(p, got, room, true);
    if (!header) {
      if (layout.boxes.empty()) {
        setReason(MP4_REASON_NOT_MP4);
        return std::nullopt;
      }
      layout.endsAtEof = false;
      break;
    }
    const bool isMoov = header->type == fourcc("moov");
    if (header->size > room) {
      // Cut short by the end of the file.
      if (isMoov && layout.moov < 0 && holdsAWholeChild(reader, offset, *header, room)) {
        layout.moov = int(layout.boxes.size());
        layout.moovCutShort = true;
        layout.endsAtEof = false;
        layout.boxes.push_back({offset, *header});
        break;
      }
      if (layout.moov < 0) {
        setReason(layout.boxes.empty() ? MP4_REASON_NOT_MP4 : MP4_REASON_MALFORMED);
        return std::nullopt;
      }
      // A moov here is a later one, since the first was already met, so it counts as free space.
      // Its size is clipped: 5000 bytes declared with 1000 left is recorded as 1000, and endsAtEof
      // stays true.
      if (isPadding(header->type) || isMoov) {
        header->size = room;
        layout.cutPaddingAtEnd = true;
        layout.boxes.push_back({offset, *header});
      } else {
        layout.endsAtEof = false;
      }
      break;
    }
    if (layout.boxes.empty() && !plausibleFirstBox(header->type)) {
      setReason(MP4_REASON_NOT_MP4);
      return std::nullopt;
    }
    if (isMoov && layout.moov < 0) layout.moov = int(layout.boxes.size());
    if (header->type == fourcc("moof")) layout.fragmented = true;
    layout.boxes.push_back({offset, *header});
    offset += header->size;
    // After this early stop endsAtEof merely keeps its initial value; it tells something only
    // after a full walk.
    if (untilMoov && layout.moov >= 0) break;
  }
  if (layout.moov < 0) {
    // Boxes of a kind an MPEG-4 file begins with, but no moov among them.
    setReason(layout.boxes.size() > 1 ? MP4_REASON_MALFORMED : MP4_REASON_NOT_MP4);
    return std::nullopt;
  }
  return layout;
}

}  // namespace quorvane::container
