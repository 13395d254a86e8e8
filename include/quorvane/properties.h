// What a file plays, read from its moov's boxes (never by decoding media): the movie's
// duration and bitrate, and per track its kind, codec, timing and picture or sound.
// A value the file does not give is absent (or 0 for counts); a track whose codec
// configuration does not parse still lists with its sample entry's four-cc.
#ifndef QUORVANE_PROPERTIES_H
#define QUORVANE_PROPERTIES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/export.h"

namespace quorvane {

// A track's kind, from its handler: a text track that another track names as its
// chapters is a Chapter track.
enum class TrackKind : uint8_t { Audio, Video, Subtitle, Chapter, Timecode, Other };

// Colour description from colr (nclx or nclc), codes as in the coding-independent code
// points tables (1 = BT.709, 9 = BT.2020; transfer 16 = PQ, 18 = HLG).
struct ColourInfo {
  std::string type;               // "nclx", "nclc", "prof" or "rICC" (an ICC profile: no codes)
  uint16_t primaries = 0;         // colour primaries (1 BT.709, 9 BT.2020)
  uint16_t transfer = 0;          // transfer characteristics (16 PQ, 18 HLG)
  uint16_t matrix = 0;            // matrix coefficients
  std::optional<bool> fullRange;  // nclx only
  // Equal when every part is.
  bool operator==(const ColourInfo&) const = default;
};

// Mastering display (mdcv): chromaticities in 0.00002 units, luminance in 0.0001 cd/m2.
struct MasteringDisplay {
  uint16_t primaries[3][2] = {};  // x, y of each primary, in the box's order
  uint16_t whitePoint[2] = {};    // x, y
  uint32_t maxLuminance = 0;      // the display's most
  uint32_t minLuminance = 0;      // the display's least
  // Equal when every part is.
  bool operator==(const MasteringDisplay&) const = default;
};

// Content light levels (clli), in cd/m2.
struct ContentLightLevel {
  uint16_t maxContentLightLevel = 0;       // of any pixel
  uint16_t maxFrameAverageLightLevel = 0;  // of any frame's average
  // Equal when every part is.
  bool operator==(const ContentLightLevel&) const = default;
};

// The Dolby Vision configuration (dvcC, dvvC, dvwC).
struct DolbyVision {
  uint8_t profile = 0;          // 5, 8, ...
  uint8_t level = 0;            // 1 to 13
  uint8_t compatibilityId = 0;  // the base layer's signal compatibility
  // Equal when every part is.
  bool operator==(const DolbyVision&) const = default;
};

// One track of a movie, as its boxes describe it.
struct TrackProperties {
  uint32_t id = 0;                    // tkhd's track id
  TrackKind kind = TrackKind::Other;  // from the handler
  std::string handler;                // the hdlr type ("soun", "vide", "text", ...)
  bool enabled = false;               // tkhd's enabled flag
  uint16_t alternateGroup = 0;        // tkhd's; 0 for none
  std::string language;               // mdhd's ISO 639-2 code ("eng", "und")
  std::string extendedLanguage;       // elng's BCP 47 tag, when present

  // Durations in timescale units (the media's, mdhd), fragments included: what the
  // track presents (its edit list's non-empty edits, when it has one; what ffprobe
  // reports) and what its media lasts (mdhd, or its samples when they last less; what
  // mutagen and TagLib report).
  uint32_t timescale = 0;      // units per second
  uint64_t duration = 0;       // presented
  uint64_t mediaDuration = 0;  // of the media
  // The durations in seconds.
  double durationSeconds() const { return timescale ? double(duration) / timescale : 0.0; }
  double mediaDurationSeconds() const {
    return timescale ? double(mediaDuration) / timescale : 0.0;
  }
  uint64_t sampleCount = 0;  // fragments included
  uint64_t mediaBytes = 0;   // sum of the sample sizes
  // mediaBytes * 8 / mediaDuration in bits per second; the declared average when the
  // track has no samples in this file or that rate is past 32 bits (a broken duration).
  uint32_t bitrate = 0;
  std::optional<uint32_t> declaredAvgBitrate;  // esds or btrt
  std::optional<uint32_t> declaredMaxBitrate;  // esds or btrt

  // The first sample entry: its four-cc (the protected format's original one when the
  // track is encrypted), the RFC 6381 codec string and a readable name.
  std::string format;            // "mp4a", "avc1"
  std::string codec;             // "mp4a.40.2", "avc1.64001F"
  std::string codecName;         // "AAC-LC", "H.264 High"
  bool encrypted = false;        // a protected sample entry (enca, encv, sinf)
  std::string protectionScheme;  // schm's type ("cenc", "cbcs"), when given

  // Audio.
  uint32_t sampleRate = 0;     // of the decoded output (with SBR, the SBR rate)
  uint16_t channels = 0;       // of the decoded output (with PS, 2)
  uint16_t bitsPerSample = 0;  // where the format has them (ALAC, FLAC, PCM)

  // Video. Rotation clockwise in degrees (0, 90, 180, 270) from the tkhd matrix.
  uint32_t width = 0;          // coded size, from the sample entry
  uint32_t height = 0;         // coded height
  uint32_t displayWidth = 0;   // after pasp, else tkhd's size
  uint32_t displayHeight = 0;  // after pasp, else tkhd's size
  int rotation = 0;            // clockwise degrees
  // Frame rate from stts: frames over their total duration, and whether every sample
  // lasts as long.
  uint64_t frameRateNumerator = 0;    // frames times the timescale, reduced
  uint64_t frameRateDenominator = 0;  // their duration, reduced; 0 when unknown
  // Frames per second; 0 when unknown.
  double frameRate() const {
    return frameRateDenominator ? double(frameRateNumerator) / double(frameRateDenominator) : 0.0;
  }
  bool constantFrameRate = false;    // every sample lasts as long (a last one may be shorter)
  uint16_t bitDepth = 0;             // from the decoder configuration
  std::optional<ColourInfo> colour;  // colr
  std::string hdr;                   // "PQ", "HLG", "Dolby Vision" or empty
  std::optional<MasteringDisplay> masteringDisplay;    // mdcv
  std::optional<ContentLightLevel> contentLightLevel;  // clli
  std::optional<DolbyVision> dolbyVision;              // dvcC, dvvC, dvwC
  bool interlaced = false;                             // fiel: two fields
};

// The movie: its duration, bitrate and layout, and its tracks in moov order.
struct MovieProperties {
  uint32_t timescale = 0;  // the movie's (mvhd); the longest track's when mvhd has none
  uint64_t duration = 0;   // in timescale units
  // The duration in seconds.
  double durationSeconds() const { return timescale ? double(duration) / timescale : 0.0; }
  int64_t creationTime = 0;             // seconds since 1970 (mvhd counts from 1904)
  int64_t modificationTime = 0;         // seconds since 1970
  uint32_t bitrate = 0;                 // every track's media bytes * 8 / duration; 0: none
  bool fragmented = false;              // mvex or moof boxes
  bool metadataFirst = false;           // the moov comes before the first mdat
  std::vector<TrackProperties> tracks;  // in moov order
};

// "audio", "video", "subtitle", "chapter", "timecode", "other".
QUORVANE_API const char* trackKindName(TrackKind kind);

}  // namespace quorvane

#endif  // QUORVANE_PROPERTIES_H
