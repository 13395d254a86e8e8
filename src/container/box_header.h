// Box headers: parsing with every size checked, and rendering in the form a box had.
#ifndef QUORVANE_CONTAINER_BOX_HEADER_H
#define QUORVANE_CONTAINER_BOX_HEADER_H

#include <cstdint>
#include <optional>

#include "container/bytes.h"
#include "formats/box_header.h"

namespace quorvane::container {

// Parsing is the one of formats/box_header.h, which HEIF images are walked by too.
using formats::BoxHeader;
using formats::kMaxBoxHeaderSize;
using formats::parseBoxHeader;

// Appends a header for a box of `payloadSize` bytes after the header; 64-bit form when
// `keepLarge` or when the size needs it.
void appendBoxHeader(Bytes& out, FourCC type, uint64_t payloadSize, bool keepLarge = false);
// Appends the whole box: its header, then the payload.
void appendBox(Bytes& out, FourCC type, const Bytes& payload, bool keepLarge = false);
// The box alone.
Bytes boxOf(FourCC type, const Bytes& payload);

}  // namespace quorvane::container

#endif
