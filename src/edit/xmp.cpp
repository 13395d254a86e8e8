// TagFile: the XMP packet, read from where it lies and set as a whole inside moov/udta.
#include "container/xmp_packet.h"
#include "edit/edit_calls.h"

namespace quorvane {

using namespace edit;
using container::XmpPacket;
using container::XmpPlace;

namespace {

Status topLevelRefused() {
  Status status = failed(MP4_REASON_UNSUPPORTED);
  status.detail =
      "the XMP packet is a box of its own outside the moov, which a save does not rewrite "
      "(a crash could leave it old beside the new moov)";
  return status;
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
    if (packet->place == XmpPlace::None) return std::nullopt;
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
    if (packet->place == XmpPlace::TopLevel) return topLevelRefused();
    const Bytes bytes(text.begin(), text.end());
    if (!packet->changed && packet->place != XmpPlace::None && packet->packet == bytes) {
      return Status{};
    }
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
    if (packet->place == XmpPlace::TopLevel) return topLevelRefused();
    if (packet->place == XmpPlace::None && !packet->changed) return Status{};
    packet->changed = true;
    packet->pending.reset();
    return Status{};
  });
}

}  // namespace quorvane
