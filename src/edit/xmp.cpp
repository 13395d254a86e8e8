// TagFile: the XMP packet, read from where it lies and set as a whole inside moov/udta.
// A packet at the top level is superseded by the one the save puts into moov/udta (an
// empty one for a removal) and made free after the commit (container/xmp_packet.h).
#include "container/xmp_packet.h"
#include "edit/edit_calls.h"

namespace quorvane {

using namespace edit;
using container::XmpPacket;
using container::XmpPlace;

namespace {

// An empty packet in moov/udta is what a removal that superseded a top-level one left.
bool hasPacket(const XmpPacket& packet) {
  return packet.place != XmpPlace::None && !packet.packet.empty();
}

}  // namespace

std::optional<std::string> TagFile::xmp() const {
  return query<std::optional<std::string>>([&]() -> std::optional<std::string> {
    if (!handle_) return std::nullopt;
    const XmpPacket* packet = container::xmpOf(*handle_);
    if (!packet) return std::nullopt;
    if (packet->changed) {
      if (!packet->pending) return std::nullopt;
      return std::string(packet->pending->begin(), packet->pending->end());
    }
    if (!hasPacket(*packet)) return std::nullopt;
    return std::string(packet->packet.begin(), packet->packet.end());
  });
}

Status TagFile::setXmp(const std::string& text) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    if (text.empty() || text.find('\0') != std::string::npos) {
      return failed(MP4_REASON_INVALID_ARGUMENT);
    }
    if (text.size() > container::kMaxMetadataBytes) return failed(MP4_REASON_TOO_LARGE);
    XmpPacket* packet = container::xmpOf(*handle_);
    if (!packet) return failed(MP4GetLastReason());
    const Bytes bytes(text.begin(), text.end());
    if (!packet->changed && hasPacket(*packet) && packet->packet == bytes) return Status{};
    packet->changed = true;
    packet->pending = bytes;
    return Status{};
  });
}

Status TagFile::removeXmp() {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    XmpPacket* packet = container::xmpOf(*handle_);
    if (!packet) return failed(MP4GetLastReason());
    if (!hasPacket(*packet) && !packet->changed) return Status{};
    packet->changed = true;
    packet->pending.reset();
    return Status{};
  });
}

std::vector<XmpBox> TagFile::xmpBoxes() const {
  return query<std::vector<XmpBox>>([&]() -> std::vector<XmpBox> {
    std::vector<XmpBox> out;
    if (!handle_) return out;
    const XmpPacket* packet = container::xmpOf(*handle_);
    if (!packet || !packet->changed) return out;
    const bool inUdtaUuid = packet->place == XmpPlace::UdtaUuid;
    const char* udtaBox = inUdtaUuid ? "moov/udta/uuid" : "moov/udta/XMP_";
    const bool had = packet->place == XmpPlace::UdtaXmp || inUdtaUuid;
    if (packet->pending) {
      out.push_back({udtaBox, had ? XmpBoxChange::Rewritten : XmpBoxChange::Added, 0, false});
    } else if (!packet->topLevel.empty()) {
      // The empty box that keeps the top-level packet from counting again.
      out.push_back(
          {"moov/udta/XMP_", had ? XmpBoxChange::Rewritten : XmpBoxChange::Added, 0, true});
    } else if (had) {
      out.push_back({udtaBox, XmpBoxChange::Removed, 0, false});
    }
    for (uint64_t at : packet->topLevel) out.push_back({"uuid", XmpBoxChange::MadeFree, at, false});
    return out;
  });
}

}  // namespace quorvane
