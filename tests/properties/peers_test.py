"""Stream properties against independent readers: every value the tool's JSON and the
C API (mp4props) give for the fixtures of scripts/make-properties-fixtures.sh,
compared with ffprobe and with mutagen's MP4Info; then the same over the external
corpus when it is there."""
import fractions
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from peerlib import require, require_mutagen  # noqa: E402

CLI = os.environ.get("QUORVANE_CLI", "quorvane")
MP4PROPS = os.environ.get("MP4PROPS", "mp4props")
DATA = os.path.join(os.environ.get("QUORVANE_TEST_DATA",
                                   os.path.join(os.path.dirname(__file__), "..", "data")),
                    "properties")
CORPUS = os.environ.get("QUORVANE_EXTERNAL_CORPUS", "")

# Each fixture's tracks: kind and codec string (the RFC 6381 forms, worked out by
# hand from the configuration boxes' bytes).
FIXTURES = {
    "aac-lc.m4a": [("audio", "mp4a.40.2")],
    "aac-51.m4a": [("audio", "mp4a.40.2")],
    "alac.m4a": [("audio", "alac")],
    "flac.mp4": [("audio", "fLaC")],
    "opus.mp4": [("audio", "Opus")],
    "ac3.mp4": [("audio", "ac-3")],
    "eac3.mp4": [("audio", "ec-3")],
    "mp3.mp4": [("audio", "mp4a.6B")],
    "h264-rotated.mp4": [("video", "avc1.64000A")],
    "hevc-hdr.mp4": [("video", "hvc1.2.4.L30.90")],
    "av1.mp4": [("video", "av01.0.00M.08")],
    "vp9.mp4": [("video", "vp09.00.10.08")],
    "mjpeg.mov": [("video", "jpeg")],
    "prores.mov": [("video", "apch")],
    "subtitle.mp4": [("video", "avc1.64000A"), ("subtitle", "tx3g")],
    "chapters.mp4": [("video", "avc1.64000A"), ("audio", "mp4a.40.2"), ("chapter", "text")],
    "fragmented.mp4": [("video", "avc1.64000A"), ("audio", "mp4a.40.2")],
}

# ffprobe's codec_name for our codec strings, by prefix.
FFPROBE_CODECS = [("mp4a.40", "aac"), ("mp4a.6", "aac"), ("mp4a.6B", "mp3"), ("mp4a.69", "mp3"),
                  ("alac", "alac"), ("fLaC", "flac"), ("Opus", "opus"), ("ac-3", "ac3"),
                  ("ec-3", "eac3"), ("avc", "h264"), ("hvc1", "hevc"), ("hev1", "hevc"),
                  ("av01", "av1"), ("vp09", "vp9"), ("jpeg", "mjpeg"), ("mp4v.6C", "mjpeg"),
                  ("mp4v.20", "mpeg4"), ("ap", "prores"), ("tx3g", "mov_text"),
                  ("mp4a.40.36", "mp4als"), ("samr", "amr_nb"), ("sawb", "amr_wb")]


def ffprobe_codec(codec):
    best = None
    for prefix, name in FFPROBE_CODECS:
        if codec.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, name)
    return best[1] if best else None


def ours(path):
    run = subprocess.run([CLI, "show", "--json", path], capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode(errors="replace")
    return json.loads(run.stdout)["properties"], None


def c_api(path):
    run = subprocess.run([MP4PROPS, path], capture_output=True)
    if run.returncode != 0:
        raise AssertionError("mp4props %s: %s" % (path, run.stdout.decode(errors="replace")))
    return json.loads(run.stdout)


def ffprobe(path):
    run = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json",
                          path], capture_output=True)
    if run.returncode != 0:
        return None
    probed = json.loads(run.stdout)
    return probed if probed.get("streams") else None


def rate(text):
    num, _, den = text.partition("/")
    return float(fractions.Fraction(int(num), int(den))) if den and int(den) else 0.0


def differences(props, probed, fragmented_ok=True):
    """Every value that differs from ffprobe's: (what, text) pairs, `what` naming the
    value ("movie duration", "track 2 bitrate")."""
    out = []
    # ffprobe lists cover art as streams of its own.
    streams = [s for s in probed["streams"]
               if not s.get("disposition", {}).get("attached_pic")]
    if len(streams) != len(props["tracks"]):
        return [("tracks", "%d tracks, ffprobe %d streams" % (len(props["tracks"]),
                                                             len(streams)))]
    if not (props["fragmented"] and fragmented_ok) and "duration" in probed["format"]:
        want = float(probed["format"]["duration"])
        if not abs(props["duration"] - want) <= 0.001:
            out.append(("movie duration", "movie duration %r, ffprobe %r" % (props["duration"],
                                                                             want)))
    for track, stream in zip(props["tracks"], streams):
        def differ(key, text):
            out.append(("track %d %s" % (track["id"], key),
                        "track %d: %s" % (track["id"], text)))
        codec = ffprobe_codec(track["codec"])
        if codec is not None and codec != stream["codec_name"]:
            differ("codec", "codec %s, ffprobe %s" % (track["codec"], stream["codec_name"]))
        for key, theirs in (("sampleRate", "sample_rate"), ("channels", "channels"),
                            ("width", "width"), ("height", "height")):
            if key in track and theirs in stream and int(stream[theirs]) != track[key]:
                differ(key, "%s %r, ffprobe %r" % (key, track[key], stream[theirs]))
        if "frameRate" in track and abs(track["frameRate"] - rate(stream["avg_frame_rate"])) > 1e-6:
            differ("frameRate", "frame rate %r, ffprobe %s" % (track["frameRate"],
                                                               stream["avg_frame_rate"]))
        # ffprobe gives mdhd's code; ours is elng's tag when there is one.
        language = stream.get("tags", {}).get("language")
        if language is not None and track.get("language") != language and \
                len(track.get("language", "")) == 3:
            differ("language", "language %r, ffprobe %r" % (track.get("language"), language))
        if "duration" in stream and abs(track["duration"] - float(stream["duration"])) > 0.001:
            differ("duration", "duration %r, ffprobe %s" % (track["duration"], stream["duration"]))
        if "bit_rate" in stream and abs(track["bitrate"] - int(stream["bit_rate"])) > \
                0.01 * int(stream["bit_rate"]):
            differ("bitrate", "bitrate %r, ffprobe %s" % (track["bitrate"], stream["bit_rate"]))
    return out


# Where the corpus differs from ffprobe by convention or by ffprobe's own fault, each
# value with why; any other difference, or one listed here that no longer shows, fails.
STRIPPED = ("the media is cut out (an 8-byte mdat): ffprobe gives the stream the movie's "
            "duration, ours is the track's headers'")
LATE_FRAGMENTS = ("the fragments start at 10 s (tfdt): ffprobe counts from 0, ours is the "
                  "media the file holds, and the bitrate over it")
NOT_ITS_PACKETS = ("ffprobe's rate is not its own packets' sizes over the duration; ours is "
                   "(and esds's declared rate agrees where there is one)")
NOMINAL = ("ffprobe gives dac3/dec3's nominal rate; ours is the sample sizes over the "
           "duration, whose last frame is trimmed")
EXPECTED_DIFFERENCES = {
    "exiftool__QuickTime.m4a": {
        "track 1 duration": STRIPPED,
        "track 1 bitrate": "ffprobe gives esds's declared rate; ours is the sample sizes'",
    },
    "exiftool__QuickTime.mov": {"track 2 duration": STRIPPED},
    "music-metadata__Mr._Pickles_S02E07_My_Dear_Boy.mp4": {
        "track 3 duration": STRIPPED, "track 4 duration": STRIPPED},
    "mutagen__nero-chapters.m4b": {"track 2 duration": STRIPPED},
    "mp4ff__cbcs.mp4": {key: LATE_FRAGMENTS for key in (
        "movie duration", "track 1 duration", "track 1 bitrate", "track 2 duration",
        "track 2 bitrate")},
    "mp4ff__main_1.mp4": {key: LATE_FRAGMENTS for key in (
        "movie duration", "track 1 duration", "track 1 bitrate", "track 2 duration",
        "track 2 bitrate")},
    "mp4ff__vvc_400kbps_2s.mp4": {
        "movie duration": "mehd says 10.96 s, of which the file holds 2 s: ours is mehd's, "
                          "ffprobe's the fragments'"},
    "mp4ff__bbb5s_aac_sidx.mp4": {"track 3 bitrate": NOT_ITS_PACKETS},
    "mp4parse__no_timescale.mp4": {"track 1 bitrate": NOT_ITS_PACKETS},
    "mp4parse__bipbop_nonfragment_header.mp4": {
        key: "edits of duration 0 (as long as the media): ffprobe shows them as 0 long, "
             "ours the media" for key in ("track 1 duration", "track 2 duration")},
    "mp4parse__test_case_1185230.mp4": {
        "track 2 bitrate": "a broken mdhd timescale makes the samples last 6 us: ours is "
                           "esds's declared rate, ffprobe's 2 b/s"},
    "music-metadata__issue-749.m4a": {
        "track 1 duration": "no edit list: ffprobe takes tkhd's duration, ours mdhd's (the "
                            "media with its priming and padding)"},
    "mutagen__truncated-64bit.mp4": {
        key: "the file is cut short and ffprobe decodes no frame (0); ours is the sample "
             "entry's" for key in ("track 2 width", "track 2 height")},
    "taglib__ac3.m4a": {"track 1 bitrate": NOMINAL},
    "taglib__eac3.m4a": {"track 1 bitrate": NOMINAL},
    "tinytag__alac_file.m4a": {
        "track 1 duration": "mdhd says 53 ms more than the samples last: ours is the "
                            "samples' time, ffprobe the header's"},
    "tinytag__mvhd_version_1.m4a": {
        key: "fragmented without fragments: ours is mvhd's 64-bit duration, ffprobe sums "
             "the sidx" for key in ("movie duration", "track 1 duration")},
    "tinytag__zero_value_properties.m4a": {
        "movie duration": "mvhd's timescale is 0: ours is the longest track's time, "
                          "ffprobe 0"},
}
# Files ffprobe reads that we refuse, and why.
EXPECTED_REFUSALS = {
    "mp4parse__bug-1655846.avif": "a still image: no moov",
    "mp4parse__valid.avif": "a still image: no moov",
}


class FixturesTest(unittest.TestCase):
    def test_tracks_and_codec_strings(self):
        self.assertEqual(sorted(FIXTURES), sorted(f for f in os.listdir(DATA)
                                                  if not f.startswith(".")))
        for name, tracks in FIXTURES.items():
            with self.subTest(name):
                props, error = ours(os.path.join(DATA, name))
                self.assertIsNone(error)
                self.assertEqual(tracks, [(t["kind"], t["codec"]) for t in props["tracks"]])

    def test_every_value_matches_ffprobe(self):
        require("ffprobe")
        for name in FIXTURES:
            with self.subTest(name):
                path = os.path.join(DATA, name)
                props, error = ours(path)
                self.assertIsNone(error)
                found = differences(props, ffprobe(path), fragmented_ok=name == "fragmented.mp4")
                self.assertEqual([], [text for _, text in found])

    def test_picture_details(self):
        # What ffprobe shows elsewhere: the rotation side data (counter-clockwise), the
        # display aspect ratio from pasp, and the transfer characteristics.
        require("ffprobe")
        rotated, _ = ours(os.path.join(DATA, "h264-rotated.mp4"))
        stream = ffprobe(os.path.join(DATA, "h264-rotated.mp4"))["streams"][0]
        side = [s for s in stream.get("side_data_list", []) if "rotation" in s]
        self.assertEqual([(-rotated["tracks"][0]["rotation"]) % 360],
                         [s["rotation"] % 360 for s in side])
        track = rotated["tracks"][0]
        self.assertAlmostEqual(track["displayWidth"] / track["displayHeight"],
                               rate(stream["display_aspect_ratio"].replace(":", "/")), delta=0.02)
        hdr, _ = ours(os.path.join(DATA, "hevc-hdr.mp4"))
        probed = ffprobe(os.path.join(DATA, "hevc-hdr.mp4"))["streams"][0]
        self.assertEqual("smpte2084", probed["color_transfer"])
        self.assertEqual("PQ", hdr["tracks"][0]["hdr"])

    def test_audio_matches_mutagen(self):
        require_mutagen()
        from mutagen.mp4 import MP4
        for name, tracks in FIXTURES.items():
            if tracks[0][0] != "audio":
                continue
            with self.subTest(name):
                path = os.path.join(DATA, name)
                info = MP4(path).info
                props, _ = ours(path)
                track = props["tracks"][0]
                api = c_api(path)["tracks"][0]
                self.assertEqual(info.codec, track["codec"])
                self.assertEqual(info.codec, api["codec"])
                # mutagen's length is the media's (mdhd), without the edit list.
                self.assertAlmostEqual(info.length, api["duration"] / api["timescale"], delta=0.001)
                self.assertEqual(info.sample_rate, api["sampleRate"])
                if "bitsPerSample" in track:
                    self.assertEqual(info.bits_per_sample, track["bitsPerSample"])
                # mutagen reads channels from the sample entry, which for AAC says 2
                # whatever the AudioSpecificConfig says; its ALAC bitrate is the
                # uncompressed rate, and it gives none for some codecs.
                if not track["codec"].startswith("mp4a.40"):
                    self.assertEqual(info.channels, api["channels"])
                if info.bitrate and track["codec"] != "alac":
                    self.assertAlmostEqual(info.bitrate, api["bitrate"], delta=0.01 * info.bitrate)

    def test_c_api_gives_what_the_tool_gives(self):
        for name in FIXTURES:
            with self.subTest(name):
                path = os.path.join(DATA, name)
                props, _ = ours(path)
                api = c_api(path)
                self.assertAlmostEqual(props["duration"], api["duration"] / api["timescale"],
                                       delta=1e-9)
                for track, c in zip(props["tracks"], api["tracks"]):
                    self.assertEqual((track["id"], track["codec"], track["bitrate"]),
                                     (c["id"], c["codec"], c["bitrate"]))
                    if track["kind"] == "video":
                        self.assertEqual((track["width"], track["height"]),
                                         (c["width"], c["height"]))
                        self.assertAlmostEqual(track["frameRate"], c["frameRate"], places=6)
                    if track["kind"] == "audio":
                        self.assertEqual((track["sampleRate"], track["channels"]),
                                         (c["sampleRate"], c["channels"]))


class CorpusTest(unittest.TestCase):
    def test_external_corpus_against_ffprobe(self):
        if not CORPUS or not os.path.isdir(CORPUS):
            raise unittest.SkipTest("no external corpus at %r" % CORPUS)
        require("ffprobe")
        refused, unexpected, seen, compared = [], [], set(), 0
        for name in sorted(os.listdir(CORPUS)):
            path = os.path.join(CORPUS, name)
            if not os.path.isfile(path) or name.endswith(".md"):
                continue
            probed = ffprobe(path)
            if probed is None:
                continue
            compared += 1
            props, error = ours(path)
            if props is None:
                refused.append(name)
                if name not in EXPECTED_REFUSALS:
                    unexpected.append("%s: refused: %s" % (name, error.strip()))
                continue
            # Fragmented files too: their movie durations are compared like any other.
            for what, text in differences(props, probed, fragmented_ok=False):
                seen.add((name, what))
                if what not in EXPECTED_DIFFERENCES.get(name, {}):
                    unexpected.append("%s: %s" % (name, text))
        expected = {(name, what) for name, values in EXPECTED_DIFFERENCES.items()
                    for what in values}
        stale = sorted("%s: %s" % pair for pair in expected - seen)
        stale += sorted(name for name in EXPECTED_REFUSALS if name not in refused)
        print("\n%d corpus files ffprobe reads; we refuse %d, differ on %d (%d values)" %
              (compared, len(refused), len({name for name, _ in seen}), len(seen)))
        self.assertGreater(compared, 0)
        self.assertEqual([], unexpected, "differences from ffprobe not listed as expected")
        self.assertEqual([], stale, "expected differences that no longer show")


if __name__ == "__main__":
    unittest.main()
