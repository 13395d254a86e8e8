#include "container/xmp_packet.h"

#include <algorithm>
#include <cstring>

#include "container/box_children.h"
#include "container/mp4_file.h"
#include "container/reason.h"
#include "container/user_data_file.h"

namespace quorvane::container {

const uint8_t kXmpUuid[16] = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                              0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

namespace {

bool isXmpUuid(const uint8_t* box, const ChildBox& child) {
  return child.type == fourcc("uuid") && child.headerSize >= 24 &&
         std::memcmp(box + child.offset + child.headerSize - 16, kXmpUuid, 16) == 0;
}

// The packet box among udta's children: XMP_ first, else the XMP uuid.
std::optional<size_t> packetChild(const uint8_t* udta, const std::vector<ChildBox>& kids,
                                  XmpPlace& place) {
  for (size_t i = 0; i < kids.size(); ++i) {
    if (kids[i].type == fourcc("XMP_")) {
      place = XmpPlace::UdtaXmp;
      return i;
    }
  }
  for (size_t i = 0; i < kids.size(); ++i) {
    if (isXmpUuid(udta, kids[i])) {
      place = XmpPlace::UdtaUuid;
      return i;
    }
  }
  return std::nullopt;
}

// The udta boxes among `kids`.
std::vector<ChildBox> udtasAmong(const std::vector<ChildBox>& kids) {
  std::vector<ChildBox> out;
  for (const ChildBox& kid : kids) {
    if (kid.type == fourcc("udta")) out.push_back(kid);
  }
  return out;
}

// The packet of the first of `udtas` (boxes of `source`) that holds one, as `packetChild`
// picks it within that udta.
std::optional<XmpPacket> fromUdtas(const Bytes& source, const std::vector<ChildBox>& udtas) {
  for (const ChildBox& udta : udtas) {
    const auto kids = childBoxes(source, udta.payload(), udta.end());
    XmpPlace place = XmpPlace::None;
    const auto at = packetChild(source.data(), kids, place);
    if (!at) continue;
    const ChildBox& child = kids[*at];
    XmpPacket out;
    out.place = place;
    out.packet.assign(source.begin() + ptrdiff_t(child.payload()),
                      source.begin() + ptrdiff_t(child.end()));
    return out;
  }
  return std::nullopt;
}

// The top-level boxes of the XMP usertype, in file order; nothing when a read fails.
std::optional<std::vector<const TopLevelBox*>> topLevelBoxes(FileIO& io, const FileLayout& layout) {
  std::vector<const TopLevelBox*> out;
  for (const TopLevelBox& box : layout.boxes) {
    if (box.header.type != fourcc("uuid") || box.header.headerSize < 24) continue;
    uint8_t usertype[16];
    if (!io.read(box.offset + box.header.headerSize - 16, usertype, 16)) return std::nullopt;
    if (std::memcmp(usertype, kXmpUuid, 16) == 0) out.push_back(&box);
  }
  return out;
}

std::optional<XmpPacket> fromTopLevel(FileIO& io, const TopLevelBox& box, uint64_t fileSize) {
  const uint64_t size = box.header.size - box.header.headerSize;
  if (size > kMaxMetadataBytes || box.offset + box.header.size > fileSize) {
    setReason(MP4_REASON_TOO_LARGE);
    return std::nullopt;
  }
  XmpPacket out;
  out.place = XmpPlace::TopLevel;
  out.packet.resize(size_t(size));
  if (!io.read(box.offset + box.header.headerSize, out.packet.data(), out.packet.size())) {
    return std::nullopt;
  }
  return out;
}

Bytes packetBox(XmpPlace place, const Bytes& packet) {
  Bytes out;
  if (place == XmpPlace::UdtaUuid) {
    Bytes payload(kXmpUuid, kXmpUuid + 16);
    append(payload, packet.data(), packet.size());
    appendBox(out, fourcc("uuid"), payload);
  } else {
    appendBox(out, fourcc("XMP_"), packet);
  }
  return out;
}

// The box `whole` of `b` with its children rebuilt: `at` replaced by `with` (or left
// out when `with` is null), or `with` added last when `at` is none.
Bytes rebuiltBox(const uint8_t* b, const ChildBox& whole, const std::vector<ChildBox>& kids,
                 std::optional<size_t> at, const Bytes* with) {
  Bytes payload;
  size_t end = whole.payload();
  for (size_t i = 0; i < kids.size(); ++i) {
    if (at && *at == i) {
      if (with) append(payload, with->data(), with->size());
    } else {
      append(payload, b + kids[i].offset, kids[i].size);
    }
    end = kids[i].end();
  }
  if (!at && with) append(payload, with->data(), with->size());
  // What follows the last child (udta's zero terminator) stays last.
  append(payload, b + end, whole.end() - end);
  Bytes out;
  appendBox(out, whole.type, payload, whole.large);
  return out;
}

}  // namespace

XmpPacket* xmpOf(MP4FileOpaque& file) {
  if (file.xmp) return &*file.xmp;
  // Every movie udta, in file order: the moov's an edit handle holds, else a reader's.
  const Bytes* source = file.tree.source.get();
  std::vector<ChildBox> udtas;
  if (file.tree.moov.present) {
    const auto whole = wholeBox(*source, 0, source->size());
    if (whole) udtas = udtasAmong(childBoxes(*source, whole->payload(), whole->end()));
  } else {
    source = movieUdtasOf(file);
    if (!source) return nullptr;
    udtas = childBoxes(*source, 0, source->size());
  }
  std::optional<XmpPacket> inUdta = fromUdtas(*source, udtas);
  if (inUdta && !file.writable) {
    file.xmp = std::move(*inUdta);
    return &*file.xmp;
  }
  // A reader's walk stopped at the moov; the packet may lie after it. A writer needs
  // every top-level packet, which a change makes free.
  std::optional<FileLayout> walked;
  if (!file.writable) {
    walked = readFileLayout(*file.io, false);
    if (!walked) return nullptr;
  }
  const FileLayout& layout = walked ? *walked : file.layout;
  const auto boxes = topLevelBoxes(*file.io, layout);
  if (!boxes) return nullptr;
  XmpPacket out;
  if (inUdta) {
    out = std::move(*inUdta);
  } else if (!boxes->empty()) {
    auto top = fromTopLevel(*file.io, *boxes->front(), layout.fileSize);
    if (!top) return nullptr;
    out = std::move(*top);
  }
  if (file.writable) {
    for (const TopLevelBox* box : *boxes) out.topLevel.push_back(box->offset);
  }
  file.xmp = std::move(out);
  return &*file.xmp;
}

std::optional<Bytes> withXmp(const Bytes& moov, const XmpPacket& xmp) {
  const auto whole = wholeBox(moov, 0, moov.size());
  if (!whole || whole->type != fourcc("moov")) return std::nullopt;
  const auto kids = childBoxes(moov, whole->payload(), whole->end());
  const XmpPlace form = xmp.place == XmpPlace::UdtaUuid ? XmpPlace::UdtaUuid : XmpPlace::UdtaXmp;
  // A removal that retires a top-level packet leaves an empty XMP_ box, which counts
  // over that packet until it is free.
  std::optional<Bytes> box;
  if (xmp.pending) {
    box = packetBox(form, *xmp.pending);
  } else if (!xmp.topLevel.empty()) {
    box = packetBox(XmpPlace::UdtaXmp, Bytes());
  }
  // The packet goes where the reader found it: the first udta holding one, else the first.
  std::optional<size_t> home;
  for (size_t i = 0; i < kids.size(); ++i) {
    if (kids[i].type != fourcc("udta")) continue;
    if (!home) home = i;
    XmpPlace found = XmpPlace::None;
    if (packetChild(moov.data(), childBoxes(moov, kids[i].payload(), kids[i].end()), found)) {
      home = i;
      break;
    }
  }
  if (!home) {
    if (!box) return moov;
    const Bytes newUdta = boxOf(fourcc("udta"), *box);
    return rebuiltBox(moov.data(), *whole, kids, std::nullopt, &newUdta);
  }
  // Each udta rebuilt: the packet in its home, and every packet box of the others left
  // out, so that no reader keeps an old copy.
  Bytes payload;
  size_t end = whole->payload();
  for (size_t i = 0; i < kids.size(); ++i) {
    const ChildBox& kid = kids[i];
    end = kid.end();
    if (kid.type != fourcc("udta")) {
      append(payload, moov.data() + kid.offset, kid.size);
      continue;
    }
    auto inner = childBoxes(moov, kid.payload(), kid.end());
    XmpPlace found = XmpPlace::None;
    auto at = packetChild(moov.data(), inner, found);
    if (i == *home) {
      const Bytes udta = rebuiltBox(moov.data(), kid, inner, at, box ? &*box : nullptr);
      append(payload, udta.data(), udta.size());
      continue;
    }
    // Both forms may lie in one udta: each goes.
    Bytes udta(moov.begin() + ptrdiff_t(kid.offset), moov.begin() + ptrdiff_t(kid.end()));
    while (at) {
      udta = rebuiltBox(udta.data(), ChildBox{0, udta.size(), kid.headerSize, kid.type, kid.large},
                        childBoxes(udta, kid.headerSize, udta.size()), at, nullptr);
      at = packetChild(udta.data(), childBoxes(udta, kid.headerSize, udta.size()), found);
    }
    append(payload, udta.data(), udta.size());
  }
  append(payload, moov.data() + end, whole->end() - end);
  Bytes out;
  appendBox(out, whole->type, payload, whole->large);
  return out;
}

std::vector<uint64_t> xmpBoxesToRetire(const XmpPacket& xmp) {
  return xmp.changed ? xmp.topLevel : std::vector<uint64_t>{};
}

}  // namespace quorvane::container
