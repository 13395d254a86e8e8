#include "container/audio_config.h"

#include "container/bit_reader.h"

namespace quorvane::container {
namespace {

constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// Channels of channelConfiguration 1 to 14; 0 where the value is reserved.
constexpr uint16_t kAacChannels[15] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8};

uint8_t objectType(BitReader& r) {
  const uint32_t type = r.read(5);
  return uint8_t(type == 31 ? 32 + r.read(6) : type);
}

uint32_t samplingRate(BitReader& r) {
  const uint32_t index = r.read(4);
  if (index == 15) return r.read(24);
  return index < 13 ? kAacRates[index] : 0;
}

// A program_config_element: the channels its elements carry.
uint16_t programConfigChannels(BitReader& r) {
  r.read(4 + 2 + 4);  // element tag, object type, sampling frequency index
  const uint32_t front = r.read(4), side = r.read(4), back = r.read(4), lfe = r.read(2);
  const uint32_t assoc = r.read(3), cc = r.read(4);
  if (r.read(1)) r.read(4);  // mono mixdown
  if (r.read(1)) r.read(4);  // stereo mixdown
  if (r.read(1)) r.read(3);  // matrix mixdown
  uint16_t channels = 0;
  for (uint32_t i = 0; i < front + side + back; ++i) {
    channels += r.read(1) ? 2 : 1;
    r.read(4);
  }
  channels += uint16_t(lfe);
  r.skip(uint64_t(lfe) * 4 + uint64_t(assoc) * 4 + uint64_t(cc) * 5);
  return channels;
}

bool isGeneralAudio(uint8_t type) {
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
      return true;
    default:
      return false;
  }
}

// Reads one descriptor's tag and length (up to four 7-bit groups); `at` moves past them.
bool descriptor(const uint8_t* p, size_t n, size_t& at, uint8_t& tag, size_t& length) {
  if (at >= n) return false;
  tag = p[at++];
  length = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= n) return false;
    const uint8_t b = p[at++];
    length = (length << 7) | (b & 0x7f);
    if (!(b & 0x80)) break;
  }
  return length <= n - at;
}

std::optional<EsDecoderConfig> decoderConfig(const uint8_t* p, size_t n) {
  if (n < 13) return std::nullopt;
  EsDecoderConfig c;
  c.objectTypeIndication = p[0];
  c.streamType = p[1] >> 2;
  c.maxBitrate = readBe32(p + 5);
  c.avgBitrate = readBe32(p + 9);
  size_t at = 13;
  uint8_t tag = 0;
  size_t length = 0;
  while (descriptor(p, n, at, tag, length)) {
    if (tag == 5) {
      c.specificInfo.assign(p + at, p + at + length);
      break;
    }
    at += length;
  }
  return c;
}

}  // namespace

std::optional<EsDecoderConfig> parseEsds(const uint8_t* p, size_t n) {
  size_t at = 4;  // version and flags
  uint8_t tag = 0;
  size_t length = 0;
  if (n < 4 || !descriptor(p, n, at, tag, length)) return std::nullopt;
  if (tag == 4) return decoderConfig(p + at, length);
  if (tag != 3 || length < 3) return std::nullopt;
  const uint8_t* es = p + at;
  const size_t esSize = length;
  const uint8_t flags = es[2];
  size_t inner = 3;
  if (flags & 0x80) inner += 2;  // depends on an ES id
  if (flags & 0x40) {            // URL
    if (inner >= esSize) return std::nullopt;
    inner += 1 + es[inner];
  }
  if (flags & 0x20) inner += 2;  // OCR ES id
  while (inner < esSize && descriptor(es, esSize, inner, tag, length)) {
    if (tag == 4) return decoderConfig(es + inner, length);
    inner += length;
  }
  return std::nullopt;
}

std::optional<AacConfig> parseAudioSpecificConfig(const uint8_t* p, size_t n) {
  BitReader r(p, n);
  AacConfig c;
  c.objectType = objectType(r);
  uint32_t rate = samplingRate(r);
  const uint32_t channelConfig = r.read(4);
  uint32_t extensionRate = 0;
  if (c.objectType == 5 || c.objectType == 29) {
    // Explicit hierarchical signalling: the extension's rate, then the core's type.
    c.sbr = true;
    c.ps = c.objectType == 29;
    extensionRate = samplingRate(r);
    c.objectType = objectType(r);
    if (c.objectType == 22) r.read(4);
  }
  if (r.failed() || c.objectType == 0) return std::nullopt;
  uint16_t channels = channelConfig < 15 ? kAacChannels[channelConfig] : 0;
  if (isGeneralAudio(c.objectType)) {
    r.read(1);                  // frame length flag
    if (r.read(1)) r.read(14);  // core coder delay
    const bool extension = r.read(1);
    if (channelConfig == 0) channels = programConfigChannels(r);
    if (c.objectType == 6 || c.objectType == 20) r.read(3);
    if (extension) {
      if (c.objectType == 22) r.read(5 + 11);
      if (c.objectType == 17 || c.objectType == 19 || c.objectType == 20 || c.objectType == 23) {
        r.read(3);
      }
      r.read(1);
    }
    if (c.objectType == 17 || (c.objectType >= 19 && c.objectType <= 27)) r.read(2);
    // Backward-compatible signalling: an extension after the core's configuration.
    if (!c.sbr && !r.failed() && r.left() >= 16) {
      if (r.read(11) == 0x2b7 && objectType(r) == 5) {
        c.sbr = r.read(1);
        if (c.sbr) {
          extensionRate = samplingRate(r);
          if (r.left() >= 12 && r.read(11) == 0x548) c.ps = r.read(1);
        }
      }
      if (r.failed()) {
        c.sbr = false;
        c.ps = false;
      }
    }
  }
  if (c.sbr && extensionRate) rate = extensionRate;
  if (c.ps && channels == 1) channels = 2;
  c.sampleRate = rate;
  c.channels = channels;
  return c;
}

std::optional<AudioConfig> parseAlacCookie(const uint8_t* p, size_t n) {
  // ALACSpecificConfig, with or without the full box's version and flags before it.
  if (n >= 28) {
    p += 4;
    n -= 4;
  }
  if (n < 24) return std::nullopt;
  AudioConfig c;
  c.bitsPerSample = p[5];
  c.channels = p[9];
  c.maxBitrate = std::nullopt;
  c.avgBitrate = readBe32(p + 16);
  c.sampleRate = readBe32(p + 20);
  if (*c.avgBitrate == 0) c.avgBitrate.reset();
  return c;
}

std::optional<AudioConfig> parseDfLa(const uint8_t* p, size_t n) {
  // Metadata blocks after version and flags; STREAMINFO (type 0, 34 bytes) comes first.
  if (n < 4 + 4 + 34) return std::nullopt;
  const uint8_t* block = p + 4;
  // The block's header: last-block flag, type (7 bits), length (24 bits).
  if ((block[0] & 0x7f) != 0 || (readBe32(block) & 0xffffff) < 34) {
    return std::nullopt;
  }
  BitReader r(block + 4, 34);
  r.read(16 + 16 + 24 + 24);
  AudioConfig c;
  c.sampleRate = r.read(20);
  c.channels = uint16_t(r.read(3) + 1);
  c.bitsPerSample = uint16_t(r.read(5) + 1);
  return c;
}

std::optional<AudioConfig> parseDOps(const uint8_t* p, size_t n) {
  if (n < 11 || p[0] != 0) return std::nullopt;
  AudioConfig c;
  c.channels = p[1];
  c.sampleRate = 48000;  // Opus always decodes at 48 kHz; the input rate is informative
  return c;
}

namespace {
constexpr uint32_t kAc3Rates[3] = {48000, 44100, 32000};
constexpr uint16_t kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr uint16_t kAc3Kbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
}  // namespace

std::optional<AudioConfig> parseDac3(const uint8_t* p, size_t n) {
  if (n < 3) return std::nullopt;
  BitReader r(p, n);
  const uint32_t fscod = r.read(2);
  r.read(5 + 3);  // bsid, bsmod
  const uint32_t acmod = r.read(3);
  const uint32_t lfe = r.read(1);
  const uint32_t rateCode = r.read(5);
  AudioConfig c;
  c.sampleRate = fscod < 3 ? kAc3Rates[fscod] : 0;
  c.channels = uint16_t(kAc3Channels[acmod] + lfe);
  if (rateCode < 19) c.avgBitrate = uint32_t(kAc3Kbps[rateCode]) * 1000;
  return c;
}

std::optional<AudioConfig> parseDec3(const uint8_t* p, size_t n) {
  if (n < 5) return std::nullopt;
  BitReader r(p, n);
  const uint32_t kbps = r.read(13);
  r.read(3);  // independent substreams beyond the first
  const uint32_t fscod = r.read(2);
  r.read(5 + 1 + 1 + 3);  // bsid, reserved, asvc, bsmod
  const uint32_t acmod = r.read(3);
  const uint32_t lfe = r.read(1);
  r.read(3);
  const uint32_t dependents = r.read(4);
  AudioConfig c;
  c.channels = uint16_t(kAc3Channels[acmod] + lfe);
  if (dependents > 0) {
    // Locations the dependent substreams add, from Lc/Rc down to LFE2.
    constexpr uint16_t kPerLocation[9] = {2, 2, 1, 1, 2, 2, 2, 1, 1};
    const uint32_t locations = r.read(9);
    for (int bit = 0; bit < 9; ++bit) {
      if (locations & (0x100u >> bit)) c.channels += kPerLocation[bit];
    }
  }
  if (r.failed()) return std::nullopt;
  // fscod 3 is a reduced rate that only the frames tell.
  c.sampleRate = fscod < 3 ? kAc3Rates[fscod] : 0;
  if (kbps) c.avgBitrate = kbps * 1000;
  return c;
}

}  // namespace quorvane::container
