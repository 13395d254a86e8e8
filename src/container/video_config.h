// Video decoder configurations and the picture boxes of a visual sample entry: avcC,
// hvcC, av1C and vpcC give the codec string, a readable profile and the bit depth;
// pasp, colr, mdcv, clli, dvcC/dvvC and fiel the rest. Each parses its payload.
#ifndef QUORVANE_CONTAINER_VIDEO_CONFIG_H
#define QUORVANE_CONTAINER_VIDEO_CONFIG_H

#include <optional>
#include <string>

#include "container/bytes.h"
#include "quorvane/properties.h"

namespace quorvane::container {

struct VideoCodec {
  std::string codec;    // RFC 6381: "avc1.64001F", "hvc1.1.6.L93.B0", "av01.0.05M.08"
  std::string profile;  // "High", "Main 10", ...
  uint16_t bitDepth = 0;
};

// `format` is the sample entry's four-cc, which the codec string starts with.
std::optional<VideoCodec> parseAvcC(FourCC format, const uint8_t* p, size_t n);
std::optional<VideoCodec> parseHvcC(FourCC format, const uint8_t* p, size_t n);
std::optional<VideoCodec> parseAv1C(const uint8_t* p, size_t n);
std::optional<VideoCodec> parseVpcC(FourCC format, const uint8_t* p, size_t n);

struct PixelAspect {
  uint32_t horizontal = 1;
  uint32_t vertical = 1;
};
std::optional<PixelAspect> parsePasp(const uint8_t* p, size_t n);
std::optional<ColourInfo> parseColr(const uint8_t* p, size_t n);
std::optional<MasteringDisplay> parseMdcv(const uint8_t* p, size_t n);
std::optional<ContentLightLevel> parseClli(const uint8_t* p, size_t n);
std::optional<DolbyVision> parseDolbyVision(const uint8_t* p, size_t n);
// True when the picture is stored as two fields.
std::optional<bool> parseFiel(const uint8_t* p, size_t n);

// "PQ" or "HLG" for those transfer characteristics, else empty.
std::string hdrOfTransfer(uint16_t transfer);

}  // namespace quorvane::container

#endif
