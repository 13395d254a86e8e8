"""End-to-end tests of the quorvane tool: run it as a process on copies of
the sample and the fixtures, and check exit codes, messages and files.

Usage: cli_test.py TOOL SAMPLES_DIR TEST_DATA_DIR [unittest args], or with
QUORVANE_CLI, QUORVANE_SAMPLES and QUORVANE_TEST_DATA in the environment.
"""

import hashlib
import json
import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = os.environ.get("QUORVANE_CLI")
SAMPLES = os.environ.get("QUORVANE_SAMPLES")
DATA = os.environ.get("QUORVANE_TEST_DATA")

VERSION = "@(#)PROGRAM:Quorvane  PROJECT:Quorvane-1\n"

FIELDS = [
    "name", "artist", "albumArtist", "album", "grouping", "composer", "comments", "genre",
    "genreType", "releaseDate", "tvShow", "tvNetwork", "tvEpisodeID", "tvSeason", "tvEpisode",
    "shortDesc", "longDesc", "lyrics", "artwork", "copyright", "encodingTool", "encodedBy",
    "purchaseDate", "podcast", "keywords", "category", "hdVideo", "mediaType", "rating",
    "contentID", "artistID", "playlistID", "genreID", "composerID", "contentRating", "studio",
    "cast", "directors", "screenwriters", "producers",
]


def run(*args, cwd=None, stdin=None):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, cwd=cwd, timeout=120,
                          input=stdin)


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def png(width, height):
    """A small valid RGB PNG."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + bytes([x * 7 % 256, 90, 200]) * width for x in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def top_level_boxes(path):
    boxes = []
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
        elif size == 0:
            size = len(data) - pos
        boxes.append(kind.decode("latin-1"))
        if size < 8:
            break
        pos += size
    return boxes


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quorvane-cli-")
        self.immutable = []

    def tearDown(self):
        for path in self.immutable:
            subprocess.run(["chattr", "-i", path], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)

    def copy(self, source, name=None):
        target = os.path.join(self.dir, name or os.path.basename(source))
        shutil.copyfile(source, target)
        return target

    def sample(self, name="sample.m4v"):
        return self.copy(os.path.join(SAMPLES, "sample.m4v"), name)

    def fixture(self, name, target=None):
        return self.copy(os.path.join(DATA, name), target)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path

    def show_json(self, path):
        result = run("show", "--json", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def make_read_only(self, path):
        if os.geteuid() != 0:
            os.chmod(path, 0o444)
            return True
        # root writes through permission bits; the immutable flag stops it
        if subprocess.run(["chattr", "+i", path], capture_output=True).returncode != 0:
            return False
        self.immutable.append(path)
        return True


class CommandLineTest(ToolTest):
    def test_version_and_help(self):
        result = run("--version")
        self.assertEqual((result.returncode, result.stdout), (0, VERSION))
        for command in ["show", "set", "copy", "clear", "artwork", "optimize"]:
            result = run(command, "--help")
            self.assertEqual(result.returncode, 0, command)
            self.assertIn("Usage", result.stdout, command)
        help_text = run("set", "--help").stdout
        for option in ["--name", "--album-artist", "--tv-episode-id", "--hd-video",
                       "--media-type", "--content-rating", "--short-desc", "--cast",
                       "--screenwriters", "--artwork", "--remove", "--from-json", "-j,--jobs"]:
            self.assertIn(option + " ", help_text)

    def test_usage_errors_exit_2(self):
        sample = self.sample()
        for args in [[], ["frobnicate", sample], ["show"], ["show", "--bogus", sample],
                     ["show", "-j", "0", sample], ["show", "--json", "--dump", sample],
                     ["artwork", sample], ["copy", sample]]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertNotEqual(result.stderr, "")
                self.assertEqual(result.stdout, "")


class ShowTest(ToolTest):
    def test_text_lists_fields_with_values_aligned(self):
        result = run("show", "sample.m4v", cwd=SAMPLES)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "sample.m4v")
        rows = {}
        columns = set()
        for line in lines[1:]:
            label, value = line.split(None, 1)
            rows[label] = value
            columns.add(line.index(value, len(label) + 2))
        self.assertEqual(len(columns), 1, "values start in one column")
        self.assertEqual(rows["name"], "The Pilot")
        self.assertEqual(rows["tv-show"], "Sample Show")
        self.assertEqual(rows["tv-season"], "1")
        self.assertEqual(rows["tv-episode-id"], "S01E01")
        self.assertEqual(rows["media-type"], "10 (TV show)")
        self.assertEqual(rows["content-rating"], "us-tv|TV-PG|400|")
        self.assertEqual(rows["cast"], "Ann Example, Bo Sample")
        self.assertRegex(rows["artwork"], r"^PNG 64x64, \d+ (bytes|KB)$")
        self.assertNotIn("lyrics", rows)
        self.assertNotIn("producers", rows)

        every = run("show", "--all", "sample.m4v", cwd=SAMPLES).stdout.splitlines()
        self.assertEqual(len(every), 41)
        self.assertIn("(none)", [l.split(None, 1)[1] for l in every[1:] if l.split()[0] == "lyrics"])

    def test_control_characters_do_not_reach_the_terminal(self):
        sample = self.sample()
        self.assertEqual(run("set", sample, "--name", "Red\x1b[31m\rX\tY").returncode, 0)
        text = run("show", sample).stdout
        self.assertIn("  name            Red?[31m?X\tY\n", text)
        self.assertEqual(self.show_json(sample)["name"], "Red\x1b[31m\rX\tY")

    def test_json_has_all_forty_fields_typed(self):
        record = self.show_json(os.path.join(SAMPLES, "sample.m4v"))
        self.assertEqual(list(record), ["file"] + FIELDS)
        self.assertEqual(record["file"], os.path.join(SAMPLES, "sample.m4v"))
        self.assertEqual(record["name"], "The Pilot")
        self.assertEqual(record["tvSeason"], 1)
        self.assertEqual(record["mediaType"], 10)
        self.assertEqual(record["cast"], ["Ann Example", "Bo Sample"])
        self.assertEqual(record["directors"], ["Cy Director"])
        self.assertEqual(record["studio"], "Sample Studio")
        self.assertIsNone(record["lyrics"])
        self.assertIsNone(record["screenwriters"])
        art = record["artwork"]
        self.assertEqual((art["format"], art["width"], art["height"]), ("PNG", 64, 64))
        self.assertIsInstance(art["bytes"], int)
        self.assertGreater(art["bytes"], 100)

    def test_dump_is_the_records_listing(self):
        result = run("show", "--dump", os.path.join(SAMPLES, "sample.m4v"))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.split("\n")
        self.assertEqual(lines[1], "MP4Metadata :")
        self.assertEqual(len(lines), 1 + 41 + 1)  # path, header, 40 fields, final newline
        self.assertEqual(lines[2], "\tname:          The Pilot")
        self.assertEqual(lines[2 + 17], "\tlyrics:        (null)")
        self.assertTrue(lines[2 + 36].startswith("\tcast:          "))

    def test_output_stays_in_input_order_with_threads(self):
        paths = []
        for i in range(12):
            path = self.sample("clip%02d.m4v" % i)
            self.assertEqual(run("set", path, "--name", "Clip %d" % i).returncode, 0)
            paths.append(path)
        result = run("show", "-j", "6", *reversed(paths))
        self.assertEqual(result.returncode, 0, result.stderr)
        names = [l.split(None, 1)[1] for l in result.stdout.splitlines()
                 if l.startswith("  name ")]
        self.assertEqual(names, ["Clip %d" % i for i in reversed(range(12))])
        self.assertIn("12 files: 12 ok, 0 failed", result.stderr)
        self.assertNotIn("\r", result.stderr, "no progress bar off a terminal")

    def test_progress_bar_only_on_a_terminal(self):
        paths = [self.sample("p%d.m4v" % i) for i in range(3)]
        master, slave = pty.openpty()
        process = subprocess.run([TOOL, "show", *paths], stdout=subprocess.PIPE, stderr=slave,
                                 timeout=60)
        os.close(slave)
        seen = b""
        try:
            while True:
                chunk = os.read(master, 4096)
                if not chunk:
                    break
                seen += chunk
        except OSError:
            pass
        os.close(master)
        self.assertEqual(process.returncode, 0)
        self.assertIn(b"3/3", seen)
        self.assertIn(b"3 files: 3 ok, 0 failed", seen)


class FileErrorTest(ToolTest):
    def test_one_line_per_bad_file(self):
        text = self.fixture("text.mp4")
        empty = self.fixture("zero-length.mp4")
        missing = os.path.join(self.dir, "missing.mp4")
        cases = [
            (missing, "quorvane: cannot open %s: no such file" % missing),
            (self.dir, "quorvane: cannot open %s: is a directory" % self.dir),
            (text, "quorvane: cannot open %s: not an MPEG-4 file" % text),
            (empty, "quorvane: cannot open %s: not an MPEG-4 file" % empty),
        ]
        for path, message in cases:
            for command in [["show"], ["set", "--name", "x"], ["clear"], ["optimize"]]:
                with self.subTest(path=path, command=command[0]):
                    result = run(*command, path)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, message + "\n")
                    self.assertEqual(result.stdout, "")

    def test_read_only_file_is_reported_and_untouched(self):
        sample = self.sample()
        if not self.make_read_only(sample):
            self.skipTest("cannot make a file read-only here")
        before = sha(sample)
        for command in [["set", "--name", "x"], ["clear"], ["optimize"]]:
            with self.subTest(command=command[0]):
                result = run(*command, sample)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, "quorvane: %s is read-only\n" % sample)
        self.assertEqual(sha(sample), before)
        self.assertEqual(run("show", sample).returncode, 0)

    def test_failed_save_is_reported_and_leaves_the_file(self):
        # A fragmented file has no room for a grown moov and cannot take one
        # at its end, so the save is refused.
        fragmented = self.fixture("fragmented.mp4")
        before = sha(fragmented)
        result = run("set", fragmented, "--long-desc", "x" * 5000)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         "quorvane: cannot write %s: the save failed; the file is as it was\n"
                         % fragmented)
        self.assertEqual(sha(fragmented), before)


class SetTest(ToolTest):
    def test_sets_and_removes_fields(self):
        sample = self.sample()
        before = self.show_json(sample)
        cover = self.write("cover.png", png(20, 10))
        result = run("set", sample, "--name", "New Name", "--album-artist", "Band ü",
                     "--tv-season", "4294967295", "--playlist-id", "18446744073709551615",
                     "--hd-video", "2", "--cast", "One", "--cast", "Two, Jr.",
                     "--screenwriters", "W", "--short-desc", "", "--artwork", cover,
                     "--remove", "genre", "--remove", "tvEpisodeID")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")
        after = self.show_json(sample)
        expected = dict(before)
        expected.update({
            "name": "New Name", "albumArtist": "Band ü", "tvSeason": 4294967295,
            "playlistID": 18446744073709551615, "hdVideo": 2, "cast": ["One", "Two, Jr."],
            "screenwriters": ["W"], "shortDesc": "", "genre": None, "tvEpisodeID": None,
        })
        expected["artwork"] = after["artwork"]
        self.assertEqual(after, expected)
        art = after["artwork"]
        self.assertEqual((art["format"], art["width"], art["height"]), ("PNG", 20, 10))

    def test_bad_values_are_refused_before_any_file_is_touched(self):
        files = [self.sample("a.m4v"), self.sample("b.m4v")]
        hashes = [sha(f) for f in files]
        not_image = self.write("not-image.png", b"this is not an image")
        bad_json = self.write("bad.json", "{ not json")
        unknown_key = self.write("unknown.json", json.dumps({"title": "x"}))
        wrong_type = self.write("wrong.json", json.dumps({"tvSeason": "three"}))
        negative = self.write("negative.json", json.dumps({"tvEpisode": -1}))
        list_type = self.write("list.json", json.dumps({"cast": "Ann"}))
        cases = [
            (["--tv-season", "abc"], "--tv-season"),
            (["--tv-season", "-1"], "--tv-season"),
            (["--tv-season", " 1"], "--tv-season"),
            (["--tv-season", "1e3"], "--tv-season"),
            (["--tv-season", "0x10"], "--tv-season"),
            (["--tv-season", ""], "--tv-season"),
            (["--tv-season", "4294967296"], "--tv-season"),
            (["--hd-video", "256"], "--hd-video"),
            (["--playlist-id", "18446744073709551616"], "--playlist-id"),
            (["--name", "a", "--name", "b"], "--name"),
            (["--artwork", os.path.join(self.dir, "none.png")], "none.png"),
            (["--artwork", not_image], "not-image.png"),
            (["--remove", "nosuch"], "nosuch"),
            (["--name", "x", "--remove", "name"], "conflicts"),
            (["--bogus", "x"], "--bogus"),
            (["--from-json", bad_json], "bad.json"),
            (["--from-json", unknown_key], "title"),
            (["--from-json", wrong_type], "tvSeason"),
            (["--from-json", negative], "tvEpisode"),
            (["--from-json", list_type], "cast"),
            ([], "nothing to change"),
            (["-j", "0", "--name", "x"], "-j"),
        ]
        for args, mention in cases:
            with self.subTest(args=args):
                result = run("set", *files, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(mention, result.stderr)
                self.assertEqual([sha(f) for f in files], hashes)

    def test_json_round_trip_onto_another_file(self):
        source = self.sample()
        target = self.fixture("many-tags-ap.m4a")
        target_art = self.show_json(target)["artwork"]
        exported = run("show", "--json", source)
        self.assertEqual(exported.returncode, 0, exported.stderr)
        record_json = self.write("record.json", exported.stdout)
        result = run("set", target, "--from-json", record_json)
        self.assertEqual(result.returncode, 0, result.stderr)
        source_record = json.loads(exported.stdout)
        target_record = self.show_json(target)
        # the artwork object describes a cover and leaves the target's as it is
        self.assertEqual(target_record.pop("artwork"), target_art)
        source_record.pop("artwork")
        source_record.pop("file")
        target_record.pop("file")
        self.assertEqual(target_record, source_record)

    def test_json_null_clears_missing_key_leaves(self):
        sample = self.sample()
        before = self.show_json(sample)
        cover = self.write("c.png", png(8, 8))
        changes = json.dumps(
            {"file": "ignored", "name": None, "artist": "Someone", "producers": ["P1", "P2"],
             "tvEpisode": 7, "artwork": cover})
        result = run("set", sample, "--from-json", "-", "--artist", "Option Wins", stdin=changes)
        self.assertEqual(result.returncode, 0, result.stderr)
        after = self.show_json(sample)
        expected = dict(before)
        expected.update({"name": None, "artist": "Option Wins", "producers": ["P1", "P2"],
                         "tvEpisode": 7, "artwork": after["artwork"]})
        self.assertEqual(after, expected)
        self.assertEqual((after["artwork"]["width"], after["artwork"]["height"]), (8, 8))

    def test_batch_with_one_bad_file_does_the_others(self):
        good = [self.sample("g%d.m4v" % i) for i in range(5)]
        bad = self.fixture("text.mp4")
        bad_hash = sha(bad)
        files = good[:2] + [bad] + good[2:]
        result = run("set", "-j", "3", *files, "--name", "Batch")
        self.assertEqual(result.returncode, 1)
        self.assertIn("quorvane: cannot open %s: not an MPEG-4 file\n" % bad, result.stderr)
        self.assertTrue(result.stderr.endswith("6 files: 5 ok, 1 failed\n"), result.stderr)
        for path in good:
            self.assertEqual(self.show_json(path)["name"], "Batch")
        self.assertEqual(sha(bad), bad_hash)

    def test_a_file_named_twice_is_saved_once(self):
        # Two threads saving one file at once would race; it is worked on once.
        sample = self.sample()
        link = os.path.join(self.dir, "link.m4v")
        os.link(sample, link)
        same = [sample, link, os.path.join(self.dir, ".", "sample.m4v")] * 3
        result = run("set", "-j", "8", *same, "--long-desc", "y" * 3000, "--name", "Once")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "", "one file, so no summary")
        record = self.show_json(sample)
        self.assertEqual((record["name"], record["longDesc"]), ("Once", "y" * 3000))


class OtherCommandsTest(ToolTest):
    def test_copy_puts_the_source_fields_on_each_target(self):
        source = os.path.join(SAMPLES, "sample.m4v")
        targets = [self.fixture("many-tags-mutagen.m4a"), self.fixture("faststart.mp4")]
        result = run("copy", source, *targets)
        self.assertEqual(result.returncode, 0, result.stderr)
        for target in targets:
            expected = self.show_json(source)
            got = self.show_json(target)
            for record in (got, expected):
                record.pop("file")
                record["artwork"].pop("bytes")  # re-encoded as PNG on writing
            self.assertEqual(got, expected, target)

    def test_copy_from_a_bad_source_touches_no_target(self):
        target = self.sample()
        before = sha(target)
        missing = os.path.join(self.dir, "nope.m4v")
        result = run("copy", missing, target)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "quorvane: cannot open %s: no such file\n" % missing)
        self.assertEqual(sha(target), before)

    def test_clear_removes_every_field(self):
        sample = self.sample()
        self.assertEqual(run("clear", sample).returncode, 0)
        record = self.show_json(sample)
        # an absent media type is stored as 9 (movie)
        self.assertIn(record.pop("mediaType"), (None, 9))
        record.pop("file")
        self.assertEqual(set(record.values()), {None})

    def test_artwork_export(self):
        out = os.path.join(self.dir, "cover.png")
        result = run("artwork", os.path.join(SAMPLES, "sample.m4v"), "--export", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", data[16:24]), (64, 64))

        bare = self.fixture("no-metadata.mp4")
        result = run("artwork", bare, "--export", os.path.join(self.dir, "none.png"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "quorvane: %s has no artwork\n" % bare)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "none.png")))

    def test_optimize_puts_moov_first_and_keeps_the_metadata(self):
        late = self.fixture("moov-last.mp4")
        before = self.show_json(late)
        self.assertLess(top_level_boxes(late).index("mdat"), top_level_boxes(late).index("moov"))
        result = run("optimize", late)
        self.assertEqual(result.returncode, 0, result.stderr)
        boxes = top_level_boxes(late)
        self.assertLess(boxes.index("moov"), boxes.index("mdat"))
        self.assertEqual(self.show_json(late), before)

        fragmented = self.fixture("fragmented.mp4")
        frag_hash = sha(fragmented)
        result = run("optimize", fragmented)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot optimize %s" % fragmented, result.stderr)
        self.assertEqual(sha(fragmented), frag_hash)


if __name__ == "__main__":
    TOOL, SAMPLES, DATA = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
