/*
 * Describes a track from the first entry of its sample description. readSampleDescription chooses
 * the sound or picture layout, finds the child boxes behind the fixed fields and lets a sinf box
 * replace the format, and then readAudio or readVideo fills in the track. Both take the entry's
 * own fields first and then let the decoder configuration boxes correct them, so the order of the
 * steps matters. Boxes are passed around as offsets into the one stsd buffer, which has to stay
 * unchanged meanwhile.
 */
#include "container/sample_entry.h"

#include <cstdio>
#include <cstring>

#include "container/audio_config.h"
#include "container/box_children.h"
#include "container/protection.h"
#include "container/video_config.h"

namespace quorvane::container {
namespace {

// Sample entry header (reserved, data reference index), then the audio or visual fields.
constexpr size_t kEntryHeader = 8;
constexpr size_t kAudioFields = 20;
// Counted after the entry header, so the children of a visual entry start 8 + 70 = 78 bytes into
// its payload, and those of a plain audio entry at 8 + 20 = 28.
constexpr size_t kVisualFields = 70;

// Reads four bytes of each name, so a shorter code has to be padded with spaces, as "raw " is.
bool isOneOf(FourCC code, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (code == readBe32(reinterpret_cast<const uint8_t*>(name))) return true;
  }
  return false;
}

// Decides only for tracks whose handler is neither soun nor vide. It lists enca because the choice
// is made before the sinf box has given the original format.
bool isAudioFormat(FourCC f) {
  return isOneOf(
      f, {"mp4a", "alac", "fLaC", "Opus", "ac-3", "ec-3", "ac-4", "mha1", "mha2", "mhm1", "mhm2",
          ".mp3", "samr", "sawb", "lpcm", "sowt", "twos", "ipcm", "fpcm", "in24", "in32", "fl32",
          "fl64", "raw ", "ulaw", "alaw", "dtsc", "dtsh", "dtsl", "dtse", "enca"});
}

// The formats whose sample size field in the entry is believed; for the others the depth stays 0
// unless a configuration box gives one.
bool isPcm(FourCC f) {
  return isOneOf(f,
                 {"lpcm", "sowt", "twos", "ipcm", "fpcm", "in24", "in32", "fl32", "fl64", "raw "});
}

// Two upper-case digits, so 0x6B gives "6B", as used in codec strings such as "mp4a.6B".
std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v & 0xff);
  return b;
}

// The children of an entry start after its fixed fields, which QuickTime's sound
// descriptions (versions 1 and 2) extend; the offset taken is the first of the
// candidates whose boxes run exactly to the entry's end.
std::vector<ChildBox> entryChildren(const Bytes& b, const ChildBox& entry,
                                    std::initializer_list<size_t> starts) {
  std::vector<ChildBox> first;
  bool any = false;
  for (size_t start : starts) {
    const size_t at = entry.payload() + start;
    // A short entry may not reach this candidate; skipping it keeps the walk inside the entry.
    if (at > entry.end()) continue;
    size_t stopped = 0;
    auto kids = childBoxes(b, at, entry.end(), &stopped);
    if (stopped == entry.end()) return kids;
    // Trailing zero padding (four bytes some writers leave) still counts as the end.
    if (stopped + 4 >= entry.end() && !kids.empty()) return kids;
    // When no candidate fits, the boxes found at the first one within the entry are the answer,
    // even if that list is empty; the flag tells an empty list from none tried.
    if (!any) first = std::move(kids);
    any = true;
  }
  return first;
}

// The boxes of an entry and, for QuickTime sound, those inside its wave box.
std::vector<ChildBox> withWave(const Bytes& b, std::vector<ChildBox> kids) {
  if (const ChildBox* wave = findBox(kids, fourcc("wave"))) {
    // The inner list is built once, before the first push_back. That call may move the elements of
    // kids and leave wave dangling, so wave must not be used inside the loop.
    for (const ChildBox& inner : childBoxes(b, wave->payload(), wave->end())) {
      kids.push_back(inner);
    }
  }
  return kids;
}

// Checks nothing: the caller compares payloadSize with what it reads. The pointer is good only
// while the buffer lives and is not resized.
const uint8_t* at(const Bytes& b, const ChildBox& box) { return b.data() + box.payload(); }

std::string aacName(uint8_t type) {
  switch (type) {
    case 1:
      return "AAC Main";
    case 2:
      return "AAC-LC";
    case 3:
      return "AAC SSR";
    case 4:
      return "AAC LTP";
    case 5:
      return "HE-AAC";
    case 29:
      return "HE-AACv2";
    case 23:
      return "AAC-LD";
    case 39:
      return "AAC-ELD";
    case 42:
      return "xHE-AAC";
    case 32:
      return "MP1";
    case 33:
      return "MP2";
    case 34:
      return "MP3";
    case 36:
      return "ALS";
    default:
      // An unlisted type keeps its number in the name: 17 gives "AAC (object type 17)".
      return "AAC (object type " + std::to_string(type) + ")";
  }
}

// A zero in the configuration means it does not say, so the value already taken from the entry
// stays.
void applyAudio(const AudioConfig& c, TrackProperties& t) {
  if (c.sampleRate) t.sampleRate = c.sampleRate;
  if (c.channels) t.channels = c.channels;
  if (c.bitsPerSample) t.bitsPerSample = c.bitsPerSample;
  if (c.avgBitrate) t.declaredAvgBitrate = c.avgBitrate;
  if (c.maxBitrate) t.declaredMaxBitrate = c.maxBitrate;
}

// Builds the codec string from the object type indication: 0x40 with AAC type 2 gives "mp4a.40.2"
// and "AAC-LC", while 0x6B gives "mp4a.6B" and "MP3". If the descriptor does not parse, the codec
// and name set by the caller stand.
void readEsdsAudio(const Bytes& b, const ChildBox& esds, TrackProperties& t) {
  const auto es = parseEsds(at(b, esds), esds.payloadSize());
  if (!es) return;
  if (es->avgBitrate) t.declaredAvgBitrate = es->avgBitrate;
  if (es->maxBitrate) t.declaredMaxBitrate = es->maxBitrate;
  const uint8_t oti = es->objectTypeIndication;
  t.codec = "mp4a." + hex2(oti);
  if (oti == 0x40 || (oti >= 0x66 && oti <= 0x68)) {
    const auto aac = parseAudioSpecificConfig(es->specificInfo.data(), es->specificInfo.size());
    // Without a readable AudioSpecificConfig the codec string ends at the indication, and the
    // entry's sample rate and channels remain.
    if (!aac) {
      t.codecName = "AAC";
      return;
    }
    // Only 0x40 takes the audio object type as a suffix; 0x66 to 0x68 name the AAC profile by
    // themselves, though codecName still comes from the configuration.
    if (oti == 0x40) t.codec += "." + std::to_string(aac->signalledType());
    t.codecName = aacName(aac->signalledType());
    if (aac->sampleRate) t.sampleRate = aac->sampleRate;
    if (aac->channels) t.channels = aac->channels;
  } else if (oti == 0x69 || oti == 0x6B) {
    t.codecName = "MP3";
  } else if (oti == 0xA5) {
    t.codecName = "AC-3";
  } else if (oti == 0xA6) {
    t.codecName = "E-AC-3";
  } else if (oti == 0xA9) {
    t.codecName = "DTS";
  } else if (oti == 0xDD) {
    t.codecName = "Vorbis";
  } else if (oti == 0xAD) {
    t.codecName = "Opus";
  }
}

// Where the children of an audio entry start: QuickTime's sound descriptions of
// versions 1 and 2 have 16 and 36 more bytes of fields (ISO's version 1 none).
std::vector<ChildBox> audioChildren(const Bytes& b, const ChildBox& entry) {
  if (entry.payloadSize() < kEntryHeader + kAudioFields) return {};
  // The version is the first field after the 8-byte entry header.
  const uint16_t version = readBe16(at(b, entry) + 8);
  const size_t fixed = kEntryHeader + kAudioFields;
  // Version 1 alone does not tell QuickTime from ISO, so both 28 + 16 = 44 and 28 are tried, the
  // longer first.
  if (version == 1) return withWave(b, entryChildren(b, entry, {fixed + 16, fixed}));
  if (version == 2) return withWave(b, entryChildren(b, entry, {fixed + 36}));
  return withWave(b, entryChildren(b, entry, {fixed}));
}

// Fills the sound fields in two passes, first from the fixed fields and then from the box that
// belongs to the format. An entry too short for the fixed fields sets nothing here, and the caller
// falls back to the four-cc as the name.
void readAudio(const Bytes& b, const ChildBox& entry, const std::vector<ChildBox>& kids,
               FourCC format, TrackProperties& t) {
  if (entry.payloadSize() < kEntryHeader + kAudioFields) return;
  const uint8_t* p = at(b, entry);
  const uint16_t version = readBe16(p + 8);
  t.channels = readBe16(p + 16);
  t.bitsPerSample = isPcm(format) ? readBe16(p + 18) : 0;
  // A 16.16 fixed-point number: 0xBB800000 gives 48000. Rates above 65535 do not fit, and have to
  // come from a configuration box or the version 2 fields.
  t.sampleRate = readBe32(p + 24) >> 16;
  // Version 2 keeps the real values in its extra fields, so they replace the three read above. The
  // size test covers 28 + 36 = 64 bytes, beyond the last read, which ends at 52.
  if (version == 2 && entry.payloadSize() >= kEntryHeader + kAudioFields + 36) {
    double rate = 0;
    const uint64_t bits = readBe64(p + 32);
    // Copies the bits because the field is a big-endian IEEE double; readBe64 has already put the
    // bytes in order.
    std::memcpy(&rate, &bits, sizeof rate);
    // The range test also turns away NaN, and it comes before the conversion because a double
    // outside uint32_t's range has no defined result. Adding 0.5 rounds, so 44099.6 becomes 44100.
    t.sampleRate = rate > 0 && rate < 1e7 ? uint32_t(rate + 0.5) : 0;
    t.channels = uint16_t(readBe32(p + 40));
    if (isPcm(format)) t.bitsPerSample = uint16_t(readBe32(p + 48));
  }
  // The array parameter accepts only four-character literals; a code of another length does not
  // compile.
  const auto child = [&](const char(&name)[5]) { return findBox(kids, fourcc(name)); };
  // A missing or unreadable box leaves the entry's own values in place.
  const auto take = [&](const ChildBox* box, auto parse) {
    if (!box) return false;
    const auto c = parse(at(b, *box), box->payloadSize());
    if (c) applyAudio(*c, t);
    return c.has_value();
  };
  t.codec = fourccText(format);
  if (format == fourcc("mp4a")) {
    t.codecName = "AAC";
    // Runs after the name is set, since the descriptor may show that an mp4a entry holds something
    // other than AAC.
    if (const ChildBox* esds = child("esds")) readEsdsAudio(b, *esds, t);
  } else if (format == fourcc("alac")) {
    t.codecName = "ALAC";
    take(child("alac"), parseAlacCookie);
  } else if (format == fourcc("fLaC")) {
    t.codecName = "FLAC";
    take(child("dfLa"), parseDfLa);
  } else if (format == fourcc("Opus")) {
    t.codecName = "Opus";
    take(child("dOps"), parseDOps);
  } else if (format == fourcc("ac-3")) {
    t.codecName = "AC-3";
    take(child("dac3"), parseDac3);
  } else if (format == fourcc("ec-3")) {
    t.codecName = "E-AC-3";
    take(child("dec3"), parseDec3);
  } else if (format == fourcc("ac-4")) {
    t.codecName = "AC-4";
  } else if (isOneOf(format, {"mha1", "mha2", "mhm1", "mhm2"})) {
    t.codecName = "MPEG-H 3D Audio";
  } else if (format == fourcc(".mp3")) {
    t.codecName = "MP3";
  } else if (isPcm(format)) {
    t.codecName = "PCM";
    // The payload is four bytes of version and flags, one of format flags and then the sample
    // size, hence the minimum of 6 and the index 5.
    if (const ChildBox* pcmC = child("pcmC"); pcmC && pcmC->payloadSize() >= 6) {
      t.bitsPerSample = at(b, *pcmC)[5];
    }
  } else if (format == fourcc("samr") || format == fourcc("sawb")) {
    // AMR is mono; the entry's channel count is a fixed 2.
    t.codecName = format == fourcc("samr") ? "AMR" : "AMR-WB";
    t.channels = 1;
  } else if (isOneOf(format, {"dtsc", "dtsh", "dtsl", "dtse"})) {
    t.codecName = "DTS";
  }
  // Fills only the rates still missing, so those from esds or the format's own box win. The first
  // four bytes are the buffer size, which is skipped.
  if (const ChildBox* btrt = child("btrt"); btrt && btrt->payloadSize() >= 12) {
    if (!t.declaredMaxBitrate) t.declaredMaxBitrate = readBe32(at(b, *btrt) + 4);
    if (!t.declaredAvgBitrate) t.declaredAvgBitrate = readBe32(at(b, *btrt) + 8);
  }
}

// Null for other formats, which readVideo uses as the test for its ProRes branch.
const char* proResName(FourCC f) {
  if (f == fourcc("apch")) return "ProRes 422 HQ";
  if (f == fourcc("apcn")) return "ProRes 422";
  if (f == fourcc("apcs")) return "ProRes 422 LT";
  if (f == fourcc("apco")) return "ProRes 422 Proxy";
  if (f == fourcc("ap4h")) return "ProRes 4444";
  if (f == fourcc("ap4x")) return "ProRes 4444 XQ";
  return nullptr;
}

// The picture counterpart of readEsdsAudio: indication 0x20 with a profile and level byte of 1
// gives "mp4v.20.1", and 0x61 gives "mp4v.61" with the name "MPEG-2 Video".
void readVisualEsds(const Bytes& b, const ChildBox& esds, TrackProperties& t) {
  const auto es = parseEsds(at(b, esds), esds.payloadSize());
  if (!es) return;
  const uint8_t oti = es->objectTypeIndication;
  t.codec = "mp4v." + hex2(oti);
  if (es->avgBitrate) t.declaredAvgBitrate = es->avgBitrate;
  if (es->maxBitrate) t.declaredMaxBitrate = es->maxBitrate;
  const auto& info = es->specificInfo;
  if (oti == 0x20) {
    t.codecName = "MPEG-4 Visual";
    // The visual object sequence's start code, then its profile and level.
    if (info.size() >= 5 && info[0] == 0 && info[1] == 0 && info[2] == 1 && info[3] == 0xB0) {
      t.codec += "." + std::to_string(info[4]);
    }
  } else if (oti == 0x6C) {
    t.codecName = "Motion JPEG";
  } else if (oti >= 0x60 && oti <= 0x65) {
    t.codecName = "MPEG-2 Video";
  } else if (oti == 0x6A) {
    t.codecName = "MPEG-1 Video";
  }
}

// Takes the size from the entry, the codec from the box that belongs to the format, and colour,
// HDR and bitrates from whichever other children are there. The format may be the one named by
// sinf, so a protected entry takes the same branch as a clear one.
void readVideo(const Bytes& b, const ChildBox& entry, const std::vector<ChildBox>& kids,
               FourCC format, TrackProperties& t) {
  if (entry.payloadSize() < kEntryHeader + kVisualFields) return;
  const uint8_t* p = at(b, entry);
  t.width = readBe16(p + 24);
  t.height = readBe16(p + 26);
  const auto child = [&](const char(&name)[5]) { return findBox(kids, fourcc(name)); };
  // The family name is set even without a configuration; the codec string then remains the bare
  // four-cc from the caller. With one, profile "High" gives "H.264 High".
  const auto codec = [&](const std::optional<VideoCodec>& v, const char* family) {
    t.codecName = family;
    if (!v) return;
    t.codec = v->codec;
    t.codecName += " " + v->profile;
    t.bitDepth = v->bitDepth;
  };
  if (isOneOf(format, {"avc1", "avc3", "dva1", "dvav"})) {
    const ChildBox* avcC = child("avcC");
    codec(avcC ? parseAvcC(format, at(b, *avcC), avcC->payloadSize()) : std::nullopt, "H.264");
  } else if (isOneOf(format, {"hvc1", "hev1", "dvh1", "dvhe"})) {
    const ChildBox* hvcC = child("hvcC");
    codec(hvcC ? parseHvcC(format, at(b, *hvcC), hvcC->payloadSize()) : std::nullopt, "HEVC");
  } else if (format == fourcc("av01")) {
    const ChildBox* av1C = child("av1C");
    codec(av1C ? parseAv1C(at(b, *av1C), av1C->payloadSize()) : std::nullopt, "AV1");
  } else if (format == fourcc("vp09") || format == fourcc("vp08")) {
    const ChildBox* vpcC = child("vpcC");
    codec(vpcC ? parseVpcC(format, at(b, *vpcC), vpcC->payloadSize()) : std::nullopt,
          format == fourcc("vp09") ? "VP9" : "VP8");
  } else if (format == fourcc("mp4v")) {
    t.codecName = "MPEG-4 Visual";
    if (const ChildBox* esds = child("esds")) readVisualEsds(b, *esds, t);
  } else if (isOneOf(format, {"jpeg", "mjpa", "mjpb"})) {
    t.codecName = "Motion JPEG";
  } else if (const char* name = proResName(format)) {
    t.codecName = name;
  } else if (isOneOf(format, {"s263", "h263"})) {
    t.codecName = "H.263";
  }
  if (const ChildBox* pasp = child("pasp")) {
    // Only the width is scaled: 720 with a 16:15 pixel shape gives 768 by the stored height, and
    // fractions are cut off. The product is taken in 64 bits because the ratio's terms could push
    // it past 32.
    if (const auto a = parsePasp(at(b, *pasp), pasp->payloadSize()); a && t.width) {
      t.displayWidth = uint32_t(uint64_t(t.width) * a->horizontal / a->vertical);
      t.displayHeight = t.height;
    }
  }
  for (const ChildBox& box : kids) {
    const uint8_t* q = at(b, box);
    const size_t n = box.payloadSize();
    // The first colr that describes colour wins over an ICC profile after it.
    if (box.type == fourcc("colr") && (!t.colour || !t.colour->fullRange.has_value())) {
      // A colour without fullRange may still give way to a later colr, unless that one is of type
      // prof; once fullRange is known, further boxes are not parsed.
      if (auto c = parseColr(q, n); c && (!t.colour || c->type != "prof")) t.colour = c;
    }
    if (box.type == fourcc("mdcv")) t.masteringDisplay = parseMdcv(q, n);
    if (box.type == fourcc("clli")) t.contentLightLevel = parseClli(q, n);
    if (isOneOf(box.type, {"dvcC", "dvvC", "dvwC"})) t.dolbyVision = parseDolbyVision(q, n);
    // A fiel box that does not parse counts as not interlaced.
    if (box.type == fourcc("fiel")) t.interlaced = parseFiel(q, n).value_or(false);
    // Keeps any rate that esds has already given, as readAudio does.
    if (box.type == fourcc("btrt") && n >= 12) {
      if (!t.declaredMaxBitrate) t.declaredMaxBitrate = readBe32(q + 4);
      if (!t.declaredAvgBitrate) t.declaredAvgBitrate = readBe32(q + 8);
    }
  }
  // Waits for the end of the loop, since the boxes may come in any order. Dolby Vision is set last
  // so that it replaces the name derived from the transfer function.
  if (t.colour) t.hdr = hdrOfTransfer(t.colour->transfer);
  if (t.dolbyVision) t.hdr = "Dolby Vision";
}

// Null for an unlisted format, which leaves the four-cc as the name.
const char* subtitleName(FourCC f) {
  if (f == fourcc("tx3g")) return "3GPP Timed Text";
  if (f == fourcc("wvtt")) return "WebVTT";
  if (f == fourcc("stpp")) return "TTML";
  if (f == fourcc("c608")) return "CEA-608";
  if (f == fourcc("c708")) return "CEA-708";
  if (f == fourcc("text")) return "QuickTime Text";
  if (f == fourcc("tmcd")) return "Timecode";
  return nullptr;
}

}  // namespace

// The payload holds four bytes of version and flags and four of entry count, so the entries start
// at 8. With a count of zero or no readable entry, the track is left untouched.
void readSampleDescription(const Bytes& stsd, FourCC handler, TrackProperties& t) {
  if (stsd.size() < 8 || readBe32(stsd.data() + 4) == 0) return;
  size_t stopped = 0;
  const auto entries = childBoxes(stsd, 8, stsd.size(), &stopped);
  if (entries.empty()) return;
  const ChildBox& entry = entries.front();
  // A copy, because sinf may replace it below while the entry keeps its own type.
  FourCC format = entry.type;
  // A protected entry keeps the original's layout; its sinf names the original format.
  const bool audio =
      handler == fourcc("soun") || (handler != fourcc("vide") && isAudioFormat(format));
  // The handler decides first: soun is read as audio and vide as video whatever the four-cc. Under
  // another handler the four-cc decides, and only encv leads to the video layout.
  const bool video = !audio && (handler == fourcc("vide") || format == fourcc("encv"));
  std::vector<ChildBox> kids;
  if (audio) kids = audioChildren(stsd, entry);
  if (video) kids = entryChildren(stsd, entry, {kEntryHeader + kVisualFields});
  // Has to come before readAudio and readVideo, which choose their branch by format: an encv entry
  // whose sinf names avc1 is then read through its avcC box. Only the first sinf counts.
  for (const ChildBox& box : kids) {
    if (box.type != fourcc("sinf")) continue;
    t.encrypted = true;
    const Protection protection = parseSinf(stsd, box);
    if (protection.originalFormat) format = protection.originalFormat;
    if (protection.scheme) t.protectionScheme = fourccText(protection.scheme);
    break;
  }
  // Catches a protected entry with no sinf among its children; it is still marked, and its format
  // stays enca or encv.
  if (format == fourcc("enca") || format == fourcc("encv")) t.encrypted = true;
  t.format = fourccText(format);
  // The fallback codec string, to be refined by the readers below, so it must be set before they
  // run.
  t.codec = t.format;
  if (audio) {
    readAudio(stsd, entry, kids, format, t);
  } else if (video) {
    readVideo(stsd, entry, kids, format, t);
  } else if (const char* name = subtitleName(format)) {
    t.codecName = name;
  }
  // Covers formats without a name of their own, such as ulaw, and entries too short to read.
  if (t.codecName.empty()) t.codecName = t.format;
}

}  // namespace quorvane::container
