// Stream properties: the decoder configurations that the fixtures made by ffmpeg do not
// reach (SBR and PS signalling, escapes, channel layouts, profiles), protected entries,
// fragments, and what malformed tables still give. The fixtures themselves are checked
// against ffprobe and mutagen by tests/peers/peer_properties_test.py.
#include <gtest/gtest.h>

#include "container/audio_config.h"
#include "container/box_builder.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "container/track_headers.h"
#include "container/video_config.h"

using namespace quorvane;
using namespace quorvane::container;
using boxes::be16;
using boxes::be32;
using boxes::box;
using boxes::cat;
using boxes::str;

namespace {

// Writes bit fields most significant bit first.
struct Bits {
  Bytes out;
  unsigned used = 0;
  Bits& put(uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (used % 8 == 0) out.push_back(0);
      // Fields wider than the value are zero above its 32 bits.
      if (i < 32 && ((value >> i) & 1)) out.back() |= uint8_t(0x80 >> (used % 8));
      ++used;
    }
    return *this;
  }
};

Bytes full(const Bytes& payload, uint32_t versionAndFlags = 0) {
  Bytes out;
  be32(out, versionAndFlags);
  boxes::add(out, payload);
  return out;
}

TEST(AudioSpecificConfig, SignallingOfSbrAndPs) {
  struct Case {
    const char* what;
    Bytes config;
    uint8_t signalled;
    uint32_t rate;
    uint16_t channels;
  };
  const Case cases[] = {
      {"AAC-LC 44.1 kHz stereo", Bits().put(2, 5).put(4, 4).put(2, 4).put(0, 3).out, 2, 44100, 2},
      {"explicit SBR: 24 kHz core, 48 kHz out",
       Bits().put(5, 5).put(6, 4).put(2, 4).put(3, 4).put(2, 5).put(0, 3).out, 5, 48000, 2},
      {"explicit PS: a mono core plays as stereo",
       Bits().put(29, 5).put(6, 4).put(1, 4).put(3, 4).put(2, 5).put(0, 3).out, 29, 48000, 2},
      {"backward-compatible SBR and PS after the core",
       Bits()
           .put(2, 5)
           .put(6, 4)
           .put(1, 4)
           .put(0, 3)
           .put(0x2b7, 11)
           .put(5, 5)
           .put(1, 1)
           .put(3, 4)
           .put(0x548, 11)
           .put(1, 1)
           .out,
       29, 48000, 2},
      {"backward-compatible extension saying no SBR",
       Bits().put(2, 5).put(6, 4).put(2, 4).put(0, 3).put(0x2b7, 11).put(5, 5).put(0, 1).out, 2,
       24000, 2},
      {"escaped object type and explicit rate",
       Bits().put(31, 5).put(42 - 32, 6).put(15, 4).put(37800, 24).put(2, 4).out, 42, 37800, 2},
      {"channels from a program config element: 5.1",
       Bits()
           .put(2, 5)
           .put(3, 4)
           .put(0, 4)
           .put(0, 3)
           .put(0, 4)
           .put(1, 2)
           .put(3, 4)  // tag, object type, rate index
           .put(2, 4)
           .put(0, 4)
           .put(1, 4)
           .put(1, 2)  // front, side, back, lfe
           .put(0, 3)
           .put(0, 4)
           .put(0, 1)
           .put(0, 1)
           .put(0, 1)
           .put(0x00, 5)
           .put(0x10, 5)
           .put(0x11, 5)  // front: SCE, CPE; back: CPE
           .put(0, 4)
           .out,  // LFE
       2, 48000, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto aac = parseAudioSpecificConfig(c.config.data(), c.config.size());
    ASSERT_TRUE(aac);
    EXPECT_EQ(c.signalled, aac->signalledType());
    EXPECT_EQ(c.rate, aac->sampleRate);
    EXPECT_EQ(c.channels, aac->channels);
  }
  const Bytes cut = {0x12};
  EXPECT_FALSE(parseAudioSpecificConfig(cut.data(), cut.size()));
  EXPECT_FALSE(parseAudioSpecificConfig(nullptr, 0));
}

TEST(AudioConfigs, ChannelsRatesAndDepthsFromEachBox) {
  // dec3: 5.1 independent substream with a dependent one adding Lrs/Rrs (7.1).
  const Bytes dec3 = Bits()
                         .put(640, 13)
                         .put(0, 3)
                         .put(0, 2)
                         .put(16, 5)
                         .put(0, 1)
                         .put(0, 1)
                         .put(0, 3)
                         .put(7, 3)
                         .put(1, 1)
                         .put(0, 3)
                         .put(1, 4)
                         .put(0x080, 9)
                         .out;
  const auto eac3 = parseDec3(dec3.data(), dec3.size());
  ASSERT_TRUE(eac3);
  EXPECT_EQ(8, eac3->channels);
  EXPECT_EQ(48000u, eac3->sampleRate);
  EXPECT_EQ(640000u, eac3->avgBitrate);
  // dac3: 44.1 kHz, 2/0 with LFE, 192 kb/s.
  const Bytes dac3 =
      Bits().put(1, 2).put(8, 5).put(0, 3).put(2, 3).put(1, 1).put(10, 5).put(0, 5).out;
  const auto ac3 = parseDac3(dac3.data(), dac3.size());
  ASSERT_TRUE(ac3);
  EXPECT_EQ(3, ac3->channels);
  EXPECT_EQ(44100u, ac3->sampleRate);
  EXPECT_EQ(192000u, ac3->avgBitrate);
  // ALAC's cookie with and without the full box's four bytes before it.
  Bytes cookie;
  be32(cookie, 4096);
  cookie.insert(cookie.end(), {0, 24, 40, 10, 14, 6});
  be16(cookie, 255);
  be32(cookie, 0);
  be32(cookie, 2'000'000);
  be32(cookie, 96000);
  for (const Bytes& b : {cookie, full(cookie)}) {
    const auto alac = parseAlacCookie(b.data(), b.size());
    ASSERT_TRUE(alac);
    EXPECT_EQ(
        std::make_tuple(96000u, uint16_t(6), uint16_t(24), 2'000'000u),
        std::make_tuple(alac->sampleRate, alac->channels, alac->bitsPerSample, *alac->avgBitrate));
  }
  // dfLa's STREAMINFO: 96 kHz, 3 channels, 24 bits.
  Bits info;
  info.put(4096, 16).put(4096, 16).put(0, 24).put(0, 24).put(96000, 20).put(2, 3).put(23, 5);
  info.put(0, 36);
  Bytes dfla = {0x80, 0, 0, 34};
  boxes::add(dfla, info.out);
  dfla.resize(4 + 34, 0);
  const auto flac = parseDfLa(full(dfla).data(), full(dfla).size());
  ASSERT_TRUE(flac);
  EXPECT_EQ(std::make_tuple(96000u, uint16_t(3), uint16_t(24)),
            std::make_tuple(flac->sampleRate, flac->channels, flac->bitsPerSample));
  for (size_t n = 0; n < 4 + 4 + 34; ++n) EXPECT_FALSE(parseDfLa(full(dfla).data(), n)) << n;
}

TEST(VideoConfigs, CodecStringsOfEachFamily) {
  // hvcC: profile space 1 (A), high tier, Main 10, compatibility flags bit 2 (0x20000000
  // read backwards is 4), one constraint byte then zeros (trailing zeros dropped).
  Bytes hvcc = {1, 0x40 | 0x20 | 2, 0x20, 0, 0, 0, 0x90, 0, 0x01, 0, 0, 0, 120};
  hvcc.resize(23, 0);
  hvcc[17] = 2;  // bit depth 10
  const auto hevc = parseHvcC(fourcc("hev1"), hvcc.data(), hvcc.size());
  ASSERT_TRUE(hevc);
  EXPECT_EQ("hev1.A2.4.H120.90.0.1", hevc->codec);
  EXPECT_EQ(10, hevc->bitDepth);
  // av1C: profile 2, level 9, high tier, 12 bits.
  const Bytes av1c = {0x81, 0x40 | 9, 0x80 | 0x40 | 0x20, 0};
  const auto av1 = parseAv1C(av1c.data(), av1c.size());
  ASSERT_TRUE(av1);
  EXPECT_EQ("av01.2.09H.12", av1->codec);
  EXPECT_EQ("Professional", av1->profile);
  // avcC: Constrained Baseline 3.0; High 10 with its bit depth after the parameter sets.
  const Bytes baseline = {1, 66, 0xc0, 30, 0xff, 0xe0, 0};
  EXPECT_EQ("avc1.42C01E", parseAvcC(fourcc("avc1"), baseline.data(), baseline.size())->codec);
  EXPECT_EQ("Constrained Baseline",
            parseAvcC(fourcc("avc1"), baseline.data(), baseline.size())->profile);
  const Bytes high10 = {1,    110, 0, 40, 0xff, 0xe1, 0,    2,   0x67,
                        0x6e, 1,   0, 1,  0x68, 0xfd, 0xfa, 0xf8};
  const auto h264 = parseAvcC(fourcc("avc3"), high10.data(), high10.size());
  ASSERT_TRUE(h264);
  EXPECT_EQ("avc3.6E0028", h264->codec);
  EXPECT_EQ(10, h264->bitDepth);
  // vpcC version 1: profile 2, level 4.1, 10 bits.
  const Bytes vpcc = {1, 0, 0, 0, 2, 41, 0xa0, 9, 16, 9, 0, 0};
  EXPECT_EQ("vp09.02.41.10", parseVpcC(fourcc("vp09"), vpcc.data(), vpcc.size())->codec);
  EXPECT_FALSE(parseHvcC(fourcc("hvc1"), hvcc.data(), hvcc.size() - 1));
  EXPECT_FALSE(parseVpcC(fourcc("vp09"), vpcc.data(), vpcc.size() - 1));
  EXPECT_FALSE(parseAv1C(av1c.data(), 3));
}

TEST(VideoConfigs, ColourAndHdrBoxes) {
  const Bytes nclx = cat({str("nclx"), {0, 9, 0, 18, 0, 9, 0x80}});
  const auto hlg = parseColr(nclx.data(), nclx.size());
  ASSERT_TRUE(hlg);
  EXPECT_EQ((ColourInfo{"nclx", 9, 18, 9, true}), *hlg);
  EXPECT_EQ("HLG", hdrOfTransfer(hlg->transfer));
  const Bytes nclc = cat({str("nclc"), {0, 1, 0, 1, 0, 1}});
  EXPECT_EQ((ColourInfo{"nclc", 1, 1, 1, std::nullopt}), *parseColr(nclc.data(), nclc.size()));
  const Bytes prof = cat({str("prof"), Bytes(100, 7)});
  EXPECT_EQ("prof", parseColr(prof.data(), prof.size())->type);
  EXPECT_FALSE(parseColr(nclx.data(), 10));
  const Bytes dv = {1, 0, uint8_t(8 << 1), uint8_t(6 << 3 | 5), 0x10};
  EXPECT_EQ((DolbyVision{8, 6, 1}), *parseDolbyVision(dv.data(), dv.size()));
  const Bytes clli = {0x03, 0xe8, 0x01, 0x90};
  EXPECT_EQ((ContentLightLevel{1000, 400}), *parseClli(clli.data(), clli.size()));
}

TEST(TrackHeaders, RotationLanguageAndEdits) {
  const int32_t one = 0x10000;
  struct Case {
    int32_t a, b, c, d;
    int rotation;
  };
  for (const Case& c :
       {Case{one, 0, 0, one, 0}, Case{0, one, -one, 0, 90}, Case{-one, 0, 0, -one, 180},
        Case{0, -one, one, 0, 270}, Case{-one, 0, 0, one, 0}, Case{one, one, 0, one, 0}}) {
    const int32_t m[9] = {c.a, c.b, 0, c.c, c.d, 0, 0, 0, 0x40000000};
    EXPECT_EQ(c.rotation, matrixRotation(m)) << c.a << " " << c.b << " " << c.c << " " << c.d;
  }
  // mdhd version 0 with the packed code of "und", a Macintosh code (0: English), junk.
  const auto mdhdWith = [](uint16_t language) {
    Bytes p(4 + 16, 0);
    be16(p, language);
    be16(p, 0);
    return p;
  };
  for (const auto& [code, text] : std::vector<std::pair<uint16_t, std::string>>{
           {0x55c4, "und"}, {0, "eng"}, {2, "deu"}, {300, ""}, {0x7fff, ""}}) {
    const Bytes p = mdhdWith(code);
    EXPECT_EQ(text, parseMdhd(p.data(), p.size())->language) << code;
  }
  // elst: an empty edit (media time -1) shows nothing; the others add up.
  Bytes elst(4, 0);
  be32(elst, 3);
  for (const auto& [duration, time] : {std::pair{500u, -1}, std::pair{1000u, 0}, {250u, 10}}) {
    be32(elst, duration);
    be32(elst, uint32_t(time));
    be32(elst, 0x10000);
  }
  EXPECT_EQ(1250u, parseElst(elst.data(), elst.size()));
  EXPECT_FALSE(parseElst(elst.data(), elst.size() - 1));
}

// ---- whole files -------------------------------------------------------------------

Bytes fullBox(const std::string& type, uint32_t versionAndFlags, const Bytes& payload) {
  return box(type, full(payload, versionAndFlags));
}

Bytes tkhd(uint32_t id, uint32_t flags = 1) {
  Bytes p(8, 0);
  be32(p, id);
  p.resize(p.size() + 4 + 4 + 8 + 8, 0);
  for (int32_t v : {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}) be32(p, uint32_t(v));
  be32(p, 0);
  be32(p, 0);
  return fullBox("tkhd", flags, p);
}

Bytes mdhd(uint32_t timescale, uint32_t duration) {
  Bytes p(8, 0);
  be32(p, timescale);
  be32(p, duration);
  be16(p, 0x55c4);
  be16(p, 0);
  return fullBox("mdhd", 0, p);
}

Bytes handler(const char* type) {
  return fullBox("hdlr", 0, cat({Bytes(4, 0), str(type), Bytes(13, 0)}));
}

Bytes visualEntry(const std::string& format, uint16_t w, uint16_t h, const Bytes& children) {
  Bytes p(6, 0);
  be16(p, 1);
  p.resize(p.size() + 16, 0);
  be16(p, w);
  be16(p, h);
  p.resize(p.size() + 46, 0);  // resolutions, reserved, frame count, compressor name
  be16(p, 24);
  be16(p, 0xffff);
  boxes::add(p, children);
  return box(format, p);
}

Bytes stsd(const Bytes& entry) {
  Bytes p;
  be32(p, 1);
  boxes::add(p, entry);
  return fullBox("stsd", 0, p);
}

Bytes table(const std::string& type, std::initializer_list<uint32_t> words) {
  Bytes p;
  for (uint32_t w : words) be32(p, w);
  return fullBox(type, 0, p);
}

Bytes trakOf(uint32_t id, const char* handlerType, uint32_t timescale, uint32_t duration,
             const Bytes& stbl) {
  return box("trak", {tkhd(id), box("mdia", {mdhd(timescale, duration), handler(handlerType),
                                             box("minf", {box("stbl", stbl)})})});
}

Bytes mvhdOf(uint32_t timescale, uint32_t duration) {
  Bytes p(8, 0);
  be32(p, timescale);
  be32(p, duration);
  p.resize(96, 0);
  return fullBox("mvhd", 0, p);
}

std::optional<MovieProperties> propertiesOfBytes(Bytes bytes, IoCounts* counts = nullptr) {
  auto* raw = new Bytes(std::move(bytes));
  std::unique_ptr<Bytes> owner(raw);
  MP4FileHandle h = readThrough(std::make_unique<MemoryFile>(raw, counts));
  if (!h) return std::nullopt;
  std::optional<MovieProperties> out;
  if (const MovieProperties* p = propertiesOf(*h)) out = *p;
  MP4Close(h, 0);
  return out;
}

TEST(FileProperties, ProtectedEntryReadsAsItsOriginalFormat) {
  const Bytes avcC = box("avcC", Bytes{1, 100, 0, 31, 0xff, 0xe0, 0});
  const Bytes sinf = box("sinf", {box("frma", str("avc1")),
                                  fullBox("schm", 0, cat({str("cbcs"), Bytes{0, 1, 0, 0}}))});
  const Bytes stbl = cat({stsd(visualEntry("encv", 64, 48, cat({avcC, sinf}))),
                          table("stts", {1, 4, 250}), table("stsz", {0, 4, 10, 20, 30, 40})});
  const auto movie = propertiesOfBytes(
      cat({boxes::ftyp(), box("moov", {mvhdOf(1000, 1000), trakOf(1, "vide", 1000, 1000, stbl)})}));
  ASSERT_TRUE(movie);
  ASSERT_EQ(1u, movie->tracks.size());
  const TrackProperties& t = movie->tracks[0];
  EXPECT_EQ(std::make_tuple(std::string("avc1"), std::string("avc1.64001F"), true,
                            std::string("cbcs"), 64u, 48u, 4u, 800u),
            std::make_tuple(t.format, t.codec, t.encrypted, t.protectionScheme, t.width, t.height,
                            uint32_t(t.frameRate()), t.bitrate));
  EXPECT_TRUE(t.constantFrameRate);
}

TEST(FileProperties, BrokenTablesStillListTheTrack) {
  // A sample entry too short for its fields, an stts and an stsz whose counts run past
  // their boxes (2^32 - 1 entries: nothing may be allocated for them).
  const Bytes stbl = cat({stsd(box("hvc1", Bytes(20, 0))), table("stts", {0xffffffffu, 1, 1}),
                          table("stsz", {0, 0xffffffffu, 5})});
  const auto movie = propertiesOfBytes(
      cat({boxes::ftyp(), box("moov", {mvhdOf(600, 600), trakOf(7, "vide", 600, 600, stbl),
                                       box("trak", {tkhd(8)})})}));
  ASSERT_TRUE(movie);
  ASSERT_EQ(2u, movie->tracks.size());
  EXPECT_EQ(7u, movie->tracks[0].id);
  EXPECT_EQ("hvc1", movie->tracks[0].codec);
  EXPECT_EQ("hvc1", movie->tracks[0].codecName);
  EXPECT_EQ(0u, movie->tracks[0].sampleCount);
  EXPECT_EQ(0u, movie->tracks[0].frameRateDenominator);
  EXPECT_EQ(8u, movie->tracks[1].id);
  EXPECT_EQ(TrackKind::Other, movie->tracks[1].kind);
}

TEST(FileProperties, FrameRateOnlyWhereARealTrackCouldHaveIt) {
  // Sample times that give more than 10,000 frames a second (a fuzzed stts gave 7e9)
  // give no frame rate; the rest stay exact fractions.
  struct Case {
    uint32_t timescale, count, delta;
    uint64_t numerator, denominator;
  };
  for (const Case& c : {Case{24000, 10, 1001, 24000, 1001}, Case{10000, 4, 1, 10000, 1},
                        Case{10001, 4, 1, 0, 0}, Case{0x7fffffff, 3, 1, 0, 0}}) {
    SCOPED_TRACE(c.timescale);
    const Bytes stbl = cat({stsd(visualEntry("avc1", 16, 16, {})),
                            table("stts", {1, c.count, c.delta}), table("stsz", {8, c.count})});
    const auto movie = propertiesOfBytes(
        cat({boxes::ftyp(), box("moov", {mvhdOf(1000, 1000), trakOf(1, "vide", c.timescale,
                                                                    c.count * c.delta, stbl)})}));
    ASSERT_TRUE(movie);
    const TrackProperties& t = movie->tracks.at(0);
    EXPECT_EQ(std::make_pair(c.numerator, c.denominator),
              std::make_pair(t.frameRateNumerator, t.frameRateDenominator));
    EXPECT_EQ(c.count, t.sampleCount);
  }
}

TEST(FileProperties, BitrateNoneWhereTheDurationCannotHoldTheSamples) {
  // A fuzzed mdhd's timescale made 21 frames last 6 us (a saturated 4294967295 b/s was
  // shown): past 32 bits no rate is given, for the movie as for a track. A movie
  // without a timescale lasted 0 s whatever its tracks.
  struct Case {
    uint32_t timescale, duration, movieTimescale;
    uint32_t track, movie;
  };
  for (const Case& c :
       {Case{1000, 1000, 1000, 3200, 3200000}, Case{3523727305u, 21056, 1000, 0, 3200000},
        Case{1000, 1000, 0xffffffffu, 3200, 0},
        // No movie timescale: the track's time is the movie's.
        Case{1000, 1000, 0, 3200, 3200}}) {
    SCOPED_TRACE(c.timescale);
    const Bytes stbl = cat({stsd(visualEntry("avc1", 16, 16, {})), table("stts", {1, 4, 250}),
                            table("stsz", {100, 4})});
    const auto movie = propertiesOfBytes(
        cat({boxes::ftyp(), box("moov", {mvhdOf(c.movieTimescale, 1),
                                         trakOf(1, "vide", c.timescale, c.duration, stbl)})}));
    ASSERT_TRUE(movie);
    EXPECT_EQ(c.track, movie->tracks.at(0).bitrate);
    EXPECT_EQ(c.movie, movie->bitrate);
    if (!c.movieTimescale) {
      EXPECT_EQ(1.0, movie->durationSeconds());
    }
  }
}

TEST(FileProperties, TrackBoxesComeFromTheOpensBytesOrAWindowAtATime) {
  // Two tracks of many small boxes: in a small file the open's first block holds them
  // all; behind 64 KiB of media one window of the moov does.
  const Bytes stbl = cat({stsd(visualEntry("avc1", 16, 16, {})), table("stts", {1, 4, 250}),
                          table("stsz", {0, 4, 10, 20, 30, 40})});
  const Bytes moov = box("moov", {mvhdOf(1000, 1000), trakOf(1, "vide", 1000, 1000, stbl),
                                  trakOf(2, "vide", 1000, 1000, stbl)});
  for (const auto& [media, reads] : {std::pair{size_t(0), size_t(0)}, {size_t(64 << 10), 1}}) {
    SCOPED_TRACE(media);
    auto* raw = new Bytes(cat({boxes::ftyp(), box("mdat", Bytes(media, 0)), moov}));
    IoCounts counts;
    MP4FileHandle h = readThrough(std::make_unique<MemoryFile>(raw, &counts));
    ASSERT_TRUE(h);
    const size_t before = counts.reads;
    const MovieProperties* movie = propertiesOf(*h);
    ASSERT_TRUE(movie);
    EXPECT_EQ(2u, movie->tracks.size());
    EXPECT_EQ(100u, movie->tracks.at(1).mediaBytes);
    EXPECT_EQ(reads, counts.reads - before);
    MP4Close(h, 0);
    delete raw;
  }
}

Bytes fragment(uint32_t track, uint32_t tfhdFlags, const Bytes& tfhdRest, uint32_t trunFlags,
               uint32_t count, const Bytes& samples) {
  Bytes tf;
  be32(tf, track);
  boxes::add(tf, tfhdRest);
  Bytes tr;
  be32(tr, count);
  boxes::add(tr, samples);
  return box("moof",
             {box("traf", {fullBox("tfhd", tfhdFlags, tf), fullBox("trun", trunFlags, tr)})});
}

TEST(FileProperties, FragmentsAddUpUnlessAMehdSaysTheDuration) {
  const auto moovWith = [](std::optional<uint32_t> mehd) {
    Bytes trexPayload;
    for (uint32_t w : {1u, 1u, 100u, 50u, 0u}) be32(trexPayload, w);
    Bytes mvex = fullBox("trex", 0, trexPayload);
    if (mehd) mvex = cat({table("mehd", {*mehd}), mvex});
    const Bytes stbl =
        cat({stsd(visualEntry("avc1", 16, 16, {})), table("stts", {0}), table("stsz", {0, 0})});
    return box("moov", {mvhdOf(1000, 0), trakOf(1, "vide", 1000, 0, stbl), box("mvex", mvex)});
  };
  // Fragment one: trex defaults (3 samples of 100 and 50 bytes); two: tfhd default
  // duration 200 and sizes per sample; three: durations and sizes per sample.
  Bytes d200;
  be32(d200, 200);
  Bytes sizes, both;
  for (uint32_t s : {10u, 20u}) be32(sizes, s);
  for (uint32_t v : {300u, 7u, 400u, 8u}) be32(both, v);
  const Bytes fragments =
      cat({fragment(1, 0, {}, 0, 3, {}), fragment(1, 0x8, d200, 0x200, 2, sizes),
           fragment(1, 0, {}, 0x300, 2, both), box("mdat", Bytes(10, 0))});
  // A mehd of 0 says nothing: the fragments' sum stands.
  for (const auto& [mehd, duration] : {std::pair{std::optional<uint32_t>(), 1400u},
                                       {std::optional<uint32_t>(9000), 9000u},
                                       {std::optional<uint32_t>(0), 1400u}}) {
    SCOPED_TRACE(mehd ? int(*mehd) : -1);
    const auto movie = propertiesOfBytes(cat({boxes::ftyp(), moovWith(mehd), fragments}));
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->fragmented);
    EXPECT_EQ(duration, movie->duration);
    const TrackProperties& t = movie->tracks.at(0);
    EXPECT_EQ(1400u, t.duration);
    EXPECT_EQ(7u, t.sampleCount);
    EXPECT_EQ(150u + 30u + 15u, t.mediaBytes);
    EXPECT_EQ(5000u, t.frameRateNumerator * 1000 / t.frameRateDenominator);
  }
}

TEST(FileProperties, ReadsNoMoreThanTheMoov) {
  // 50,000 sample sizes in the moov and a media box of 4 MiB: the sample tables are
  // read, the media never.
  Bytes sizes;
  be32(sizes, 0);
  be32(sizes, 50000);
  for (uint32_t i = 0; i < 50000; ++i) be32(sizes, 100);
  const Bytes stbl = cat({stsd(visualEntry("avc1", 16, 16, {})), table("stts", {1, 50000, 1}),
                          fullBox("stsz", 0, sizes)});
  const Bytes moov = box("moov", {mvhdOf(25, 2000), trakOf(1, "vide", 25, 50000, stbl)});
  IoCounts counts;
  const auto movie =
      propertiesOfBytes(cat({boxes::ftyp(), moov, box("mdat", Bytes(4u << 20, 0))}), &counts);
  ASSERT_TRUE(movie);
  EXPECT_EQ(5'000'000u, movie->tracks.at(0).mediaBytes);
  EXPECT_TRUE(movie->metadataFirst);
  // Beside the moov: the open's first block and the windows read ahead of small reads,
  // which may overlap the sample table's own reads.
  EXPECT_LT(counts.bytesRead, moov.size() + 4096 + 2 * ReadAhead::kWindow);
}

}  // namespace
