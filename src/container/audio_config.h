// Audio decoder configurations: the esds descriptors and AAC's AudioSpecificConfig
// (explicit and backward-compatible SBR and PS signalling), ALAC's magic cookie, dfLa,
// dOps, dac3 and dec3. Each parses the payload of its box (after the box header).
#ifndef QUORVANE_CONTAINER_AUDIO_CONFIG_H
#define QUORVANE_CONTAINER_AUDIO_CONFIG_H

#include <optional>
#include <vector>

#include "container/bytes.h"

namespace quorvane::container {

struct AudioConfig {
  uint32_t sampleRate = 0;  // 0 when the configuration does not say
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
  std::optional<uint32_t> avgBitrate;
  std::optional<uint32_t> maxBitrate;
};

// The ES descriptor's decoder configuration.
struct EsDecoderConfig {
  uint8_t objectTypeIndication = 0;
  uint8_t streamType = 0;
  uint32_t maxBitrate = 0;
  uint32_t avgBitrate = 0;
  std::vector<uint8_t> specificInfo;  // the DecoderSpecificInfo (an AudioSpecificConfig)
};
std::optional<EsDecoderConfig> parseEsds(const uint8_t* p, size_t n);

struct AacConfig {
  uint8_t objectType = 0;   // the core's (2 for HE-AAC over AAC-LC)
  uint32_t sampleRate = 0;  // the output's: the SBR rate when SBR is present
  uint16_t channels = 0;    // the output's: 2 when PS is present
  bool sbr = false;
  bool ps = false;
  // The object type the codec string names: 5 for SBR, 29 for PS, else objectType.
  uint8_t signalledType() const { return ps ? 29 : sbr ? 5 : objectType; }
};
std::optional<AacConfig> parseAudioSpecificConfig(const uint8_t* p, size_t n);

std::optional<AudioConfig> parseAlacCookie(const uint8_t* p, size_t n);
std::optional<AudioConfig> parseDfLa(const uint8_t* p, size_t n);
std::optional<AudioConfig> parseDOps(const uint8_t* p, size_t n);
std::optional<AudioConfig> parseDac3(const uint8_t* p, size_t n);
std::optional<AudioConfig> parseDec3(const uint8_t* p, size_t n);

}  // namespace quorvane::container

#endif
