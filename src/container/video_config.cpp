/*
 * Turns the payloads of codec configuration, colour, HDR and field boxes into the values reported
 * for a video track. The parsers are independent and keep no state: each checks the size before it
 * reads and returns nothing when the payload is too short or of a kind it does not handle. The
 * codec parsers also build the codec string with its dotted parameters, from the sample entry's
 * code where they are given one.
 */
#include "container/video_config.h"

#include <cstdio>

namespace quorvane::container {
namespace {

std::string format(const char* pattern, auto... values) {
  // Text longer than 63 characters is cut, so patterns must stay short; longer strings are joined
  // from several calls.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

std::string avcProfile(uint8_t profile, uint8_t constraints) {
  switch (profile) {
    case 66:
      return (constraints & 0x40) ? "Constrained Baseline" : "Baseline";
    case 77:
      return "Main";
    case 88:
      return "Extended";
    case 100:
      return "High";
    case 110:
      return (constraints & 0x10) ? "High 10 Intra" : "High 10";
    case 122:
      return (constraints & 0x10) ? "High 4:2:2 Intra" : "High 4:2:2";
    case 244:
      return (constraints & 0x10) ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
    case 44:
      return "CAVLC 4:4:4";
    default:
      return format("Profile %u", unsigned(profile));
  }
}

bool avcHasChromaFields(uint8_t profile) {
  return profile == 100 || profile == 110 || profile == 122 || profile == 144 || profile == 244 ||
         profile == 44;
}

}  // namespace

std::optional<VideoCodec> parseAvcC(FourCC fmt, const uint8_t* p, size_t n) {
  if (n < 7 || p[0] != 1) return std::nullopt;
  VideoCodec v;
  // For avc1 with bytes 64 00 1F this gives "avc1.64001F".
  v.codec = fourccText(fmt) + format(".%02X%02X%02X", p[1], p[2], p[3]);
  v.profile = avcProfile(p[1], p[2]);
  v.bitDepth = 8;
  // The parameter sets, then for the high profiles chroma format and bit depths.
  size_t at = 6;
  for (int kind = 0; kind < 2; ++kind) {
    // A payload that ends early still gives the codec and profile read above, with the bit depth
    // left at 8.
    if (at >= n) return v;
    // The first count (SPS) shares its byte with other bits and uses the low five; the second
    // (PPS) has a byte of its own, which `at` must step over.
    const unsigned count = kind == 0 ? (p[5] & 0x1f) : p[at++];
    for (unsigned i = 0; i < count; ++i) {
      // The two length bytes are checked before they are read, and `at` never passes `n`, so `n -
      // at` cannot wrap.
      if (n - at < 2 || size_t(readBe16(p + at)) > n - at - 2) return v;
      at += 2 + readBe16(p + at);
    }
  }
  // The byte at `at` is the chroma format; the next holds the luma depth less 8 in its low three
  // bits, so 2 means 10 bits.
  if (avcHasChromaFields(p[1]) && n - at >= 3) v.bitDepth = uint16_t((p[at + 1] & 7) + 8);
  return v;
}

std::optional<VideoCodec> parseHvcC(FourCC fmt, const uint8_t* p, size_t n) {
  if (n < 23 || p[0] != 1) return std::nullopt;
  const unsigned space = p[1] >> 6, tier = (p[1] >> 5) & 1, profile = p[1] & 0x1f;
  // The compatibility flags in reverse bit order, then the constraint bytes up to the
  // last that is not zero.
  const uint32_t flags = readBe32(p + 2);
  uint32_t reversed = 0;
  // Bit 31 becomes bit 0: flags 0x60000000 turn into 6, written "6" in the codec string.
  for (int i = 0; i < 32; ++i) reversed |= ((flags >> i) & 1u) << (31 - i);
  VideoCodec v;
  // Space 0 adds no letter, 1 to 3 add A to C. With profile 1, reversed flags 6, low tier and
  // level byte 93, hvc1 gives "hvc1.1.6.L93".
  v.codec = fourccText(fmt) + "." + (space ? std::string(1, char('A' + space - 1)) : "") +
            format("%u.%X.%c%u", profile, reversed, tier ? 'H' : 'L', unsigned(p[12]));
  // Ends at -1 when all six constraint bytes are zero, and then nothing is added; zeros before the
  // last nonzero byte are kept.
  int last = 5;
  while (last >= 0 && p[6 + last] == 0) --last;
  for (int i = 0; i <= last; ++i) v.codec += format(".%X", unsigned(p[6 + i]));
  switch (profile) {
    case 1:
      v.profile = "Main";
      break;
    case 2:
      v.profile = "Main 10";
      break;
    case 3:
      v.profile = "Main Still Picture";
      break;
    case 4:
      v.profile = "Rext";
      break;
    default:
      v.profile = format("Profile %u", profile);
  }
  v.bitDepth = uint16_t((p[17] & 7) + 8);
  return v;
}

std::optional<VideoCodec> parseAv1C(const uint8_t* p, size_t n) {
  // The first byte is a marker bit followed by version 1 in seven bits, hence 0x81.
  if (n < 4 || p[0] != 0x81) return std::nullopt;
  const unsigned profile = p[1] >> 5, level = p[1] & 0x1f, tier = p[2] >> 7;
  const bool high = p[2] & 0x40, twelve = p[2] & 0x20;
  VideoCodec v;
  // The twelve-bit flag counts only together with the high-depth flag and profile 2; otherwise
  // high depth means 10.
  v.bitDepth = uint16_t(high ? (twelve && profile == 2 ? 12 : 10) : 8);
  v.codec = format("av01.%u.%02u%c.%02u", profile, level, tier ? 'H' : 'M', unsigned(v.bitDepth));
  static const char* const kProfiles[3] = {"Main", "High", "Professional"};
  v.profile = profile < 3 ? kProfiles[profile] : format("Profile %u", profile);
  return v;
}

std::optional<VideoCodec> parseVpcC(FourCC fmt, const uint8_t* p, size_t n) {
  // Version 1: profile, level, then bit depth in the high four bits.
  if (n < 4 + 8 || p[0] != 1) return std::nullopt;
  VideoCodec v;
  v.bitDepth = p[6] >> 4;
  v.codec = fourccText(fmt) +
            format(".%02u.%02u.%02u", unsigned(p[4]), unsigned(p[5]), unsigned(v.bitDepth));
  v.profile = format("Profile %u", unsigned(p[4]));
  return v;
}

std::optional<PixelAspect> parsePasp(const uint8_t* p, size_t n) {
  if (n < 8) return std::nullopt;
  PixelAspect a{readBe32(p), readBe32(p + 4)};
  // A zero on either side would make the ratio meaningless, so it counts as no ratio.
  if (a.horizontal == 0 || a.vertical == 0) return std::nullopt;
  return a;
}

std::optional<ColourInfo> parseColr(const uint8_t* p, size_t n) {
  if (n < 4) return std::nullopt;
  ColourInfo c;
  c.type = fourccText(readBe32(p));
  const FourCC type = readBe32(p);
  if (type == fourcc("nclx") || type == fourcc("nclc")) {
    if (n < 10) return std::nullopt;
    c.primaries = readBe16(p + 4);
    c.transfer = readBe16(p + 6);
    c.matrix = readBe16(p + 8);
    // Only nclx has the range byte; for nclc, fullRange keeps its default.
    if (type == fourcc("nclx")) {
      if (n < 11) return std::nullopt;
      c.fullRange = (p[10] & 0x80) != 0;
    }
  } else if (type != fourcc("prof") && type != fourcc("rICC")) {
    return std::nullopt;
  }
  return c;
}

std::optional<MasteringDisplay> parseMdcv(const uint8_t* p, size_t n) {
  if (n < 24) return std::nullopt;
  MasteringDisplay m;
  // Values are kept as stored, in file order and without scaling to units.
  for (int i = 0; i < 3; ++i) {
    m.primaries[i][0] = readBe16(p + 4 * i);
    m.primaries[i][1] = readBe16(p + 4 * i + 2);
  }
  m.whitePoint[0] = readBe16(p + 12);
  m.whitePoint[1] = readBe16(p + 14);
  m.maxLuminance = readBe32(p + 16);
  m.minLuminance = readBe32(p + 20);
  return m;
}

std::optional<ContentLightLevel> parseClli(const uint8_t* p, size_t n) {
  if (n < 4) return std::nullopt;
  return ContentLightLevel{readBe16(p), readBe16(p + 2)};
}

std::optional<DolbyVision> parseDolbyVision(const uint8_t* p, size_t n) {
  if (n < 5) return std::nullopt;
  const uint16_t bits = readBe16(p + 2);
  // The 16 bits hold seven of profile, six of level and three flags: 0x1035 gives profile 8, level
  // 6.
  return DolbyVision{uint8_t(bits >> 9), uint8_t((bits >> 3) & 0x3f), uint8_t(p[4] >> 4)};
}

std::optional<bool> parseFiel(const uint8_t* p, size_t n) {
  if (n < 2) return std::nullopt;
  // The first byte is the field count; any value other than 2 reads as not interlaced.
  return p[0] == 2;
}

// Empty for any other transfer value, which says only that it is neither PQ nor HLG.
std::string hdrOfTransfer(uint16_t transfer) {
  if (transfer == 16) return "PQ";
  if (transfer == 18) return "HLG";
  return {};
}

}  // namespace quorvane::container
