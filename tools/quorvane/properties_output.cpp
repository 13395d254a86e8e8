/*
 * Renders a movie's stream properties in two forms, short text lines for the listing and a JSON
 * object, and describes the latter with a schema. Both forms walk the tracks in file order and
 * leave out most values that are zero or empty. The schema forbids additional keys, so a key added
 * to the JSON has to be added to the schema as well.
 */
#include "properties_output.h"

#include <cmath>
#include <cstdio>

namespace quorvane::tool {
namespace {

using Json = nlohmann::ordered_json;

// A number with up to `decimals` digits after the point, trailing zeros dropped.
std::string trimmed(double value, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, value);
  std::string s = b;
  // Only digits after a point may be dropped, or "30" printed with no decimals would become "3".
  // With three decimals 44.1 goes from "44.100" to "44.1", and 48 from "48.000" through "48." to
  // "48".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string clock(double seconds) {
  // Rounded to whole milliseconds before it is split, so a carry reaches the seconds and minutes:
  // 59.9996 becomes 60000 ms and prints as "1:00.000", not "0:60.000". 3725.5 prints as
  // "1:02:05.500".
  const auto ms = uint64_t(std::llround(seconds * 1000));
  const uint64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, rest = ms % 1000;
  char b[64];
  if (h) {
    std::snprintf(b, sizeof b, "%llu:%02llu:%02llu.%03llu", (unsigned long long)h,
                  (unsigned long long)m, (unsigned long long)s, (unsigned long long)rest);
  } else {
    std::snprintf(b, sizeof b, "%llu:%02llu.%03llu", (unsigned long long)m, (unsigned long long)s,
                  (unsigned long long)rest);
  }
  return b;
}

std::string channelsText(uint16_t channels) {
  switch (channels) {
    case 1:
      return "mono";
    case 2:
      return "stereo";
    case 6:
      return "5.1";
    case 8:
      return "7.1";
    default:
      return std::to_string(channels) + " channels";
  }
}

// The extended tag wins when there is one. The result is empty when the track has neither.
std::string languageOf(const TrackProperties& t) {
  return t.extendedLanguage.empty() ? t.language : t.extendedLanguage;
}

std::string summary(const TrackProperties& t) {
  std::string s = t.codecName;
  // Puts a space before each part except the first and skips empty parts, so optional strings such
  // as `hdr` can be passed without a check.
  const auto add = [&s](const std::string& part) {
    if (!part.empty()) s += (s.empty() ? "" : " ") + part;
  };
  if (t.kind == TrackKind::Video) {
    if (t.width && t.height) add(std::to_string(t.width) + "x" + std::to_string(t.height));
    // A zero denominator means there is no frame rate to compute.
    if (t.frameRateDenominator) add(trimmed(t.frameRate(), 3) + " fps");
    if (t.rotation) add("rotated " + std::to_string(t.rotation));
    // The display size is listed only when it differs from the coded one: 1440x1080 displayed at
    // 1920x1080 adds "shown 1920x1080", square pixels add nothing.
    if (t.displayWidth && (t.displayWidth != t.width || t.displayHeight != t.height)) {
      add("shown " + std::to_string(t.displayWidth) + "x" + std::to_string(t.displayHeight));
    }
    add(t.hdr);
    if (t.interlaced) add("interlaced");
  }
  if (t.kind == TrackKind::Audio) {
    if (t.sampleRate) add(trimmed(t.sampleRate / 1000.0, 3) + " kHz");
    if (t.channels) add(channelsText(t.channels));
    if (t.bitsPerSample) add(std::to_string(t.bitsPerSample) + "-bit");
  }
  // As the JSON gives it: for any kind, none when there is none, never "0 kb/s".
  if (t.bitrate >= 1000) {
    // Adding 500 rounds to the nearest thousand: 127600 gives 128, 1499 gives 1 and 1500 gives 2.
    add(std::to_string((t.bitrate + 500) / 1000) + " kb/s");
  } else if (t.bitrate) {
    add(std::to_string(t.bitrate) + " b/s");
  }
  // "und" is the ISO 639-2 code for an undetermined language. The line leaves it out, while the
  // JSON keeps it.
  if (const std::string language = languageOf(t); language != "und") add(language);
  if (t.encrypted) {
    add(t.protectionScheme.empty() ? "encrypted" : "encrypted (" + t.protectionScheme + ")");
  }
  if (!t.enabled) add("disabled");
  return s;
}

// The ordered JSON type prints keys in the order they are assigned here.
Json trackJSON(const TrackProperties& t) {
  Json out;
  out["id"] = t.id;
  out["kind"] = trackKindName(t.kind);
  out["codec"] = t.codec;
  out["codecName"] = t.codecName;
  if (const std::string language = languageOf(t); !language.empty()) out["language"] = language;
  out["duration"] = t.durationSeconds();
  // Absent, as every property the file does not give: no samples, or no duration.
  if (t.bitrate) out["bitrate"] = t.bitrate;
  if (t.kind == TrackKind::Audio) {
    if (t.sampleRate) out["sampleRate"] = t.sampleRate;
    if (t.channels) out["channels"] = t.channels;
    if (t.bitsPerSample) out["bitsPerSample"] = t.bitsPerSample;
  }
  if (t.kind == TrackKind::Video) {
    // Sizes and rotation are written for every video track, even when 0, unlike the audio numbers
    // above, which are left out at 0.
    out["width"] = t.width;
    out["height"] = t.height;
    out["displayWidth"] = t.displayWidth;
    out["displayHeight"] = t.displayHeight;
    if (t.frameRateDenominator) out["frameRate"] = t.frameRate();
    out["rotation"] = t.rotation;
    if (!t.hdr.empty()) out["hdr"] = t.hdr;
  }
  // Written only when true, which is why the schema allows no other value for it.
  if (t.encrypted) out["encrypted"] = true;
  out["enabled"] = t.enabled;
  return out;
}

Json number(const char* description) {
  return Json{{"type", "number"}, {"minimum", 0}, {"description", description}};
}

Json integer(const char* description) {
  return Json{{"type", "integer"}, {"minimum", 0}, {"description", description}};
}

// For keys that are left out at zero, so that a value present is at least 1.
Json positive(const char* description) {
  return Json{{"type", "integer"}, {"minimum", 1}, {"description", description}};
}

}  // namespace

std::vector<ListedField> propertiesFields(const MovieProperties& movie) {
  std::vector<ListedField> out;
  out.push_back({"duration", {clock(movie.durationSeconds())}});
  // Each track gets a field of its own, so two audio tracks give two fields with the same name.
  for (const TrackProperties& t : movie.tracks)
    out.push_back({trackKindName(t.kind), {summary(t)}});
  return out;
}

Json propertiesJSON(const MovieProperties& movie) {
  Json out;
  out["duration"] = movie.durationSeconds();
  if (movie.bitrate) out["bitrate"] = movie.bitrate;
  out["fragmented"] = movie.fragmented;
  // Made an array from the start, so a movie without tracks prints [] and not null; the schema
  // requires an array here.
  Json tracks = Json::array();
  for (const TrackProperties& t : movie.tracks) tracks.push_back(trackJSON(t));
  out["tracks"] = std::move(tracks);
  return out;
}

Json propertiesSchema() {
  Json kinds = Json::array();
  // The names come from the same function the JSON uses, so the spellings agree. The list of kinds
  // is kept by hand: a new kind has to be added here or its tracks fail the schema.
  for (TrackKind k : {TrackKind::Audio, TrackKind::Video, TrackKind::Subtitle, TrackKind::Chapter,
                      TrackKind::Timecode, TrackKind::Other}) {
    kinds.push_back(trackKindName(k));
  }
  // A braced list whose elements are all pairs starting with a string becomes a JSON object. Lists
  // meant as arrays are therefore spelled with Json::array.
  Json track{
      {"type", "object"},
      {"description",
       "A track; the audio keys are present only for audio tracks that give them, the "
       "picture keys only for video tracks."},
      {"properties",
       Json{{"id", integer("The track id (tkhd).")},
            {"kind", Json{{"enum", kinds}}},
            {"codec", Json{{"type", "string"},
                           {"description", "The RFC 6381 codec string, at least the four-cc."}}},
            {"codecName", Json{{"type", "string"}, {"description", "A readable codec name."}}},
            {"language", Json{{"type", "string"},
                              {"description", "elng's BCP 47 tag, else mdhd's ISO 639-2 code."}}},
            {"duration", number("Seconds.")},
            {"bitrate", positive("Bits per second: the sample sizes over the duration; "
                                 "absent when the track has no samples or no duration.")},
            {"sampleRate", integer("Hz, of the decoded output (with SBR, the SBR rate).")},
            {"channels", integer("Of the decoded output.")},
            {"bitsPerSample", integer("Where the format has them (ALAC, FLAC, PCM).")},
            {"width", integer("Coded width.")},
            {"height", integer("Coded height.")},
            {"displayWidth", integer("After the pixel aspect ratio, else tkhd's.")},
            {"displayHeight", integer("After the pixel aspect ratio, else tkhd's.")},
            {"frameRate", number("Frames per second, over all samples.")},
            {"rotation", Json{{"enum", Json::array({0, 90, 180, 270})},
                              {"description", "Clockwise degrees, from the tkhd matrix."}}},
            {"hdr", Json{{"enum", Json::array({"PQ", "HLG", "Dolby Vision"})}}},
            {"encrypted", Json{{"const", true}}},
            {"enabled", Json{{"type", "boolean"}}}}},
      {"required", Json::array({"id", "kind", "codec", "codecName", "duration", "enabled"})},
      {"additionalProperties", false}};
  // The movie's bitrate is not among the required keys because it is left out when zero.
  return Json{
      {"type", "object"},
      {"description",
       "What the file plays, read from its moov (left out with --no-properties; "
       "`set --from-json` ignores it)."},
      {"properties",
       Json{{"duration", number("Seconds: mvhd's, or for a fragmented file mehd's or the longest "
                                "track's with its fragments.")},
            {"bitrate", positive("Bits per second: every track's sample sizes over the "
                                 "duration; absent when there are none.")},
            {"fragmented", Json{{"type", "boolean"}}},
            {"tracks", Json{{"type", "array"}, {"items", track}}}}},
      {"required", Json::array({"duration", "fragmented", "tracks"})},
      {"additionalProperties", false}};
}

}  // namespace quorvane::tool
