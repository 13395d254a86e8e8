"""Every number row's range, end to end: the bottom and the top of each range written
through the tool's options, its JSON and the Python module are read back alike by
mutagen, TagLib, exiftool and ffprobe (each in the width it reads the code with); one
past the top is refused by every front end with the range named; and
`show --json | set --from-json` changes no byte of a file holding the edges."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from peerlib import DATA, exiftool, ffprobe, mutagen_tags, require

CLI = os.environ.get("QUORVANE_CLI", "quorvane")
TAGLIB_ITEMS = os.environ.get("TAGLIB_ITEMS", "")
SAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "sample.m4v")

U8, U16, U32, U64 = 0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF

# (JSON name, code, top of the range, bytes written, exiftool's key, ffprobe's key
# and the bytes it reads). TagLib's widths are its own (taglib_items).
ROWS = [
    ("tempo", "tmpo", U16, 2, "BeatsPerMinute", None),
    ("tvSeason", "tvsn", U32, 4, "TVSeason", ("season_number", 1)),
    ("tvEpisode", "tves", U32, 4, "TVEpisode", ("episode_sort", 1)),
    ("contentID", "cnID", U32, 4, "AppleStoreCatalogID", None),
    ("artistID", "atID", U32, 4, "AlbumTitleID", None),
    ("genreID", "geID", U32, 4, "GenreID", None),
    ("composerID", "cmID", U32, 4, None, None),
    ("itunesCountry", "sfID", U32, 4, "AppleStoreCountry", None),
    ("playlistID", "plID", U64, 8, "PlayListID", None),
    ("hdVideo", "hdvd", U8, 1, "HDVideo", ("hd_video", 1)),
    ("mediaType", "stik", U8, 1, "MediaType", ("media_type", 1)),
    ("rating", "rtng", U8, 1, "Rating", ("rating", 1)),
    ("itunesAccountType", "akID", U8, 1, "AppleStoreAccountType", ("account_type", 1)),
    ("showMovement", "shwm", U8, 1, "ShowMovement", None),
    ("movementNumber", "\xa9mvi", U16, 2, "MovementNumber", None),
    ("movementCount", "\xa9mvc", U16, 2, "MovementCount", None),
    ("genreType", "gnre", U16, 2, "Genre", None),
    ("track", "trkn", U16, 2, "TrackNumber", ("track", 2)),
    ("disc", "disk", U16, 2, "DiskNumber", ("disc", 2)),
]
PAIRS = {"track", "disc"}


def option(name):
    return "--" + "".join("-" + c.lower() if c.isupper() and i and not name[i - 1].isupper()
                          else c.lower() for i, c in enumerate(name))


def as_option(name, value):
    return "%d/%d" % (value, value) if name in PAIRS else str(value)


def as_json(name, value):
    return {"index": value, "total": value} if name in PAIRS else value


def same_in(width, got, want):
    """Whether a peer's reading in `width` bytes (signed or not) is the value's."""
    mask = (1 << (8 * width)) - 1
    return (int(got) & mask) == (want & mask)


def run(*args, stdin=None):
    return subprocess.run([CLI, *args], input=stdin, capture_output=True, text=True)


def python_module():
    try:
        import quorvane
    except ImportError:
        raise unittest.SkipTest("the Python module is not built")
    return quorvane


class NumberRanges(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvane-ranges-")
        self.addCleanup(shutil.rmtree, self.tmp)

    def file(self, name):
        path = os.path.join(self.tmp, name + ".m4v")
        shutil.copyfile(SAMPLE, path)
        return path

    def written(self, end):
        """One file per front end, every row at `end` ("bottom" or "top")."""
        value = {name: 0 if end == "bottom" else top for name, _, top, *_ in ROWS}
        files = {}
        files["options"] = self.file("options-" + end)
        args = []
        for name, *_ in ROWS:
            args += [option(name), as_option(name, value[name])]
        result = run("set", "-q", files["options"], *args)
        self.assertEqual(result.returncode, 0, result.stderr)

        files["json"] = self.file("json-" + end)
        manifest = {name: as_json(name, value[name]) for name, *_ in ROWS}
        result = run("set", "-q", files["json"], "--from-json", "-", stdin=json.dumps(manifest))
        self.assertEqual(result.returncode, 0, result.stderr)

        quorvane = python_module()
        files["python"] = self.file("python-" + end)
        with quorvane.TagFile(files["python"], edit=True) as f:
            for name, *_ in ROWS:
                v = value[name]
                f.set(name, (v, v) if name in PAIRS else v)
            f.save()
        return value, files

    def test_edges_through_every_front_end_read_back_by_every_peer(self):
        for peer in ("exiftool", "ffprobe"):
            require(peer)
        if not TAGLIB_ITEMS:
            self.skipTest("missing tool: TagLib (libtag1-dev)")
        rows = python_module().catalogue()
        numbers = {r.name for r in rows if r.kind.name in ("INTEGER", "GENRE_ID", "NUMBER_PAIR")}
        self.assertEqual(numbers, {name for name, *_ in ROWS}, "every number row is here")
        for r in rows:
            if r.name in numbers:
                top = next(t for n, _, t, *_ in ROWS if n == r.name)
                self.assertEqual((r.name, r.maximum), (r.name, top))
        for end in ("bottom", "top"):
            value, files = self.written(end)
            for front, path in files.items():
                with self.subTest(end=end, front=front):
                    self.check_peers(path, value)

    def check_peers(self, path, value):
        ours = json.loads(run("show", "--json", path).stdout)
        mutagen = mutagen_tags(path)
        taglib = dict(line.split(" ", 1) for line in subprocess.run(
            [TAGLIB_ITEMS, path], capture_output=True, text=True, check=True).stdout.splitlines())
        exif = exiftool(path)
        probe = ffprobe(path)
        for name, code, top, width, exif_key, probe_key in ROWS:
            v = value[name]
            where = "%s=%d" % (name, v)
            self.assertEqual(ours[name], as_json(name, v), where)
            if name in PAIRS:
                self.assertEqual(mutagen[code], [(v, v)], where)
                index, total = taglib[code].split("/")
                self.assertTrue(same_in(2, index, v) and same_in(2, total, v), where)
                # exiftool leaves out a total of 0
                self.assertEqual(exif[exif_key], "%d of %d" % (v, v) if v else 0, where)
                got = probe[probe_key[0]].split("/")
                self.assertTrue(all(same_in(2, n, v) for n in got), (where, got))
                continue
            if code != "gnre":  # mutagen and TagLib show gnre as a genre text
                self.assertTrue(same_in(width, mutagen[code][0], v), (where, mutagen[code]))
                taglib_width = {"tmpo": 2, "\xa9mvi": 2, "\xa9mvc": 2, "plID": 8}.get(code, 4)
                if code in ("hdvd", "shwm"):  # TagLib reads these as booleans
                    self.assertEqual(taglib[code], "1" if v else "0", where)
                else:
                    self.assertTrue(same_in(min(taglib_width, width), taglib[code], v), where)
            if exif_key == "PlayListID":  # exiftool shows it as its bytes
                self.assertEqual(exif[exif_key], " ".join([str(v & 0xFF)] * 8), where)
            elif exif_key:
                self.assertEqual(exif[exif_key], v, where)
            if probe_key:
                self.assertTrue(same_in(probe_key[1], probe[probe_key[0]], v), where)

    def test_one_past_the_top_is_refused_alike_by_every_front_end(self):
        quorvane = python_module()
        path = self.file("refused")
        before = open(path, "rb").read()
        for name, _, top, *_ in ROWS:
            if top == U64:
                continue  # nothing past it fits any front end's number
            with self.subTest(name=name):
                rng = "from 0 to %d" % top
                result = run("set", path, option(name), as_option(name, top + 1))
                self.assertEqual(result.returncode, 2)
                self.assertIn(rng, result.stderr)
                manifest = json.dumps({name: as_json(name, top + 1)})
                result = run("set", path, "--from-json", "-", stdin=manifest)
                self.assertEqual(result.returncode, 2)
                self.assertIn(rng, result.stderr)
                with quorvane.TagFile(path, edit=True) as f:
                    for bad in (top + 1, -1):
                        with self.assertRaises(ValueError) as caught:
                            f.set(name, (bad, 0) if name in PAIRS else bad)
                        self.assertIn(rng, str(caught.exception))
        self.assertEqual(open(path, "rb").read(), before)

    def test_show_json_read_back_keeps_the_edges(self):
        _, files = self.written("top")
        path = files["options"]
        before = open(path, "rb").read()
        shown = run("show", "--json", path)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        result = run("set", "-q", "--from-json", "-", stdin=shown.stdout)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(open(path, "rb").read(), before)


if __name__ == "__main__":
    unittest.main()
