// The XMP packet: an XMP_ box in moov/udta, or a uuid box of the XMP usertype in
// moov/udta or at the top level. Read as its bytes (the XML text); set as a whole inside
// moov/udta in the moov's own commit. A packet at the top level, outside the moov, is
// not rewritten: the commit replaces the moov alone, and changing that box too could
// leave it old beside a new moov after a crash.
#ifndef QUORVANE_CONTAINER_XMP_PACKET_H
#define QUORVANE_CONTAINER_XMP_PACKET_H

#include <optional>

#include "container/bytes.h"

struct MP4FileOpaque;

namespace quorvane::container {

// The usertype of XMP's uuid box: BE7ACFCB-97A9-42E8-9C71-999491E3AFAC.
extern const uint8_t kXmpUuid[16];

enum class XmpPlace : uint8_t { None, UdtaXmp, UdtaUuid, TopLevel };

struct XmpPacket {
  XmpPlace place = XmpPlace::None;  // where the packet that counts lies
  Bytes packet;                     // as stored
  bool changed = false;             // an edit set or removed it
  std::optional<Bytes> pending;     // the new packet; none with `changed`: removed
};

// The file's packet, read on the first call and kept: moov/udta's XMP_, else its uuid,
// else the first top-level uuid box. Null (the reason on the thread) when it does not
// read.
XmpPacket* xmpOf(MP4FileOpaque& file);

// The moov box with the pending packet in moov/udta: in place of the box it was read
// from, else as a new XMP_ box (and a new udta when the moov has none); a removed
// packet's box left out. Nothing when the moov does not parse.
std::optional<Bytes> withXmp(const Bytes& moov, const XmpPacket& xmp);

}  // namespace quorvane::container

#endif
