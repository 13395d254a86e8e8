"""Shared pieces of the peer interoperability tests: our driver, the peers'
readers, and a raw box walker for checking what must not change."""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

MP4EDIT = os.environ.get("MP4EDIT", "mp4edit")
DATA = os.environ.get("QUORVANE_TEST_DATA", os.path.join(os.path.dirname(__file__), "..", "data"))

# ---- our driver ----------------------------------------------------------


def edit(path, *ops, flags=()):
    """Runs mp4edit on path; returns the exit status."""
    run = subprocess.run([MP4EDIT, *flags, path, *ops], capture_output=True, text=True)
    return run.returncode


def dump(path):
    run = subprocess.run([MP4EDIT, path, "dump-json"], capture_output=True)
    if run.returncode != 0:
        raise AssertionError("mp4edit dump-json %s failed (%d): %s" %
                             (path, run.returncode, run.stderr.decode(errors="replace")))
    return json.loads(run.stdout.decode("utf-8"))


# ---- peers ---------------------------------------------------------------


def require(tool):
    """Skips the test when a peer program is not installed (testrun.py fails the run
    for it in CI)."""
    if shutil.which(tool) is None:
        raise unittest.SkipTest("missing tool: %s" % tool)


def require_mutagen():
    try:
        import mutagen  # noqa: F401
    except ImportError:
        raise unittest.SkipTest("missing tool: mutagen (python3-mutagen)")


def mutagen_tags(path):
    require_mutagen()
    from mutagen.mp4 import MP4
    tags = MP4(path).tags
    return {} if tags is None else dict(tags)


def atomicparsley(path):
    """AtomicParsley -t as {code: text}."""
    require("AtomicParsley")
    run = subprocess.run(["AtomicParsley", path, "-t"], capture_output=True)
    out = {}
    for line in run.stdout.decode("utf-8", errors="replace").splitlines():
        line = line.lstrip("\ufeff")
        if line.startswith('Atom "') and '" contains: ' in line:
            code, value = line[6:].split('" contains: ', 1)
            out.setdefault(code, value)
    return out


# Keys exiftool derives from the file system or the container, not the tags.
EXIFTOOL_FILE_KEYS = {"SourceFile", "ExifToolVersion", "FileName", "Directory", "FileSize",
                      "FileModifyDate", "FileAccessDate", "FileInodeChangeDate",
                      "FilePermissions", "Warning", "MediaDataOffset", "MediaDataSize"}


def exiftool(path):
    require("exiftool")
    run = subprocess.run(["exiftool", "-j", "-n", path], capture_output=True)
    if run.returncode != 0:
        return {}
    (info,) = json.loads(run.stdout.decode("utf-8", errors="replace"))
    return {k: v for k, v in info.items() if k not in EXIFTOOL_FILE_KEYS}


def ffprobe(path):
    require("ffprobe")
    run = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-of", "json", path],
                         capture_output=True)
    if run.returncode != 0:
        raise AssertionError("ffprobe failed on %s: %s" % (path, run.stderr.decode(errors="replace")))
    return json.loads(run.stdout.decode("utf-8", errors="replace"))["format"].get("tags", {})


def frames(path):
    """Hash of every decoded frame: the media plays and is what it was."""
    require("ffmpeg")
    run = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a?",
                          "-map", "0:V?", "-f", "framemd5", "-"], capture_output=True)
    if run.returncode != 0:
        raise AssertionError("ffmpeg cannot decode %s: %s" % (path, run.stderr.decode(errors="replace")))
    return [l for l in run.stdout.decode().splitlines() if not l.startswith("#")]


# ---- raw boxes -----------------------------------------------------------

CONTAINERS = {b"moov", b"udta", b"ilst"}


class Raw:
    def __init__(self, data, start, end, hlen, type_, children=None):
        self.data, self.start, self.end, self.hlen, self.type = data, start, end, hlen, type_
        self.children = children

    @property
    def bytes(self):
        return self.data[self.start:self.end]

    @property
    def payload(self):
        return self.data[self.start + self.hlen:self.end]

    def find(self, type_):
        return next((c for c in self.children or [] if c.type == type_), None)


def walk(data, start=0, end=None, top=True):
    end = len(data) if end is None else end
    out = []
    pos = start
    while pos + 8 <= end:
        size, type_ = struct.unpack(">I4s", data[pos:pos + 8])
        hlen = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            hlen = 16
        elif size == 0 and top:
            size = end - pos
        if size < hlen or pos + size > end:
            break
        box = Raw(data, pos, pos + size, hlen, type_)
        if type_ in CONTAINERS:
            box.children = walk(data, pos + hlen, pos + size, top=False)
        elif type_ == b"meta":
            body = data[pos + hlen:pos + size]
            skip = 0 if body[4:8] in (b"hdlr", b"ilst") else 4
            box.children = walk(data, pos + hlen + skip, pos + size, top=False)
        out.append(box)
        pos += size
    return out


def item_key(item):
    """An item's code; "----:NAME" for freeform items."""
    if item.type != b"----":
        return item.type
    children = walk(item.data, item.start + item.hlen, item.end, top=False)
    name = next((c.payload[4:] for c in children if c.type == b"name"), b"")
    return b"----:" + name


class Layout:
    """The parts of a file a tag commit must not change."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.top = walk(self.data)
        self.moov = next((b for b in self.top if b.type == b"moov"), None)
        udta = self.moov.find(b"udta") if self.moov else None
        meta = udta.find(b"meta") if udta else None
        ilst = meta.find(b"ilst") if meta else None
        self.mdat_hashes = [hashlib.sha256(b.payload).hexdigest()
                            for b in self.top if b.type == b"mdat"]
        self.moov_others = [b.bytes for b in self.moov.children if b.type != b"udta"]
        self.udta_others = [b.bytes for b in (udta.children if udta else []) if b.type != b"meta"]
        self.hdlr = meta.find(b"hdlr").bytes if meta and meta.find(b"hdlr") else None
        self.items = [(item_key(b), b.bytes) for b in (ilst.children if ilst else [])]
        self.udta_tail = self.data[udta.children[-1].end:udta.end] if udta and udta.children else b""


# ---- test base -----------------------------------------------------------


class PeerCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvane-peer-")
        self.addCleanup(shutil.rmtree, self.tmp)

    def copy(self, name, as_name=None):
        dst = os.path.join(self.tmp, as_name or name)
        shutil.copyfile(os.path.join(DATA, name), dst)
        return dst

    def data(self, name):
        return os.path.join(DATA, name)

    def read(self, name):
        with open(os.path.join(DATA, name), "rb") as f:
            return f.read()

    def assertUntouched(self, before, after_path, changed_codes=(), new_meta=False):
        """Media, moov siblings, udta siblings, hdlr and every item whose code
        is not in changed_codes are byte-identical, in their order."""
        after = Layout(after_path)
        self.assertEqual(before.mdat_hashes, after.mdat_hashes, "media bytes changed")
        self.assertEqual(before.moov_others, after.moov_others, "moov children changed")
        self.assertEqual(before.udta_others, after.udta_others, "udta siblings of meta changed")
        self.assertEqual(before.udta_tail, after.udta_tail, "bytes after the last udta child")
        if not new_meta:
            self.assertEqual(before.hdlr, after.hdlr, "meta hdlr changed")
        kept = lambda items: [raw for code, raw in items if code not in changed_codes]
        self.assertEqual(kept(before.items), kept(after.items), "untouched items changed")
        return after


# ---- one value for every tag member --------------------------------------
# (member, mp4edit value, mutagen key, mutagen value, value our dump shows)

LONG_TEXT = "Long description. " * 300  # 5,400 bytes: grows the item list


def _text(member, key, value):
    return (member, value, key, [value], value)


def _int(member, key, value):
    return (member, str(value), key, [value], value)


def _flag(member, key):
    return (member, "1", key, True, 1)


ALL_TAGS = [
    _text("name", "\xa9nam", "Wrote Title \u00fc \u2603 \U0001F600"),
    _text("artist", "\xa9ART", "Wrote Artist"),
    _text("albumArtist", "aART", "Wrote Album Artist"),
    _text("album", "\xa9alb", "Wrote Album"),
    _text("grouping", "\xa9grp", "Wrote Grouping"),
    _text("composer", "\xa9wrt", "Wrote Composer"),
    _text("comments", "\xa9cmt", "Line one\nLine two"),
    _text("genre", "\xa9gen", "Wrote Genre"),
    _text("releaseDate", "\xa9day", "2022-03-04T05:06:07Z"),
    ("track", "5/15", "trkn", [(5, 15)], [5, 15]),
    ("disk", "2/4", "disk", [(2, 4)], [2, 4]),
    _int("tempo", "tmpo", 128),
    _flag("compilation", "cpil"),
    _text("tvShow", "tvsh", "Wrote Show"),
    _text("tvNetwork", "tvnn", "Wrote Network"),
    _text("tvEpisodeID", "tven", "S02E05"),
    _int("tvSeason", "tvsn", 2),
    _int("tvEpisode", "tves", 5),
    _text("description", "desc", "Wrote description"),
    _text("longDescription", "ldes", LONG_TEXT),
    _text("lyrics", "\xa9lyr", "La la la\nLa la"),
    _text("sortName", "sonm", "Sort Wrote Title"),
    _text("sortArtist", "soar", "Sort Wrote Artist"),
    _text("sortAlbumArtist", "soaa", "Sort Wrote Album Artist"),
    _text("sortAlbum", "soal", "Sort Wrote Album"),
    _text("sortComposer", "soco", "Sort Wrote Composer"),
    _text("sortTVShow", "sosn", "Sort Wrote Show"),
    _text("copyright", "cprt", "\u00a9 2022 Example"),
    _text("encodingTool", "\xa9too", "Wrote Tool"),
    _text("encodedBy", "\xa9enc", "Wrote Encoder"),
    _text("purchaseDate", "purd", "2022-01-02 03:04:05"),
    _flag("podcast", "pcst"),
    _text("keywords", "keyw", "alpha, beta"),
    _text("category", "catg", "Wrote Category"),
    _int("hdVideo", "hdvd", 2),
    _int("mediaType", "stik", 9),
    _int("contentRating", "rtng", 2),
    _flag("gapless", "pgap"),
    _text("iTunesAccount", "apID", "wrote@example.com"),
    _int("iTunesAccountType", "akID", 0),
    _int("iTunesCountry", "sfID", 143443),
    _int("contentID", "cnID", 123456),
    _int("artistID", "atID", 7654321),
    _int("playlistID", "plID", 9876543210123),
    _int("genreID", "geID", 4402),
    _int("composerID", "cmID", 777),
    _text("xid", "xid ", "vendor:upc:000123"),
]

# genreType is left out above: mutagen reads gnre as a genre text, and a file
# should not hold both gnre and a text genre.


def set_ops(table=ALL_TAGS):
    ops = []
    for member, arg, *_ in table:
        ops += ["set", "%s=%s" % (member, arg)]
    return ops


def mutagen_write(path, table=ALL_TAGS, covers=()):
    require_mutagen()
    from mutagen.mp4 import MP4
    f = MP4(path)
    if f.tags is None:
        f.add_tags()
    for _, _, key, value, _ in table:
        f.tags[key] = value
    if covers:
        f.tags["covr"] = list(covers)
    f.save()
