// The XMP packet: an XMP_ box in moov/udta, or a uuid box of the XMP usertype in
// moov/udta or at the top level. Read as its bytes (the XML text); set as a whole inside
// moov/udta in the moov's own commit.
//
// A packet in moov/udta counts over one at the top level, so that a change of a file
// whose packet lies at the top level is the moov's commit alone: the new packet (or, for
// a removal, an empty XMP_ box, which reads as no packet) goes into moov/udta, and the
// top-level boxes are typed free after the commit point. A crash before it reads the old
// moov and the old top-level packet; after it, the new moov, whose packet counts.
#ifndef QUORVANE_CONTAINER_XMP_PACKET_H
#define QUORVANE_CONTAINER_XMP_PACKET_H

#include <optional>
#include <vector>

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
  // The offsets of the top-level boxes of the XMP usertype (a file open for
  // modification only): a change makes them free once the new moov counts.
  std::vector<uint64_t> topLevel;
};

// The file's packet, read on the first call and kept: moov/udta's XMP_, else its uuid,
// else the first top-level uuid box. An empty packet in moov/udta is none (a removal
// that superseded a top-level packet leaves one). Null (the reason on the thread) when
// it does not read.
XmpPacket* xmpOf(MP4FileOpaque& file);

// The moov box with the pending packet in moov/udta: in place of the box it was read
// from, else as a new XMP_ box (and a new udta when the moov has none); a removed
// packet's box left out, or made an empty XMP_ box while a top-level packet would
// otherwise count again. Nothing when the moov does not parse.
std::optional<Bytes> withXmp(const Bytes& moov, const XmpPacket& xmp);

// The top-level boxes a save of the packet makes free after its commit point: those of
// `topLevel` once the packet changed.
std::vector<uint64_t> xmpBoxesToRetire(const XmpPacket& xmp);

}  // namespace quorvane::container

#endif
