// mp4props FILE...: the stream properties of each file through the public C API,
// one JSON object per line: {"file", "duration", "timescale", "tracks": [{"id",
// "type", "format", "codec", "duration", "timescale", "bitrate", "channels",
// "sampleRate", "width", "height", "frameRate", "language", "samples"}]}, or
// {"file", "error"} when the file does not open or its properties do not read.
// Exit status: 0 when every file read, 1 otherwise.
#include <quorvane/mp4.h>

#include <cstdio>
#include <string>

namespace {

std::string quoted(const char* s) {
  std::string out = "\"";
  for (const char* p = s; p && *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += char(c);
    }
  }
  return s ? out + "\"" : "null";
}

bool show(const char* path) {
  MP4FileHandle h = MP4Read(path);
  if (!h) {
    std::printf("{\"file\": %s, \"error\": %s}\n", quoted(path).c_str(),
                quoted(MP4ReasonText(MP4GetLastReason())).c_str());
    return false;
  }
  const MP4Duration duration = MP4GetDuration(h);
  if (duration == MP4_INVALID_DURATION) {
    std::printf("{\"file\": %s, \"error\": %s}\n", quoted(path).c_str(),
                quoted(MP4ReasonText(MP4GetLastReason())).c_str());
    MP4Close(h, 0);
    return false;
  }
  std::printf("{\"file\": %s, \"duration\": %llu, \"timescale\": %u, \"tracks\": [",
              quoted(path).c_str(), (unsigned long long)duration, MP4GetTimeScale(h));
  const uint32_t n = MP4GetNumberOfTracks(h, nullptr, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const MP4TrackId id = MP4FindTrackId(h, uint16_t(i), nullptr, 0);
    char language[4] = {};
    const bool hasLanguage = MP4GetTrackLanguage(h, id, language);
    std::printf(
        "%s{\"id\": %u, \"type\": %s, \"format\": %s, \"codec\": %s, \"duration\": %llu, "
        "\"timescale\": %u, \"bitrate\": %u, \"channels\": %d, \"sampleRate\": %u, "
        "\"width\": %u, \"height\": %u, \"frameRate\": %.9g, \"language\": %s, "
        "\"samples\": %u}",
        i ? ", " : "", id, quoted(MP4GetTrackType(h, id)).c_str(),
        quoted(MP4GetTrackMediaDataName(h, id)).c_str(),
        quoted(MP4GetTrackCodecString(h, id)).c_str(),
        (unsigned long long)MP4GetTrackDuration(h, id), MP4GetTrackTimeScale(h, id),
        MP4GetTrackBitRate(h, id), MP4GetTrackAudioChannels(h, id),
        MP4GetTrackAudioSampleRate(h, id), unsigned(MP4GetTrackVideoWidth(h, id)),
        unsigned(MP4GetTrackVideoHeight(h, id)), MP4GetTrackVideoFrameRate(h, id),
        hasLanguage ? quoted(language).c_str() : "null", MP4GetTrackNumberOfSamples(h, id));
  }
  std::printf("]}\n");
  MP4Close(h, 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mp4props FILE...\n");
    return 1;
  }
  bool ok = true;
  for (int i = 1; i < argc; ++i) ok = show(argv[i]) && ok;
  return ok ? 0 : 1;
}
