// Arbitrary bytes through the stream-property parsers: as a whole file (every C call on
// every track, read through memory), and as the payload of each configuration box
// and of an stsd under each kind of handler.
#include <quorvane/mp4.h>

#include <cstring>

#include "container/audio_config.h"
#include "container/mp4_file.h"
#include "container/sample_entry.h"
#include "container/track_headers.h"
#include "container/video_config.h"

namespace {

using namespace quorvane;
using namespace quorvane::container;

// Owns a copy of the input and serves it read-only: writes and truncation report failure, so the
// bytes stay as the fuzzer gave them.
struct InputFile : FileIO {
  InputFile(const uint8_t* p, size_t n) : bytes(p, p + n) {}
  Bytes bytes;
  bool read(uint64_t offset, void* buffer, size_t n) override {
    // A read is all or nothing. The offset is tested first so that the subtraction cannot wrap,
    // and offset + n is never formed: with 10 bytes, offset 8 and n 4, 4 > 2 refuses.
    if (offset > bytes.size() || n > bytes.size() - offset) return false;
    if (n) std::memcpy(buffer, bytes.data() + offset, n);
    return true;
  }
  bool write(uint64_t, const void*, size_t) override { return false; }
  bool barrier() override { return true; }
  bool truncate(uint64_t) override { return false; }
  std::optional<uint64_t> size() override { return bytes.size(); }
};

// Reads a string up to its terminator, so that a bad pointer or a missing terminator shows as a
// bad read; null counts as 0.
unsigned touch(const char* s) {
  unsigned sum = 0;
  for (; s && *s; ++s) sum += uint8_t(*s);
  return sum;
}

unsigned wholeFile(const uint8_t* data, size_t size) {
  MP4FileHandle h = readThrough(std::make_unique<InputFile>(data, size));
  if (!h) return 0;
  unsigned sum = unsigned(MP4GetDuration(h)) + MP4GetTimeScale(h);
  const uint32_t tracks = MP4GetNumberOfTracks(h, nullptr, 0);
  for (uint32_t i = 0; i < tracks; ++i) {
    const MP4TrackId id = MP4FindTrackId(h, uint16_t(i), nullptr, 0);
    char language[4];
    // The strings are read while the handle is still open. The frame rate is compared instead of
    // cast, as a double out of unsigned's range has no defined conversion. The language buffer is
    // read only if the call reports that it filled it.
    sum += touch(MP4GetTrackType(h, id)) + touch(MP4GetTrackMediaDataName(h, id)) +
           touch(MP4GetTrackCodecString(h, id)) + unsigned(MP4GetTrackDuration(h, id)) +
           MP4GetTrackTimeScale(h, id) + MP4GetTrackBitRate(h, id) +
           unsigned(MP4GetTrackAudioChannels(h, id)) + MP4GetTrackAudioSampleRate(h, id) +
           MP4GetTrackVideoWidth(h, id) + MP4GetTrackVideoHeight(h, id) +
           unsigned(MP4GetTrackVideoFrameRate(h, id) > 30.0) + MP4GetTrackNumberOfSamples(h, id) +
           (MP4GetTrackLanguage(h, id, language) ? touch(language) : 0);
  }
  MP4Close(h, 0);
  return sum;
}

// Gives the same bytes to each parser whatever box they resemble, and adds up fields of what
// parses so that the results are really read.
unsigned boxPayloads(const uint8_t* p, size_t n) {
  unsigned sum = 0;
  if (auto es = parseEsds(p, n)) {
    sum += es->objectTypeIndication;
    if (auto aac = parseAudioSpecificConfig(es->specificInfo.data(), es->specificInfo.size())) {
      sum += aac->sampleRate + aac->channels;
    }
  }
  if (auto aac = parseAudioSpecificConfig(p, n)) sum += aac->sampleRate + aac->channels;
  for (auto parse : {parseAlacCookie, parseDfLa, parseDOps, parseDac3, parseDec3}) {
    if (auto c = parse(p, n)) sum += c->sampleRate + c->channels + c->bitsPerSample;
  }
  // Both parsers get both formats, so each also runs with the other codec's code.
  for (FourCC format : {fourcc("avc1"), fourcc("hvc1")}) {
    if (auto v = parseAvcC(format, p, n)) sum += touch(v->codec.c_str()) + v->bitDepth;
    if (auto v = parseHvcC(format, p, n)) sum += touch(v->codec.c_str()) + v->bitDepth;
  }
  if (auto v = parseAv1C(p, n)) sum += touch(v->codec.c_str());
  if (auto v = parseVpcC(fourcc("vp09"), p, n)) sum += touch(v->codec.c_str());
  if (auto c = parseColr(p, n)) sum += c->primaries + c->transfer;
  if (auto m = parseMdcv(p, n)) sum += m->maxLuminance;
  if (auto e = parseElst(p, n)) sum += unsigned(*e);
  if (auto t = parseTkhd(p, n)) sum += unsigned(matrixRotation(t->matrix));
  if (auto m = parseMdhd(p, n)) sum += touch(m->language.c_str());
  const Bytes stsd(p, p + n);
  for (const char* handler : {"soun", "vide", "text"}) {
    // Fresh for each handler, so nothing read under one carries into the next.
    TrackProperties t;
    // The handler's four characters become a big-endian code: "soun" gives 0x736F756E.
    readSampleDescription(stsd, readBe32(reinterpret_cast<const uint8_t*>(handler)), t);
    sum += touch(t.codec.c_str()) + touch(t.codecName.c_str()) + t.sampleRate + t.width;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The volatile store keeps the sums, and the reads behind them, from being optimised away.
  volatile unsigned sink = wholeFile(data, size) + boxPayloads(data, size);
  (void)sink;
  return 0;
}
