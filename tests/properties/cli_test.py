"""show's stream properties: the duration and track lines of the listing, the
"properties" object of the JSON (valid against the published schema, keys only where
they apply), --no-properties, and set --from-json taking a show --json line as it is."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                "fixtures"))
import boxes  # noqa: E402

TOOL = os.environ.get("QUORVANE_CLI", "quorvane")
DATA = os.environ.get("QUORVANE_TEST_DATA", os.path.join(os.path.dirname(__file__), "..", "data"))
PROPS = os.path.join(DATA, "properties")
SCHEMA = os.path.join(os.path.dirname(__file__), "..", "..", "docs",
                      "quorvane-show.schema.json")


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120)


class PropertiesTest(unittest.TestCase):
    def test_listing_has_a_duration_and_a_line_per_track(self):
        result = run("show", os.path.join(PROPS, "chapters.mp4"), os.path.join(PROPS, "eac3.mp4"))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [l.split(None, 1) for l in result.stdout.splitlines() if l.startswith("  ")]
        self.assertEqual([
            ["duration", "0:00.400"],
            ["video", "H.264 High 32x24 10 fps 23 kb/s"],
            ["audio", "AAC-LC 48 kHz mono 24 kb/s deu"],
            ["chapter", "QuickTime Text 680 b/s eng disabled"],
            ["duration", "0:00.251"],
            ["audio", "E-AC-3 48 kHz stereo 96 kb/s"],
        ], [l for l in lines if l[0] in ("duration", "video", "audio", "chapter")])
        plain = run("show", "--no-properties", os.path.join(PROPS, "chapters.mp4"))
        self.assertNotIn("duration", plain.stdout)
        self.assertNotIn("H.264", plain.stdout)

    def test_json_keys_apply_to_the_track_kind_and_match_the_schema(self):
        import jsonschema
        with open(SCHEMA) as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        names = sorted(os.listdir(PROPS))
        result = run("show", "--json", *[os.path.join(PROPS, n) for n in names])
        self.assertEqual(result.returncode, 0, result.stderr)
        records = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(len(names), len(records))
        for record in records:
            self.assertEqual([], [e.message for e in validator.iter_errors(record)], record["file"])
            for track in record["properties"]["tracks"]:
                audio = {"sampleRate", "channels", "bitsPerSample"} & set(track)
                video = {"width", "height", "frameRate", "rotation", "hdr"} & set(track)
                self.assertFalse(audio and track["kind"] != "audio", track)
                self.assertFalse(video and track["kind"] != "video", track)
        fragmented = [r for r in records if r["file"].endswith("fragmented.mp4")][0]
        self.assertTrue(fragmented["properties"]["fragmented"])
        self.assertNotIn("properties", json.loads(
            run("show", "--json", "--no-properties", os.path.join(PROPS, "vp9.mp4")).stdout))

    def test_a_track_without_bitrate_has_none_in_the_json_and_the_listing(self):
        # The subtitle track's samples made 0 bytes each: it plays, but has no bitrate.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        tree = boxes.read(os.path.join(PROPS, "subtitle.mp4"))
        traks = [b for b in boxes.moov_of(tree).children if b.type == b"trak"]
        stsz = [b for b in traks[1].walk() if b.type == b"stsz"][0]
        count = struct.unpack(">I", stsz.payload[8:12])[0]
        stsz.payload = stsz.payload[:4] + struct.pack(">II", 0, count) + bytes(4 * count)
        target = os.path.join(folder, "silent-subtitles.mp4")
        boxes.write(target, tree)
        tracks = json.loads(run("show", "--json", target).stdout)["properties"]["tracks"]
        self.assertEqual([("video", True), ("subtitle", False)],
                         [(t["kind"], "bitrate" in t) for t in tracks])
        listing = run("show", target).stdout
        subtitle = [l for l in listing.splitlines() if l.split()[:1] == ["subtitle"]]
        self.assertEqual(1, len(subtitle), listing)
        self.assertNotIn("b/s", subtitle[0])

    def test_set_from_json_takes_a_shown_line_and_ignores_its_properties(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        target = os.path.join(folder, "a.m4a")
        shutil.copyfile(os.path.join(PROPS, "aac-lc.m4a"), target)
        shown = json.loads(run("show", "--json", target).stdout)
        shown["name"] = "Retitled"
        shown["properties"]["duration"] = 99  # not something set can change
        manifest = os.path.join(folder, "m.json")
        with open(manifest, "w") as f:
            json.dump(shown, f)
        result = run("set", "--from-json", manifest)
        self.assertEqual(result.returncode, 0, result.stderr)
        after = json.loads(run("show", "--json", target).stdout)
        self.assertEqual("Retitled", after["name"])
        self.assertAlmostEqual(0.25, after["properties"]["duration"])


if __name__ == "__main__":
    unittest.main()
