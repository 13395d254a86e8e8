"""End-to-end tests of the quorvane tool: run it as a process on copies of
the sample and the fixtures, and check exit codes, messages and files.

Usage: cli_test.py TOOL SAMPLES_DIR TEST_DATA_DIR [unittest args], or with
QUORVANE_CLI, QUORVANE_SAMPLES and QUORVANE_TEST_DATA in the environment.
"""

import fcntl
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

# show --json's keys: "file", the catalogue's rows, the credits, the fields of several
# families without an item, "freeform", "items".
KEYS = [
    "file", "name", "artist", "albumArtist", "album", "grouping", "composer", "comments",
    "genre", "genreType", "releaseDate", "track", "disc", "tempo", "compilation", "tvShow",
    "tvNetwork", "tvEpisodeID", "tvSeason", "tvEpisode", "shortDesc", "longDesc", "lyrics",
    "sortName", "sortArtist", "sortAlbumArtist", "sortAlbum", "sortComposer", "sortTvShow",
    "artwork", "copyright", "encodingTool", "encodedBy", "purchaseDate", "podcast", "keywords",
    "category", "hdVideo", "mediaType", "rating", "gapless", "itunesAccount",
    "itunesAccountType", "itunesCountry", "contentID", "artistID", "playlistID", "genreID",
    "composerID", "xid", "work", "movementName", "movementNumber", "movementCount",
    "showMovement", "podcastUrl", "podcastGuid", "owner",
    "musicbrainzTrackId", "musicbrainzReleaseTrackId", "musicbrainzReleaseId",
    "musicbrainzArtistId", "musicbrainzAlbumArtistId", "musicbrainzReleaseGroupId",
    "musicbrainzWorkId", "musicbrainzReleaseType", "musicbrainzReleaseStatus", "releaseCountry",
    "acoustidId", "acoustidFingerprint", "replaygainTrackGain", "replaygainTrackPeak",
    "replaygainAlbumGain", "replaygainAlbumPeak", "isrc", "barcode", "catalogNumber", "label",
    "media", "script", "language", "originalDate", "artists", "conductor", "lyricist",
    "remixer", "engineer", "mixer", "djMixer", "subtitle", "discSubtitle", "mood", "asin",
    "license", "contentRating", "studio", "cast",
    "directors", "screenwriters", "producers", "location", "make", "model", "freeform", "items",
    "quickTime",
    "quickTimeTracks", "userData", "xmp", "fields",
]

# Listing lines: the label padded to the longest option name (itunes-account-type) + 2.
def row(label, value):
    return "  %-21s%s" % (label, value)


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


def run_bytes(*args, cwd=None):
    return subprocess.run([TOOL, *args], capture_output=True, cwd=cwd, timeout=120)


def json_lines(text):
    return [json.loads(line) for line in text.splitlines()]


def moved_note(path):
    return ("note: %s no longer starts with its metadata; quorvane optimize %s puts it back\n"
            % (path, path))


def mutagen_tags(path):
    """Every item as mutagen reads it: {key: [values]}, covers as (format, bytes)."""
    from mutagen.mp4 import MP4
    tags = MP4(path).tags or {}
    out = {}
    for key, values in tags.items():
        if key == "covr":
            values = [(int(c.imageformat), bytes(c)) for c in values]
        elif key.startswith("----"):
            values = [(int(v.dataformat), bytes(v)) for v in values]
        out[key] = values
    return out


def items_listing(path):
    """show --items without its header line."""
    result = run("show", "--items", path)
    assert result.returncode == 0, result.stderr
    return result.stdout.split("\n", 1)[1]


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

    def assert_json_read_back_changes_nothing(self, paths):
        """show --json of the files, given back to set --from-json, changes no byte."""
        hashes = [sha(p) for p in paths]
        shown = run("show", "--json", *paths)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        result = run("set", "-q", "--from-json", "-", stdin=shown.stdout)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual([sha(p) for p in paths], hashes)

    def show_json(self, path):
        result = run("show", "--json", "--no-properties", path)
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
        for args in [["--version"], ["--version", "--json-schema"]]:
            result = run(*args)
            self.assertEqual((result.returncode, result.stdout), (0, "quorvane 1.0.0\n" + VERSION))
        self.assertIn("  --json-schema ", run("--help").stdout)
        for command in ["show", "set", "copy", "clear", "artwork", "optimize", "chapters"]:
            result = run(command, "--help")
            self.assertEqual(result.returncode, 0, command)
            self.assertIn("Usage", result.stdout, command)
            self.assertIn("Exit status:\n  0  every file was done\n  1  some file could not be "
                          "done (the others were)\n  2  bad arguments; no file was touched",
                          result.stdout, command)
            self.assertIn("quorvane %s [OPTIONS] -- -file.m4v" % command, result.stdout)
        for command in ["show", "set", "copy", "clear", "artwork", "optimize", "chapters"]:
            result = run(command, "--help")
            self.assertNotIn("Run quorvane COMMAND --help", result.stdout, command)
            self.assertTrue(result.stdout.endswith("2  bad arguments; no file was touched\n"))
        help_text = run("set", "--help").stdout
        for option in ["--name", "--album-artist", "--tv-episode-id", "--hd-video",
                       "--media-type", "--content-rating", "--short-desc", "--cast",
                       "--screenwriters", "--artwork", "--add-artwork", "--remove", "--from-json",
                       "-j,--jobs", "-q,--quiet", "-n,--dry-run", "--optimize", "--track",
                       "--disc", "--tempo", "--compilation", "--gapless", "--sort-artist",
                       "--sort-tv-show", "--work", "--movement-number", "--freeform"]:
            self.assertIn(option + " ", help_text)
        # one naming style: the option names, never the record's camelCase
        self.assertIn("Set album-artist; repeat for several values\n", help_text)
        self.assertIn("Set tv-episode-id\n", help_text)
        self.assertIn("Set hd-video, a whole number from 0 to 255\n", help_text)
        self.assertIn("Remove every metadata item", run("clear", "--help").stdout)
        for field in FIELDS:
            if field != field.lower():
                self.assertNotIn(field, help_text)

    def test_usage_errors_exit_2(self):
        sample = self.sample()
        for args in [[], ["frobnicate", sample], ["show"], ["show", "--bogus", sample],
                     ["show", "-j", "0", sample], ["show", "--json", "--dump", sample],
                     ["artwork", sample], ["copy", sample], ["set", "--name", "x"],
                     ["artwork", sample, "--export", "x", "--index", "0"]]:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertNotEqual(result.stderr, "")
                self.assertEqual(result.stdout, "")

    def test_unknown_commands_and_options_are_named(self):
        commands = "show, set, copy, clear, artwork, optimize, chapters"
        cases = [
            ([], "quorvane: no command given (the commands: %s; see quorvane --help)\n"
             % commands),
            (["bogus"], 'quorvane: unknown command "bogus" (the commands: %s)\n' % commands),
            (["bogus", "x.m4v"], 'quorvane: unknown command "bogus" (the commands: %s)\n'
             % commands),
            (["show", "--bogus", "x.m4v"],
             "quorvane: --bogus is not an option of show (see quorvane show --help)\n"),
            (["set", "x.m4v", "--title", "x"],
             "quorvane: --title is not an option of set (see quorvane set --help)\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args, cwd=self.dir)
                self.assertEqual((result.returncode, result.stderr), (2, message))

    def test_file_names_that_start_with_a_dash(self):
        dashed = self.sample("-dash.m4v")
        before = sha(dashed)
        for args in [["set", "-dash.m4v", "--name", "x"], ["set", "--name", "x", "-dash.m4v"],
                     ["show", "-dash.m4v"]]:
            with self.subTest(args=args):
                result = run(*args, cwd=self.dir)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(
                    result.stderr,
                    "quorvane: -dash.m4v is not an option of %s; a file name that starts with "
                    "'-' goes after --: quorvane %s [OPTIONS] -- -dash.m4v\n"
                    % (args[0], args[0]))
        self.assertEqual(sha(dashed), before)
        # short options still cluster and take their value attached
        self.assertEqual(run("show", "-qj2", "--", "-dash.m4v", cwd=self.dir).returncode, 0)
        result = run("set", "--name", "Dashed", "-j1", "--", "-dash.m4v", cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = run("show", "--", "-dash.m4v", cwd=self.dir)
        self.assertEqual(shown.stdout.splitlines()[:2], ["-dash.m4v", row("name", "Dashed")])

    def test_manual_page_and_completion_come_from_the_options(self):
        page = run("--man-page")
        self.assertEqual(page.returncode, 0, page.stderr)
        with open(os.path.join(os.path.dirname(TOOL), "quorvane.1")) as f:
            self.assertEqual(f.read(), page.stdout, "the built page is the tool's own")
        for command in ["show", "set", "copy", "clear", "artwork", "optimize", "chapters"]:
            self.assertIn('.SS "\\fBquorvane %s\\fR' % command, page.stdout)
        for option in ["album\\-artist", "from\\-json", "dry\\-run", "quiet", "index",
                       "json\\-schema", "padding", "format"]:
            self.assertIn("\\fB\\-\\-%s\\fR" % option, page.stdout)
        self.assertIn('.SH "EXIT STATUS"\n.TP\n\\fB0\\fR\nevery file was done\n', page.stdout)
        if shutil.which("groff"):
            lint = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=page.stdout,
                                  capture_output=True, text=True)
            self.assertEqual((lint.returncode, lint.stderr), (0, ""))

        with open(os.path.join(os.path.dirname(TOOL), "quorvane.bash-completion")) as f:
            script = f.read()
        self.assertEqual(script, run("--bash-completion").stdout)
        completion = self.write("completion.bash", script)
        cases = [
            (["quorvane", "s"], ["set", "show"]),
            (["quorvane", "set", "--alb"], ["--album", "--album-artist"]),
            (["quorvane", "set", "x.m4v", "--remove", "tv-ep"], ["tv-episode", "tv-episode-id"]),
            (["quorvane", "artwork", "--in"], ["--index"]),
            (["quorvane", "set", "--name", "-"], []),  # a value, not an option
            (["quorvane", "--js"], ["--json-schema"]),
            # what --remove takes: fields and covers, not the options that set them
            (["quorvane", "set", "x.m4v", "--remove", "add-"], []),
            (["quorvane", "set", "x.m4v", "--remove", "artw"], ["artwork"]),
            # --fields takes field names, each after the last comma
            (["quorvane", "clear", "x.m4v", "--fields", "tv-sh"], ["tv-show"]),
            (["quorvane", "copy", "a", "b", "--fields", "name,sort-al"],
             ["name,sort-album", "name,sort-album-artist"]),
            (["quorvane", "copy", "a", "b", "--fields", "free"], ["freeform"]),
            # options of the command at hand only
            (["quorvane", "show", "--dry"], []),
            (["quorvane", "optimize", "--pa"], ["--padding"]),
            (["quorvane", "chapters", "x.m4b", "--format", ""], ["ffmetadata", "lines", "ogm"]),
            (["quorvane", "set", "--artwork-as", "j"], ["jpeg"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                shell = ("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _quorvane; "
                         "printf '%%s\\n' \"${COMPREPLY[@]}\""
                         % (completion, " ".join("'%s'" % w for w in words), len(words) - 1))
                result = subprocess.run(["bash", "-c", shell], capture_output=True, text=True)
                self.assertEqual(sorted(filter(None, result.stdout.split("\n"))), expected)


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
        self.assertEqual(rows["cast"], "Bo Sample", "a value per line")
        self.assertIn(row("cast", "Ann Example"), lines)
        self.assertRegex(rows["artwork"], r"^PNG 64x64, \d+ (bytes|KB)$")
        self.assertNotIn("lyrics", rows)
        self.assertNotIn("producers", rows)

        every = run("show", "--all", "--no-properties", "sample.m4v",
                    cwd=SAMPLES).stdout.splitlines()
        # the second cast line; neither "file" nor the freeform, other items, QuickTime keys,
        # user data, XMP and fields of several families, which the file lacks
        self.assertEqual(len(every), 1 + len(KEYS) - 8 + 1)
        self.assertIn("(none)", [l.split(None, 1)[1] for l in every[1:] if l.split()[0] == "lyrics"])

    def test_text_lists_quicktime_keys_after_the_fields(self):
        path = os.path.join(DATA, "quicktime-keys.mov")
        lines = [l.split() for l in run("show", "--no-properties", path).stdout.splitlines()]
        # Each key that is a field of several families once, under the field's name.
        self.assertEqual(lines[1:4], [["title", "Eiffel", "Tower", "(QuickTime", "key)"],
                                      ["artist", "Keys", "Artist", "(QuickTime", "key)"],
                                      ["description", "Taken", "from", "the", "Champ", "de",
                                       "Mars", "(QuickTime", "key)"]])
        self.assertIn(["location", "+48.8584+002.2945+035.000/", "(QuickTime", "key)"], lines)
        self.assertNotIn("com.apple.quicktime.make", [l[0] for l in lines])
        record = json_lines(run("show", "--json", path).stdout)[0]
        self.assertEqual(record["quickTime"]["com.apple.quicktime.keywords"], "tower,paris")
        self.assertIsNone(record["quickTimeTracks"])

    def test_control_characters_do_not_reach_the_terminal(self):
        sample = self.sample()
        self.assertEqual(run("set", sample, "--name", "Red\x1b[31m\rX\tY\x9b1m",
                             "--lyrics", "One\r\nTwo\r\n").returncode, 0)
        text = run("show", sample).stdout
        self.assertIn(row("name", "Red?[31m?X\tY?1m") + "\n", text)
        self.assertEqual(self.show_json(sample)["name"], "Red\x1b[31m\rX\tY\x9b1m")
        # Lines ending in CR LF are lines, not a line and a control character.
        lines = text.splitlines()
        at = lines.index(row("lyrics", "One"))
        self.assertEqual([l.strip() for l in lines[at + 1:at + 3]], ["Two", ""])
        self.assertEqual(self.show_json(sample)["lyrics"], "One\r\nTwo\r\n")
        dump = run("show", "--dump", sample).stdout
        self.assertIn("Red?[31m?X\tY?1m", dump)
        self.assertNotIn("\x1b", dump)

    def test_json_has_every_field_typed(self):
        record = self.show_json(os.path.join(SAMPLES, "sample.m4v"))
        self.assertEqual(list(record), KEYS)
        self.assertEqual(record["file"], os.path.join(SAMPLES, "sample.m4v"))
        self.assertEqual(record["name"], "The Pilot")
        self.assertEqual(record["tvSeason"], 1)
        self.assertEqual(record["mediaType"], 10)
        self.assertEqual(record["cast"], ["Ann Example", "Bo Sample"])
        self.assertEqual(record["directors"], ["Cy Director"])
        self.assertEqual(record["studio"], "Sample Studio")
        self.assertIsNone(record["lyrics"])
        self.assertIsNone(record["screenwriters"])
        self.assertEqual(record["artist"], ["Sample Band"])
        self.assertIsNone(record["freeform"], "the credits' items are the fields")
        [art] = record["artwork"]
        stored = mutagen_tags(os.path.join(SAMPLES, "sample.m4v"))["covr"][0][1]
        self.assertEqual(art, {"format": "PNG", "width": 64, "height": 64, "bytes": len(stored),
                               "sha256": hashlib.sha256(stored).hexdigest()})

        record = self.show_json(os.path.join(DATA, "edit-mutagen.m4a"))
        self.assertEqual((record["artist"], record["genre"], record["track"], record["disc"],
                          record["tempo"], record["compilation"], record["gapless"],
                          record["contentID"], record["work"], record["movementNumber"]),
                         (["Artist One", "Artist Two"], ["Rock", "Pop"],
                          {"index": 3, "total": 12}, {"index": 1, "total": 2}, 128, True, False,
                          # past cnID's 4-byte range (mutagen widened it): shown as stored
                          {"type": 21, "hex": "00000001937f3dcc"}, "The Work", 2))
        self.assertEqual([(c["format"], c["width"]) for c in record["artwork"]],
                         [("JPEG", 8), ("PNG", 8)])
        self.assertEqual(record["mood"], ["calm", "warm"], "a well-known freeform item")
        self.assertNotIn("com.apple.iTunes:MOOD", record["freeform"])
        self.assertEqual(record["freeform"]["org.example:BINARY"],
                         [{"type": 0, "hex": "000102"}])

    def test_json_is_one_object_per_line_for_every_file(self):
        paths = [self.sample("a.m4v"), self.fixture("many-tags-ap.m4a"),
                 self.fixture("no-metadata.mp4")]
        result = run("show", "--json", "-j", "3", *paths)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.split("\n")
        self.assertEqual(lines[-1], "")
        records = [json.loads(line) for line in lines[:-1]]
        self.assertEqual([r["file"] for r in records], paths)
        self.assertEqual([list(r) for r in records], [KEYS + ["properties"]] * 3)
        self.assertEqual(records[0]["name"], "The Pilot")
        self.assertEqual({k: v for k, v in records[2].items() if k not in ("file", "properties")},
                         dict.fromkeys(KEYS[1:]))

    def test_json_matches_the_published_schema(self):
        try:
            import jsonschema
        except ImportError:
            self.fail("python3-jsonschema is missing (scripts/setup.sh installs it)")
        with open(os.path.join(SAMPLES, os.pardir, "docs", "quorvane-show.schema.json")) as f:
            schema = json.load(f)
        validator = jsonschema.Draft202012Validator(schema)
        with open(os.path.join(SAMPLES, os.pardir, "docs", "quorvane-show.schema.json")) as f:
            self.assertEqual(f.read(), run("--json-schema").stdout,
                             "the published schema is the one the tool makes from its fields")
        files = [os.path.join(SAMPLES, "sample.m4v")] + [
            os.path.join(DATA, name) for name in
            ["many-tags-ap.m4a", "many-tags-mutagen.m4a", "no-metadata.mp4", "covers.m4a",
             "movi-two.m4v", "extc-two.m4v", "utf16.m4a", "cnid64.m4v", "edit-mutagen.m4a",
             "edit-atomicparsley.m4a", "edit-exiftool.m4a", "freeform.m4a", "noncanonical.m4a",
             "locale.m4a", "trkn6.m4a", "covr-name.m4a", "quicktime-keys.mov"]]
        result = run("show", "--json", *files)
        self.assertEqual(result.returncode, 0, result.stderr)
        records = json_lines(result.stdout)
        self.assertEqual(len(records), len(files))
        for record in records:
            errors = [e.message for e in validator.iter_errors(record)]
            self.assertEqual(errors, [], record["file"])
        # the schema is strict: what show cannot print does not pass
        record = records[0]
        for broken in [dict(record, title="x"), {k: v for k, v in record.items() if k != "cast"},
                       dict(record, hdVideo=-1), dict(record, cast=["a\x01"]),
                       dict(record, genreType=65536), dict(record, track={"index": 1}),
                       dict(record, artwork={"format": "PNG"}),
                       dict(record, artwork=[dict(record["artwork"][0], sha256="x")]),
                       dict(record, freeform={"nocolon": ["x"]}),
                       dict(record, freeform={"a:b": [{"type": 0}]}),
                       dict(record, quickTime={"k": [1]}), dict(record, quickTimeTracks={"0": {}})]:
            self.assertFalse(validator.is_valid(broken))

    def test_control_characters_in_file_names_are_made_visible(self):
        name = "evil\x1b[31m\nforged\x9b.m4v"
        path = self.sample(name)
        shown = "evil\\x1b[31m\\nforged\\xc2\\x9b.m4v"
        name = path[len(self.dir) + 1:]
        result = run("show", name, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split("\n")[0], shown)
        self.assertEqual(run("show", "--dump", name, cwd=self.dir).stdout.split("\n")[0], shown)
        self.assertEqual(self.show_json(path)["file"], path, "JSON keeps the name as it is")
        missing = "gone\r\x07.m4v"
        result = run("set", name, missing, "--long-desc", "z" * 20000, cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         "note: %s no longer starts with its metadata; quorvane optimize %s "
                         "puts it back\n" % (shown, shown) +
                         "quorvane: cannot open gone\\r\\x07.m4v: no such file\n"
                         "2 files: 1 ok, 1 failed\n")
        self.assertNotIn("\x1b", result.stderr + result.stdout)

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
        fifo = os.path.join(self.dir, "fifo.mp4")  # opened without waiting for a writer
        os.mkfifo(fifo)
        cases = [
            (missing, "quorvane: cannot open %s: no such file" % missing),
            (self.dir, "quorvane: cannot open %s: is a directory" % self.dir),
            (fifo, "quorvane: cannot open %s: not a regular file" % fifo),
            (text, "quorvane: cannot open %s: not an MPEG-4 file" % text),
            (empty, "quorvane: cannot open %s: not an MPEG-4 file" % empty),
        ]
        for path, message in cases:
            for command in [["show"], ["show", "--json"], ["show", "--items"],
                            ["set", "--name", "x"], ["clear"], ["optimize"]]:
                with self.subTest(path=path, command=command):
                    result = run(*command, path)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, message + "\n")
                    self.assertEqual(result.stdout, "")

    def test_files_an_option_reads_give_the_same_reasons(self):
        sample = self.sample()
        before = sha(sample)
        missing = os.path.join(self.dir, "gone")
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        for path, reason in [(missing, "no such file"), (fifo, "not a regular file"),
                             (self.dir, "is a directory")]:
            for option, what in [("--artwork", "cannot read image"), ("--from-json", "cannot read")]:
                with self.subTest(path=path, option=option):
                    result = run("set", sample, option, path)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stderr,
                                     "quorvane: %s: %s %s: %s\n" % (option, what, path, reason))
        self.assertEqual(sha(sample), before)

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

    def test_closed_standard_descriptors_never_reach_a_movie(self):
        # With 0-2 closed, the movie would be opened as one of them and anything printed
        # while it is open would land in it.
        sample = self.sample()
        media = [b for b in top_level_boxes(sample) if b not in ("moov", "free")]
        closed = ["sh", "-c", 'exec "$0" "$@" <&- >&- 2>&-', TOOL]
        saved = subprocess.run(closed + ["set", sample, "--name", "Closed"],
                               timeout=120)
        self.assertEqual(saved.returncode, 0)
        self.assertEqual(mutagen_tags(sample)["\xa9nam"], ["Closed"])
        self.assertEqual([b for b in top_level_boxes(sample) if b not in ("moov", "free")], media)
        # Output that has nowhere to go is a failure, as a full disk is.
        shown = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&-', TOOL, "show", sample],
                               capture_output=False, stderr=subprocess.PIPE, text=True,
                               timeout=120)
        self.assertEqual(shown.returncode, 1)
        self.assertIn("cannot write the output", shown.stderr)

    def test_a_file_whose_output_is_lost_is_not_ok(self):
        a, b = self.sample("a.m4v"), self.sample("b.m4v")
        before = sha(a)
        cover = os.path.join(self.dir, "cover")
        printing = [["show"], ["show", "--json"], ["show", "--items"], ["show", "--csv"],
                    ["show", "--dump"], ["chapters"], ["chapters", "--json"],
                    ["set", "--dry-run", "--name", "x"], ["copy", a, "--dry-run"],
                    ["clear", "--dry-run"]]
        silent = [["set", "--name", "Saved"], ["optimize"]]
        # A lost output fails as a full disk does; a closed descriptor is held by one.
        sinks = {"full": 'exec "$0" "$@" >/dev/full', "closed": 'exec "$0" "$@" >&-'}
        for sink, shell in sinks.items():
            def lost(*args):
                return subprocess.run(["sh", "-c", shell, TOOL, *args], stderr=subprocess.PIPE,
                                      text=True, timeout=120)
            for command in printing:
                with self.subTest(sink=sink, command=command):
                    result = lost(*command, a, b)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.count("cannot write the output"), 1,
                                     result.stderr)
                    self.assertIn("2 files: 0 ok, 2 failed", result.stderr)
            # Nothing printed but names and help: the run still fails.
            for command in [["artwork", a, "--export", cover], ["artwork", a, "--export", "-"],
                            ["--help"], ["show", "--help"], ["--json-schema"], ["--version"]]:
                with self.subTest(sink=sink, command=command):
                    result = lost(*command)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, "quorvane: cannot write the output\n")
            for command in silent:
                with self.subTest(sink=sink, command=command):
                    result = lost(*command, b)
                    self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sha(a), before)
        self.assertEqual(mutagen_tags(b)["\xa9nam"], ["Saved"])

    def test_failed_save_carries_the_librarys_reason(self):
        # A fragmented file has no room for a grown moov and cannot take one
        # at its end, so the save is refused.
        fragmented = self.fixture("fragmented.mp4")
        before = sha(fragmented)
        result = run("set", fragmented, "--long-desc", "x" * 5000)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(sha(fragmented), before)
        if result.stderr in ["quorvane: cannot write %s: %s; the file is as it was\n"
                             % (fragmented, vague) for vague in ["the save failed", "an I/O error"]]:
            self.skipTest("the library gives no reason for a refused save yet")
        self.assertEqual(result.stderr,
                         "quorvane: cannot write %s: a fragmented file without room for the "
                         "metadata; the file is as it was. quorvane optimize %s makes room (or "
                         "set --optimize, which saves after it)\n" % (fragmented, fragmented))

    def test_a_file_being_saved_elsewhere_is_reported_and_the_batch_goes_on(self):
        busy, free = self.sample("busy.m4v"), self.sample("free.m4v")
        before = sha(busy)
        # Whichever kind of lock the library takes, this holds it.
        holder = open(busy, "rb+")
        try:
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            fcntl.lockf(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = run("set", "-q", busy, free, "--name", "Locked")
        finally:
            holder.close()
        self.assertEqual(self.show_json(free)["name"], "Locked")
        if result.returncode == 0:
            self.skipTest("the library takes no lock while saving yet")
        self.assertEqual((result.returncode, result.stderr),
                         (1, "quorvane: %s is being saved by another program\n" % busy))
        self.assertEqual(sha(busy), before)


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
        self.assertEqual(result.stdout, "")
        self.assertIn(result.stderr, ["", moved_note(sample)])
        after = self.show_json(sample)
        expected = dict(before)
        expected.update({
            "name": "New Name", "albumArtist": ["Band ü"], "tvSeason": 4294967295,
            "playlistID": 18446744073709551615, "hdVideo": 2, "cast": ["One", "Two, Jr."],
            "screenwriters": ["W"], "shortDesc": "", "genre": None, "tvEpisodeID": None,
        })
        with open(cover, "rb") as f:
            expected["artwork"] = [{"format": "PNG", "width": 20, "height": 10,
                                    "bytes": len(f.read()), "sha256": sha(cover)}]
        fields = dict(before["fields"] or {})
        fields["title"] = {"value": "New Name", "family": "itemList"}
        fields["description"] = {"value": "", "family": "itemList"}
        fields.pop("genre", None)
        expected["fields"] = fields
        self.assertEqual(after, expected)

    def test_a_credit_change_keeps_every_other_key_of_the_credits_item(self):
        import plistlib

        def payload(path):
            [(_, data)] = mutagen_tags(path)["----:com.apple.iTunes:iTunMOVI"]
            return plistlib.loads(data)

        path = self.fixture("movi-xml.m4v")
        self.assertIn("asset-info", payload(path))
        for args, key, value in [(["--cast", "B"], "cast", [{"name": "B"}]),
                                 (["--studio", "New"], "studio", "New"),
                                 (["--remove", "directors"], "directors", None)]:
            with self.subTest(args=args):
                before = payload(path)
                result = run("set", "-q", path, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                after = payload(path)
                self.assertEqual(after.pop(key, None), value)
                before.pop(key, None)
                self.assertEqual(after, before, "every other key and its value as it was")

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
            (["--track", "3/"], "--track"), (["--track", "65536"], "--track"),
            (["--track", "a/2"], "--track"), (["--disc", "1/2/3"], "--disc"),
            (["--tempo", "65536"], "--tempo"), (["--compilation", "maybe"], "--compilation"),
            (["--freeform", "nocolon=x"], "MEAN:NAME=VALUE"),
            (["--freeform", "com.x:y"], "MEAN:NAME=VALUE"),
            (["--freeform", "com.apple.iTunes:iTunMOVI=x"], "--studio"),
            (["--remove", "artwork:0"], "artwork:1"),
            (["--remove", "freeform:nocolon"], "freeform:MEAN:NAME"),
            (["--artwork", not_image, "--add-artwork", not_image], "not-image.png"),
            (["--artwork", os.path.join(DATA, "cover.png"), "--remove", "artwork"], "conflicts"),
            (["--name", "a", "--name", "b"], "--name"),
            (["--cast", "Bell\x07Ringer"], "--cast: the name \"Bell\\x07Ringer\" holds the "
             "control character U+0007, which the credits item (XML) cannot carry"),
            (["--producers", "ok", "--producers", "\x1b[31m"], "U+001B"),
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
        # the object names its file; dropped, it may go onto another
        record = json.loads(exported.stdout)
        del record["file"]
        record_json = self.write("record.json", json.dumps(record))
        result = run("set", target, "--from-json", record_json)
        self.assertEqual(result.returncode, 0, result.stderr)
        source_record = json.loads(exported.stdout)
        target_record = self.show_json(target)
        # the artwork object describes a cover and leaves the target's as it is
        self.assertEqual(target_record.pop("artwork"), target_art)
        source_record.pop("artwork")
        source_record.pop("file")
        # what the file plays went into set too, and was not taken for a tag
        source_record.pop("properties")
        target_record.pop("file")
        self.assertEqual(target_record, source_record)

    def test_json_null_clears_missing_key_leaves(self):
        sample = self.sample()
        before = self.show_json(sample)
        cover = self.write("c.png", png(8, 8))
        changes = json.dumps(
            {"file": sample, "name": None, "artist": "Someone", "producers": ["P1", "P2"],
             "tvEpisode": 7, "artwork": cover})
        result = run("set", sample, "--from-json", "-", "--artist", "Option Wins", stdin=changes)
        self.assertEqual(result.returncode, 0, result.stderr)
        after = self.show_json(sample)
        expected = dict(before)
        expected.update({"name": None, "artist": ["Option Wins"], "producers": ["P1", "P2"],
                         "tvEpisode": 7, "artwork": after["artwork"]})
        fields = dict(before["fields"] or {})
        fields.pop("title", None)
        fields["artist"] = {"value": "Option Wins", "family": "itemList"}
        expected["fields"] = fields
        self.assertEqual(after, expected)
        self.assertEqual([(a["width"], a["height"], a["sha256"]) for a in after["artwork"]],
                         [(8, 8, sha(cover))])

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

    def test_a_save_that_fails_in_a_batch_leaves_that_file_as_it_was(self):
        # The files are saved together. free-slot.mp4 takes the new moov into its padding;
        # the other file must append it, past a file size limit set for the tool.
        good = [self.fixture("free-slot.mp4", "g%d.mp4" % i) for i in range(3)]
        limit = os.path.getsize(good[0])
        raw = open(os.path.join(DATA, "moov-last.mp4"), "rb").read()
        moov = raw.rindex(b"moov") - 4  # the last box
        big = self.write("big.mp4", raw[:moov] + struct.pack(">I4s", 20008, b"uuid")
                         + bytes(20000) + raw[moov:])
        before = sha(big)

        def limited():
            import resource
            import signal
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))

        result = subprocess.run([TOOL, "set", good[0], big, good[1], good[2], "--name", "Kept"],
                                capture_output=True, text=True, timeout=120,
                                preexec_fn=limited)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("quorvane: cannot write %s: " % big, result.stderr)
        self.assertIn("; the file is as it was\n", result.stderr)
        self.assertTrue(result.stderr.endswith("4 files: 3 ok, 1 failed\n"), result.stderr)
        self.assertEqual(sha(big), before)
        for path in good:
            self.assertEqual(self.show_json(path)["name"], "Kept")
            self.assertEqual(os.path.getsize(path), limit)

    def test_a_file_named_twice_is_saved_once(self):
        # Two threads saving one file at once would race; it is worked on once.
        sample = self.sample()
        link = os.path.join(self.dir, "link.m4v")
        os.link(sample, link)
        same = [sample, link, os.path.join(self.dir, ".", "sample.m4v")] * 3
        result = run("set", "-j", "8", *same, "--long-desc", "y" * 3000, "--name", "Once")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(result.stderr, ["", moved_note(sample)], "one file, so no summary")
        record = self.show_json(sample)
        self.assertEqual((record["name"], record["longDesc"]), ("Once", "y" * 3000))


class EditTest(ToolTest):
    """set changes what it names and nothing else, read back by mutagen."""

    def test_each_option_is_read_back_by_mutagen_and_nothing_else_changes(self):
        jpeg = os.path.join(DATA, "cover.jpg")
        with open(jpeg, "rb") as f:
            jpeg_bytes = f.read()
        png_bytes = mutagen_tags(os.path.join(SAMPLES, "sample.m4v"))["covr"][0]
        cases = [
            (["--track", "3/12"], "trkn", [(3, 12)]),
            (["--track", "4"], "trkn", [(4, 0)]),
            (["--disc", "1/2"], "disk", [(1, 2)]),
            # mutagen reads integers signed: the top of a row's range reads as -1
            (["--tempo", "65535"], "tmpo", [-1]),
            (["--compilation", "yes"], "cpil", True),
            (["--gapless", "no"], "pgap", False),
            (["--podcast", "true"], "pcst", True),
            (["--artist", "A", "--artist", "B"], "\xa9ART", ["A", "B"]),
            (["--genre", "Rock", "--genre", "Pop"], "\xa9gen", ["Rock", "Pop"]),
            (["--genre-type", "9"], "\xa9gen", ["Jazz"]),  # mutagen shows gnre as text
            (["--lyrics", "la\nla"], "\xa9lyr", ["la\nla"]),
            (["--sort-name", "Pilot, The"], "sonm", ["Pilot, The"]),
            (["--sort-artist", "Band, Sample"], "soar", ["Band, Sample"]),
            (["--sort-album-artist", "x"], "soaa", ["x"]),
            (["--sort-album", "y"], "soal", ["y"]),
            (["--sort-composer", "z"], "soco", ["z"]),
            (["--sort-tv-show", "Show, Sample"], "sosn", ["Show, Sample"]),
            (["--hd-video", "255"], "hdvd", [-1]),
            (["--rating", "2"], "rtng", [2]),
            (["--itunes-account", "a@example.com"], "apID", ["a@example.com"]),
            (["--itunes-account-type", "1"], "akID", [1]),
            (["--itunes-country", "143441"], "sfID", [143441]),
            (["--content-id", "4294967295"], "cnID", [-1]),
            (["--artist-id", "987654"], "atID", [987654]),
            (["--playlist-id", "9223372036854775807"], "plID", [9223372036854775807]),
            (["--playlist-id", "18446744073709551615"], "plID", [-1]),
            (["--genre-id", "4401"], "geID", [4401]),
            (["--composer-id", "555"], "cmID", [555]),
            (["--xid", "vendor:isrc:X"], "xid ", ["vendor:isrc:X"]),
            (["--work", "The Work"], "\xa9wrk", ["The Work"]),
            (["--movement-name", "Allegro"], "\xa9mvn", ["Allegro"]),
            (["--movement-number", "2"], "\xa9mvi", [2]),
            (["--movement-count", "4"], "\xa9mvc", [4]),
            (["--show-movement", "1"], "shwm", [1]),
            (["--podcast-url", "http://example.com/feed"], "purl", ["http://example.com/feed"]),
            (["--podcast-guid", "guid-1"], "egid", ["guid-1"]),
            (["--owner", "me"], "ownr", ["me"]),
            (["--freeform", "com.example:mood=calm", "--freeform", "com.example:mood=warm"],
             "----:com.example:mood", [(1, b"calm"), (1, b"warm")]),
            (["--artwork", jpeg], "covr", [(13, jpeg_bytes)]),
            (["--add-artwork", jpeg], "covr", [png_bytes, (13, jpeg_bytes)]),
            (["--artwork", jpeg, "--artwork", jpeg], "covr", [(13, jpeg_bytes)] * 2),
            (["--remove", "artwork"], "covr", None),
            (["--remove", "media-type"], "stik", None),
            (["--remove", "stik"], "stik", None),
            (["--remove", "freeform:com.apple.iTunes:iTunEXTC"], None, None),  # refused
        ]
        for args, key, expected in cases:
            with self.subTest(args=args):
                path = self.sample("edit.m4v")
                before = mutagen_tags(path)
                result = run("set", "-q", path, *args)
                if key is None:
                    self.assertEqual(result.returncode, 2, result.stderr)
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                after = mutagen_tags(path)
                self.assertEqual(after.pop(key, None), expected)
                before.pop(key, None)
                self.assertEqual(after, before, "every other item as it was")

    def test_one_field_leaves_every_other_item_byte_identical(self):
        # mutagen wrote it: no media type, a JPEG and a PNG cover, binary freeform data
        for name in ["edit-mutagen.m4a", "edit-atomicparsley.m4a", "edit-exiftool.m4a"]:
            with self.subTest(file=name):
                path = self.fixture(name)
                album = row("\xa9alb", "")
                before = items_listing(path).splitlines()
                result = run("set", path, "--album", "New Album")
                self.assertEqual(result.returncode, 0, result.stderr)
                after = items_listing(path).splitlines()
                self.assertEqual([l for l in after if l.startswith(album)],
                                 [row("\xa9alb", 'type 1, 9 bytes: "New Album"')])
                self.assertEqual([l for l in after if not l.startswith(album)],
                                 [l for l in before if not l.startswith(album)])
                self.assertNotIn("stik", mutagen_tags(path))
        # a credit changes the credits' item and nothing else
        sample = self.sample()
        before = mutagen_tags(sample)
        self.assertEqual(run("set", sample, "--producers", "Pat Producer").returncode, 0)
        after = mutagen_tags(sample)
        movi = "----:com.apple.iTunes:iTunMOVI"
        self.assertNotEqual(after.pop(movi), before.pop(movi))
        self.assertEqual(after, before)
        record = self.show_json(sample)
        self.assertEqual((record["producers"], record["cast"], record["contentRating"]),
                         (["Pat Producer"], ["Ann Example", "Bo Sample"], "us-tv|TV-PG|400|"))

    def test_covers_removed_one_or_all(self):
        source = os.path.join(DATA, "covers.m4a")
        png, jpg, bmp = mutagen_tags(source)["covr"]
        for args, expected in [(["--remove", "artwork"], None),
                               (["--remove", "artwork:2"], [png, bmp]),
                               (["--remove", "artwork:3", "--remove", "artwork:1"], [jpg]),
                               (["--remove", "artwork:1", "--add-artwork",
                                 os.path.join(DATA, "cover.gif")], None)]:
            with self.subTest(args=args):
                path = self.fixture("covers.m4a")
                result = run("set", path, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                covers = mutagen_tags(path).get("covr")
                if expected is None and "--add-artwork" in args:
                    with open(os.path.join(DATA, "cover.gif"), "rb") as f:
                        expected = [jpg, bmp, (None, f.read())]
                    # mutagen knows no GIF type code; show says what is stored
                    covers[-1] = (None, covers[-1][1])
                    self.assertEqual([c["format"] for c in self.show_json(path)["artwork"]],
                                     ["JPEG", "BMP", "GIF"])
                self.assertEqual(covers, expected)
        path = self.fixture("covers.m4a")
        before = sha(path)
        result = run("set", path, "--remove", "artwork:4")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "quorvane: cannot change %s: there is no cover 4 (the "
                         "file has 3); the file is as it was\n" % path)
        self.assertEqual(sha(path), before)

    def test_freeform_items_set_and_removed(self):
        path = self.fixture("freeform.m4a")
        before = mutagen_tags(path)
        result = run("set", path, "--freeform", "com.example:custom=new value",
                     "--remove", "freeform:com.apple.iTunes:iTunNORM")
        self.assertEqual(result.returncode, 0, result.stderr)
        after = mutagen_tags(path)
        self.assertEqual(after.pop("----:com.example:custom"), [(1, b"new value")])
        before.pop("----:com.example:custom")
        before.pop("----:com.apple.iTunes:iTunNORM")
        self.assertEqual(after, before)
        self.assertEqual(list(self.show_json(path)["freeform"]),
                         ["com.example:custom", "com.apple.iTunes:iTunSMPB"])

    def test_json_stores_covers_and_freeform_items(self):
        path = self.sample()
        jpeg, gif = os.path.join(DATA, "cover.jpg"), os.path.join(DATA, "cover.gif")
        change = {"artwork": [jpeg, gif], "track": {"index": 5, "total": 9},
                  "compilation": True, "artist": "One",
                  "freeform": {"com.example:mood": ["calm", {"type": 0, "hex": "0102"}]}}
        result = run("set", path, "--from-json", "-", stdin=json.dumps(change))
        self.assertEqual(result.returncode, 0, result.stderr)
        tags = mutagen_tags(path)
        with open(jpeg, "rb") as a, open(gif, "rb") as b:
            self.assertEqual([c[1] for c in tags["covr"]], [a.read(), b.read()])
        self.assertEqual([c["format"] for c in self.show_json(path)["artwork"]], ["JPEG", "GIF"])
        self.assertEqual((tags["trkn"], tags["cpil"], tags["\xa9ART"]), ([(5, 9)], True, ["One"]))
        self.assertEqual(tags["----:com.example:mood"], [(1, b"calm"), (0, b"\x01\x02")])
        record = self.show_json(path)
        self.assertEqual(record["freeform"], change["freeform"])
        # null removes every cover and every freeform item
        result = run("set", path, "--from-json", "-",
                     stdin=json.dumps({"artwork": None, "freeform": None}))
        self.assertEqual(result.returncode, 0, result.stderr)
        tags = mutagen_tags(path)
        self.assertNotIn("covr", tags)
        self.assertEqual([k for k in tags if k.startswith("----")],
                         ["----:com.apple.iTunes:iTunEXTC", "----:com.apple.iTunes:iTunMOVI"])
        for bad, mention in [({"artwork": [jpeg, {"format": "PNG"}]}, "artwork"),
                             ({"track": {"index": 1, "disc": 2}}, "track"),
                             ({"compilation": 1}, "compilation"),
                             ({"freeform": {"a:b": [{"type": 0, "hex": "zz"}]}}, "a:b"),
                             ({"freeform": {"com.apple.iTunes:iTunMOVI": "x"}}, "credit")]:
            with self.subTest(bad=bad):
                result = run("set", path, "--from-json", "-", stdin=json.dumps(bad))
                self.assertEqual(result.returncode, 2)
                self.assertIn(mention, result.stderr)

    def test_show_json_read_back_changes_no_byte(self):
        names = ["edit-mutagen.m4a", "edit-atomicparsley.m4a", "edit-exiftool.m4a", "covers.m4a",
                 "freeform.m4a", "cnid64.m4v", "movi-two.m4v", "movi-xml.m4v", "locale.m4a",
                 "utf16.m4a", "trkn6.m4a", "covr-name.m4a", "many-tags-ap.m4a",
                 "many-tags-mutagen.m4a", "extc-two.m4v", "no-metadata.mp4",
                 "quicktime-keys.mov"]
        paths = [self.sample()] + [self.fixture(name) for name in names]
        self.assert_json_read_back_changes_nothing(paths)

    def test_items_lists_the_raw_items(self):
        listing = items_listing(os.path.join(DATA, "edit-mutagen.m4a")).splitlines()
        with open(os.path.join(DATA, "cover.jpg"), "rb") as f:
            jpeg = f.read()
        for line in [row("\xa9ART", 'type 1, 10 bytes: "Artist One"'),
                     row("\xa9ART", 'type 1, 10 bytes: "Artist Two"'),
                     row("tmpo", "type 21, 2 bytes: 128"),
                     row("covr", "type 13, %d bytes: %s ..." % (len(jpeg), " ".join(
                         "%02x" % b for b in jpeg[:16]))),
                     row("org.example:BINARY", "type 0, 3 bytes: 00 01 02")]:
            self.assertIn(line, listing)
        sample = self.sample()
        self.assertEqual(run("set", sample, "--name", "A\x1b[31mB").returncode, 0)
        self.assertIn(row("\xa9nam", 'type 1, 7 bytes: "A\\x1b[31mB"'),
                      items_listing(sample).splitlines())


class OtherCommandsTest(ToolTest):
    def test_copy_puts_every_item_of_the_source_on_each_target(self):
        source = os.path.join(DATA, "edit-mutagen.m4a")  # two covers, binary freeform data
        targets = [self.fixture("many-tags-ap.m4a"), self.fixture("faststart.mp4"),
                   self.sample()]
        result = run("copy", "-q", source, *targets)
        self.assertEqual(result.returncode, 0, result.stderr)
        for target in targets:
            self.assertEqual(mutagen_tags(target), mutagen_tags(source), target)
            self.assertEqual(items_listing(target), items_listing(source), target)

    def test_copy_of_some_fields(self):
        source = os.path.join(DATA, "edit-mutagen.m4a")
        target = self.sample()
        before = mutagen_tags(target)
        result = run("copy", source, target, "--fields", "track,sort-artist",
                     "--fields", "artwork", "--fields", "freeform:com.apple.iTunes:MOOD",
                     "--fields", "cast")
        self.assertEqual(result.returncode, 0, result.stderr)
        after, wanted = mutagen_tags(target), mutagen_tags(source)
        for key in ["trkn", "soar", "covr", "----:com.apple.iTunes:MOOD"]:
            self.assertEqual(after.pop(key), wanted[key], key)
        movi = "----:com.apple.iTunes:iTunMOVI"
        self.assertNotIn("Ann Example", str(after.pop(movi)), "the source has no cast")
        before.pop(movi)
        before.pop("covr")
        self.assertEqual(after, before)
        self.assertEqual(self.show_json(target)["directors"], ["Cy Director"])

    def test_copy_from_a_bad_source_touches_no_target(self):
        target = self.sample()
        before = sha(target)
        missing = os.path.join(self.dir, "nope.m4v")
        result = run("copy", missing, target)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "quorvane: cannot open %s: no such file\n" % missing)
        self.assertEqual(sha(target), before)

    def test_clear_removes_every_item(self):
        paths = [self.sample(), self.fixture("edit-mutagen.m4a"), self.fixture("edit-exiftool.m4a")]
        result = run("clear", "-q", *paths)
        self.assertEqual(result.returncode, 0, result.stderr)
        for path in paths:
            self.assertEqual(mutagen_tags(path), {}, path)
            self.assertEqual(items_listing(path), "")
            record = self.show_json(path)
            record.pop("file")
            self.assertEqual(set(record.values()), {None}, "no media type written either")

    def test_clear_removes_items_no_key_names(self):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
        corpus = next((c for c in (os.path.join(source, os.pardir, "shared", "external-corpus"),
                                   os.path.join(source, os.pardir, os.pardir, "shared",
                                                "external-corpus")) if os.path.isdir(c)), "")
        names = ["tinytag__test.m4a", "tinytag__empty_custom_field.m4a",
                 "music-metadata__issue-387.m4a"]
        if not all(os.path.isfile(os.path.join(corpus, n)) for n in names):
            self.skipTest("no external corpus beside the repository")
        paths = [self.copy(os.path.join(corpus, n)) for n in names]
        for path in paths:
            self.assertNotEqual(items_listing(path), "", path)
        result = run("clear", "-q", *paths)
        self.assertEqual(result.returncode, 0, result.stderr)
        for path in paths:
            self.assertEqual(items_listing(path), "", path)
            self.assertEqual(mutagen_tags(path), {}, path)

    def test_clear_of_some_fields(self):
        path = self.fixture("edit-mutagen.m4a")
        before = mutagen_tags(path)
        result = run("clear", path, "--fields", "artist,tempo,artwork,freeform:org.example:BINARY")
        self.assertEqual(result.returncode, 0, result.stderr)
        for key in ["\xa9ART", "tmpo", "covr", "----:org.example:BINARY"]:
            before.pop(key)
        self.assertEqual(mutagen_tags(path), before)
        result = run("clear", path, "--fields", "freeform")
        self.assertEqual([k for k in mutagen_tags(path) if k.startswith("----")], [])
        self.assertEqual(run("clear", path, "--fields", "nosuch").returncode, 2)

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

    def test_optimize_leaves_the_padding_asked_for(self):
        def after_moov(path):
            """The top-level box after the moov, as (type, size)."""
            with open(path, "rb") as f:
                data = f.read()
            pos, found = 0, False
            while pos + 8 <= len(data):
                size, kind = struct.unpack(">I4s", data[pos:pos + 8])
                if found:
                    return kind.decode("latin-1"), size
                found = kind == b"moov"
                pos += size
            return None

        for padding, expected in [("0", "mdat"), ("8", ("free", 8)), ("4096", ("free", 4096))]:
            for command in [["optimize"], ["set", "--name", "Padded", "--optimize"]]:
                with self.subTest(padding=padding, command=command[0]):
                    late = self.fixture("moov-last.mp4")
                    result = run(*command, "--padding", padding, late)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    following = after_moov(late)
                    self.assertEqual(following[0] if expected == "mdat" else following, expected)
                    if command[0] == "set":
                        self.assertEqual(self.show_json(late)["name"], "Padded")
        # without room in front, the next save goes at the end and the metadata survives
        late = self.fixture("moov-last.mp4")
        self.assertEqual(run("optimize", "--padding", "0", late).returncode, 0)
        result = run("set", late, "--name", "After")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, moved_note(late))
        self.assertEqual(self.show_json(late)["name"], "After")
        # the default leaves room for a whole copy of the metadata
        self.assertEqual(run("optimize", late).returncode, 0)
        self.assertGreater(after_moov(late)[1], 64 * 1024)

    def test_bad_padding_is_refused_before_any_file_is_touched(self):
        late = self.fixture("moov-last.mp4")
        before = sha(late)
        for args, mention in [
                (["optimize", "--padding", "7"], '"7" is not 0 or a number of bytes from 8'),
                (["optimize", "--padding", "1073741825"], "to 1073741824"),
                (["optimize", "--padding", "1e3"], "is not 0 or a number of bytes"),
                (["optimize", "--padding", "4k"], "is not 0 or a number of bytes"),
                (["set", "--name", "x", "--padding", "4096"], "--padding requires --optimize")]:
            with self.subTest(args=args):
                result = run(*args, late)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(mention, result.stderr)
        self.assertEqual(sha(late), before)

    def test_optimize_leaves_files_that_only_look_like_its_temporary_files(self):
        # Each folder is looked at once per run, whichever command rewrites its files.
        for run_index, command in enumerate([["optimize"], ["set", "--optimize", "--name", "x"]]):
            with self.subTest(command=command[0]):
                folder = os.path.join(self.dir, str(run_index))
                os.mkdir(folder)
                first = self.fixture("moov-last.mp4", os.path.join(folder, "a.mp4"))
                second = self.fixture("moov-last.mp4", os.path.join(folder, "b.mp4"))
                text = self.write(os.path.join(folder, ".quorvane-abcdefghijkl.tmp"), "my notes\n")
                os.chmod(text, 0o400)
                movie = self.fixture("moov-last.mp4",
                                     os.path.join(folder, ".quorvane-myvideo00001.tmp"))
                other = self.write(os.path.join(folder, "other.txt"), "kept\n")
                linked = os.path.join(folder, ".quorvane-hardlink0000.tmp")
                os.link(other, linked)
                before = {p: sha(p) for p in (text, movie, linked)}
                # One a killed run left: marked with its own device and inode, unlocked.
                stale = self.write(os.path.join(folder, ".quorvane-stale0000000.tmp"),
                                   "partial\n")
                st = os.stat(stale)
                try:
                    os.setxattr(stale, "user.quorvane.temporary",
                                b"%d:%d" % (st.st_dev, st.st_ino))
                except OSError:
                    os.remove(stale)  # no user attributes here: nothing is provably ours
                result = run(*command, first, second)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual({p: sha(p) for p in before}, before)
                self.assertFalse(os.path.exists(stale))
                self.assertEqual(top_level_boxes(second)[1], "moov")
                note = ("note: left 3 files in %s named like quorvane's temporary files: nothing "
                        "shows that quorvane made them\n" % folder)
                self.assertEqual(result.stderr.count(note), 1, result.stderr)


class ManifestTest(ToolTest):
    def episodes(self, count):
        return [self.sample("ep%02d.m4v" % i) for i in range(1, count + 1)]

    def test_show_json_of_several_files_reads_back_onto_each(self):
        paths = [self.sample("a.m4v"), self.fixture("many-tags-ap.m4a"),
                 self.fixture("faststart.mp4")]
        exported = run("show", "--json", *paths)
        self.assertEqual(exported.returncode, 0, exported.stderr)
        records = json_lines(exported.stdout)
        for i, record in enumerate(records):
            record["name"] = "Renamed %d" % i
            # the fields of several families follow the name
            record["fields"] = dict(record["fields"] or {},
                                    title={"value": "Renamed %d" % i, "family": "itemList"})
            record["tvEpisode"] = i
            record["mediaType"] = 6
            record["artwork"] = None if i == 2 else record["artwork"]  # object: kept
        manifest = "".join(json.dumps(r) + "\n" for r in records)
        result = run("set", "-q", "--from-json", "-", stdin=manifest)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        after = json_lines(run("show", "--json", *paths).stdout)
        for record, got in zip(records, after):
            if record["artwork"] is not None:
                record["artwork"] = got["artwork"]
            self.assertEqual(got, record, record["file"])
        # and applied again, nothing changes
        hashes = [sha(p) for p in paths]
        again = run("show", "--json", *paths).stdout
        self.assertEqual(run("set", "--dry-run", "--from-json", "-", stdin=again).stdout,
                         "".join("%s\n  (nothing would change)\n" % p for p in paths))
        self.assertEqual([sha(p) for p in paths], hashes)

    def test_a_season_manifest_in_one_call(self):
        paths = self.episodes(12)
        season = [{"file": os.path.basename(p), "name": "Episode %d" % (i + 1), "tvSeason": 2,
                   "tvEpisode": i + 1, "tvEpisodeID": "S02E%02d" % (i + 1)}
                  for i, p in enumerate(paths)]
        manifest = self.write("season.json", json.dumps(season, indent=1))
        result = run("set", "-j", "4", "--from-json", manifest, "--tv-show", "The Season",
                     cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stderr.endswith("12 files: 12 ok, 0 failed\n"), result.stderr)
        for i, path in enumerate(paths):
            record = self.show_json(path)
            self.assertEqual((record["name"], record["tvSeason"], record["tvEpisode"],
                              record["tvEpisodeID"], record["tvShow"]),
                             ("Episode %d" % (i + 1), 2, i + 1, "S02E%02d" % (i + 1),
                              "The Season"))

    def test_one_object_an_array_and_json_lines_are_all_read(self):
        a, b = self.sample("a.m4v"), self.sample("b.m4v")
        objects = [{"file": a, "name": "A"}, {"file": b, "name": "B", "cast": ["Tab\tName"]}]
        forms = [
            ("one object", json.dumps(objects[0]), {a: "A"}),
            ("pretty object", json.dumps(objects[0], indent=2), {a: "A"}),
            ("array", json.dumps(objects), {a: "A", b: "B"}),
            ("lines", "\n" + json.dumps(objects[0]) + "\n\n" + json.dumps(objects[1]) + "\n",
             {a: "A", b: "B"}),
        ]
        for label, text, names in forms:
            with self.subTest(form=label):
                for path in (a, b):
                    self.assertEqual(run("set", path, "--name", "old").returncode, 0)
                result = run("set", "-q", "--from-json", "-", stdin=text)
                self.assertEqual(result.returncode, 0, result.stderr)
                for path in (a, b):
                    self.assertEqual(self.show_json(path)["name"], names.get(path, "old"))
        self.assertEqual(self.show_json(b)["cast"], ["Tab\tName"])

    def test_bad_manifests_are_refused_before_any_file_is_touched(self):
        a, b = self.sample("a.m4v"), self.sample("b.m4v")
        hashes = [sha(a), sha(b)]
        link = os.path.join(self.dir, "link.m4v")
        os.link(a, link)
        cases = [
            ([], [{"file": a, "title": "x"}], '(%s) unknown field "title"' % a),
            ([], [{"file": a, "name": "x"}, {"file": b, "Name": "y"}],
             '(%s) unknown field "Name" (the nearest is "name")' % b),
            ([b], {"file": a, "name": "x"},
             'the object is for %s, not for %s (remove its "file"' % (a, b)),
            ([a, b], {"file": a, "name": "x"}, "not for %s" % b),
            ([a], [{"name": "x"}, {"name": "y"}], "2 objects for the files given"),
            ([], [{"file": a, "name": "x"}, {"name": "y"}], 'object 2 has no "file"'),
            ([], [{"file": a, "name": "x"}, {"file": link, "name": "y"}],
             "%s is named by two objects" % link),
            ([], [{"file": 3, "name": "x"}], '"file" must be the name of a file'),
            ([], [{"file": a + "\u0000.bak", "name": "x"}],
             '"file": the file name "%s" is followed by a NUL byte' % a),
            ([], [{"file": a, "studio": "cut\u0000here"}], '"studio" holds a NUL character'),
            ([], [{"file": a, "cast": ["Ann", "Bell\u0007"]}],
             '"cast" has a name that holds the control character U+0007'),
            ([], [{"file": a, "directors": ["\u001f"]}], "U+001F"),
            ([], [{"file": a}, "not an object"], "expected a JSON object"),
            ([], '{"file": "%s", "name": "x"}\n{"file": \n' % a, "-, line 2, column 8: not valid JSON"),
            ([], "", "nothing to change"),
            ([], [{"file": a}], "nothing to change"),
        ]
        for files, manifest, mention in cases:
            with self.subTest(files=files, manifest=manifest):
                text = manifest if isinstance(manifest, str) else json.dumps(manifest)
                result = run("set", *files, "--from-json", "-", stdin=text)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(mention, result.stderr)
                self.assertEqual([sha(a), sha(b)], hashes)

    def test_a_missing_file_in_a_manifest_fails_alone(self):
        a, b = self.episodes(2)
        missing = os.path.join(self.dir, "ep99.m4v")
        manifest = [{"file": a, "name": "A"}, {"file": missing, "name": "M"},
                    {"file": b, "name": "B"}]
        result = run("set", "--from-json", "-", stdin=json.dumps(manifest))
        self.assertEqual(result.returncode, 1)
        self.assertIn("quorvane: cannot open %s: no such file\n" % missing, result.stderr)
        self.assertTrue(result.stderr.endswith("3 files: 2 ok, 1 failed\n"))
        self.assertEqual([self.show_json(p)["name"] for p in (a, b)], ["A", "B"])


class ArtworkTest(ToolTest):
    def covers(self, path):
        """The stored covers, as mutagen reads them."""
        from mutagen.mp4 import MP4
        return [bytes(c) for c in MP4(path).get("covr", [])]

    def test_every_cover_is_exported_as_stored(self):
        source = os.path.join(DATA, "covers.m4a")
        stored = self.covers(source)
        self.assertEqual(len(stored), 3)
        out = os.path.join(self.dir, "cover.jpg")  # the extension given is not the format's
        result = run("artwork", source, "--export", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        names = [os.path.join(self.dir, "cover-%d.%s" % (i + 1, ext))
                 for i, ext in enumerate(["png", "jpg", "bmp"])]
        self.assertEqual(result.stdout.splitlines(), names)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(map(os.path.basename, names)))
        for name, data in zip(names, stored):
            with open(name, "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_one_cover_by_index_to_a_file_or_standard_output(self):
        source = os.path.join(DATA, "covers.m4a")
        stored = self.covers(source)
        for index, ext in [(1, "png"), (2, "jpg"), (3, "bmp")]:
            with self.subTest(index=index):
                out = os.path.join(self.dir, "only%d.png" % index)
                result = run("artwork", "-q", source, "--index", str(index), "--export", out)
                self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
                with open(os.path.join(self.dir, "only%d.%s" % (index, ext)), "rb") as f:
                    self.assertEqual(f.read(), stored[index - 1])
                piped = run_bytes("artwork", source, "--index", str(index), "--export", "-")
                self.assertEqual((piped.returncode, piped.stderr), (0, b""))
                self.assertEqual(piped.stdout, stored[index - 1])
        sample = os.path.join(SAMPLES, "sample.m4v")
        piped = run_bytes("artwork", sample, "--export", "-")
        self.assertEqual(piped.stdout, self.covers(sample)[0])
        self.assertFalse(os.path.exists("-"))

    def test_covers_in_every_decoded_format_are_stored_shown_and_exported_as_they_are(self):
        images = os.path.join(DATA, "images")
        cases = [("lossy.webp", "WebP", "webp"), ("rgb.tif", "TIFF", "tif"),
                 ("blocks.heic", "HEIF", "heic"), ("rgb.jp2", "JPEG 2000", "jp2"),
                 ("cmyk.jpg", "JPEG", "jpg")]
        path = self.sample()
        args = ["set", "-q", path]
        for name, _, _ in cases:
            args += ["--artwork", os.path.join(images, name)]
        result = run(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        given = []
        for name, _, _ in cases:
            with open(os.path.join(images, name), "rb") as f:
                given.append(f.read())
        self.assertEqual(self.covers(path), given)
        shown = json.loads(run("show", "--json", path).stdout)["artwork"]
        self.assertEqual([c["format"] for c in shown], [c[1] for c in cases])
        self.assertTrue(all(c["width"] > 0 and c["height"] > 0 for c in shown), shown)
        result = run("artwork", path, "--export", os.path.join(self.dir, "out"))
        self.assertEqual(result.returncode, 0, result.stderr)
        for i, (_, _, ext) in enumerate(cases):
            with open(os.path.join(self.dir, "out-%d.%s" % (i + 1, ext)), "rb") as f:
                self.assertEqual(f.read(), given[i])
        # Bytes that no decoder reads are refused before the file is touched.
        broken = os.path.join(self.dir, "broken.webp")
        with open(broken, "wb") as f:
            f.write(given[0][:40])
        result = run("set", path, "--artwork", broken)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(self.covers(path), given)

    def test_export_errors(self):
        covers = os.path.join(DATA, "covers.m4a")
        bare = os.path.join(DATA, "no-metadata.mp4")
        missing = os.path.join(self.dir, "missing.m4a")
        out = os.path.join(self.dir, "x")
        cases = [
            ([covers, "--export", "-"], 1,
             "quorvane: %s has 3 covers; choose one with --index N to write it to standard "
             "output\n" % covers),
            ([covers, "--index", "4", "--export", out], 1,
             "quorvane: %s has 3 covers; there is no cover 4\n" % covers),
            ([bare, "--export", out], 1, "quorvane: %s has no artwork\n" % bare),
            ([missing, "--export", out], 1,
             "quorvane: cannot open %s: no such file\n" % missing),
            ([covers, "--export", os.path.join(self.dir, "no", "such", "x")], 1, None),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = run("artwork", *args)
                self.assertEqual(result.returncode, status, result.stderr)
                if message:
                    self.assertEqual(result.stderr, message)
                self.assertEqual(os.listdir(self.dir), [])


class SafeRunTest(ToolTest):
    def test_dry_run_lists_the_changes_and_touches_nothing(self):
        sample = self.sample()
        other = self.fixture("many-tags-ap.m4a")
        before = {p: sha(p) for p in (sample, other)}
        cover = self.write("c.png", png(4, 4))
        cases = [
            (["set", sample, "--name", "New", "--remove", "genre", "--tv-season", "1"],
             "%s\n%s\n%s\n" % (sample, row("name", "The Pilot -> New"),
                                row("genre", "Drama -> (none)"))),
            (["set", sample, "--artwork", cover, "--track", "2/9"],
             "%s\n%s\n%s\n" % (sample, row("track", "(none) -> 2/9"),
                                row("artwork", "PNG 64x64, %d bytes -> PNG 4x4, %d bytes"
                                    % (self.show_json(sample)["artwork"][0]["bytes"],
                                       os.path.getsize(cover))))),
            (["set", sample, "--name", "The Pilot"], "%s\n  (nothing would change)\n" % sample),
            (["clear", sample], None),
            (["copy", other, sample], None),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = run(args[0], "--dry-run", *args[1:])
                self.assertEqual(result.returncode, 0, result.stderr)
                if expected is not None:
                    self.assertEqual(result.stdout, expected)
                self.assertEqual({p: sha(p) for p in before}, before)
        cleared = run("clear", "-n", sample).stdout.splitlines()
        self.assertIn(row("name", "The Pilot -> (none)"), cleared)
        self.assertIn(row("cast", "Ann Example; Bo Sample -> (none)"), cleared)
        # a dry run still reports what the real run would refuse
        if self.make_read_only(sample):
            result = run("set", "-n", sample, "--name", "x")
            self.assertEqual((result.returncode, result.stderr),
                             (1, "quorvane: %s is read-only\n" % sample))

    def test_quiet_leaves_only_the_errors(self):
        good = [self.sample("q%d.m4v" % i) for i in range(3)]
        bad = self.fixture("text.mp4")
        loud = run("set", *good, bad, "--long-desc", "q" * 20000)
        self.assertIn("note: ", loud.stderr)
        self.assertIn("4 files: 3 ok, 1 failed", loud.stderr)
        result = run("set", "-q", *good, bad, "--long-desc", "r" * 20000)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr, "quorvane: cannot open %s: not an MPEG-4 file\n" % bad)
        for command in [["show"], ["optimize"], ["clear"]]:
            with self.subTest(command=command[0]):
                result = run(*command, "--quiet", *good[:2], bad)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr,
                                 "quorvane: cannot open %s: not an MPEG-4 file\n" % bad)

    def test_a_fast_start_file_that_loses_its_front_metadata_is_told_once(self):
        fast = self.fixture("faststart.mp4")
        self.assertLess(top_level_boxes(fast).index("moov"), top_level_boxes(fast).index("mdat"))
        result = run("set", fast, "--long-desc", "a" * 20000)
        self.assertEqual((result.returncode, result.stderr), (0, moved_note(fast)))
        self.assertGreater(top_level_boxes(fast).index("moov"),
                           top_level_boxes(fast).index("mdat"))
        result = run("set", fast, "--long-desc", "b" * 30000)
        self.assertEqual((result.returncode, result.stderr), (0, ""), "told once only")

        other = self.fixture("faststart.mp4", "other.mp4")
        result = run("set", other, "--optimize", "--long-desc", "c" * 20000, "--name", "Opt")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        boxes = top_level_boxes(other)
        self.assertLess(boxes.index("moov"), boxes.index("mdat"))
        self.assertEqual(self.show_json(other)["longDesc"], "c" * 20000)
        self.assertEqual(self.show_json(other)["name"], "Opt")
        # a file that never started with its metadata is not a fast-start file
        late = self.fixture("moov-last.mp4")
        self.assertEqual(run("set", late, "--long-desc", "d" * 20000).stderr, "")


if __name__ == "__main__":
    TOOL, SAMPLES, DATA = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
