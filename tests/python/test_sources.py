"""TagFile and read() on every kind of source (paths, bytes, file objects), chapters,
cover formats, and how misuse and failures are told."""
import io
import os
import pathlib

import mutagen.mp4
import pytest

import quorvane
from conftest import DATA, data_bytes

FIXTURE = "chapters-ffmpeg.m4b"


def reading(f):
    return ([(i.code, i.mean, i.name, [(d.type_code, d.value) for d in i.data]) for i in f.items()],
            [(c.format, c.data) for c in f.covers],
            [(c.start, c.duration, c.title) for c in f.chapters])


SOURCES = {
    "str": lambda p: str(p),
    "pathlib": lambda p: pathlib.Path(p),
    "bytes path": lambda p: os.fsencode(p),
    "bytes": lambda p: p.read_bytes(),
    "bytearray": lambda p: bytearray(p.read_bytes()),
    "memoryview": lambda p: memoryview(p.read_bytes()),
    "file object": lambda p: open(p, "rb"),
    "BytesIO": lambda p: io.BytesIO(p.read_bytes()),
}


@pytest.mark.parametrize("kind", SOURCES)
def test_every_source_reads_alike(kind):
    path = DATA / FIXTURE
    with quorvane.TagFile(path) as f:
        expected = reading(f)
    assert expected[2], "the fixture has chapters"
    source = SOURCES[kind](path)
    with quorvane.TagFile(source) as f:
        assert reading(f) == expected
        assert f.path == (str(path) if kind in ("str", "pathlib", "bytes path") else None)
    assert quorvane.read(SOURCES[kind](path)) == quorvane.read(path)
    if hasattr(source, "tell"):
        assert source.tell() == 0, "the file object is left where it stood"


def edit(f):
    f.set("name", "Saved Through A Source")
    f.add_cover(quorvane.Cover(data_bytes("cover.png")))
    f.set_chapters([quorvane.Chapter(0, "One"), quorvane.Chapter(1.25, "Two")])
    f.save()


@pytest.mark.parametrize("kind", ["BytesIO", "file object"])
def test_writable_file_objects_save_as_a_path_does(copy_of, kind):
    by_path = copy_of(FIXTURE, "by-path.m4b")
    with quorvane.TagFile(by_path, edit=True) as f:
        edit(f)
    expected = by_path.read_bytes()

    target = copy_of(FIXTURE, "by-object.m4b")
    if kind == "BytesIO":
        buffer = io.BytesIO(target.read_bytes())
        with quorvane.TagFile(buffer, edit=True) as f:
            edit(f)
        assert buffer.getvalue() == expected
    else:
        with open(target, "r+b") as file:
            with quorvane.TagFile(file, edit=True) as f:
                # its descriptor holds the writer's lock: a save by path must wait its turn
                with pytest.raises(quorvane.Error) as busy:
                    quorvane.TagFile(target, edit=True)
                assert busy.value.reason == "BUSY"
                edit(f)
        assert target.read_bytes() == expected
    assert mutagen.mp4.MP4(by_path).tags["\xa9nam"] == ["Saved Through A Source"]
    with quorvane.TagFile(expected) as f:
        assert [(c.start, c.title) for c in f.chapters] == [(0.0, "One"), (1.25, "Two")]


def test_bytes_are_read_only_and_say_so():
    data = data_bytes("audio.m4a")
    with pytest.raises(ValueError, match="read-only"):
        quorvane.TagFile(data, edit=True)
    f = quorvane.TagFile(data)
    with pytest.raises(quorvane.Error, match="opened for reading") as caught:
        f.set("name", "x")
    assert caught.value.reason == "INVALID_ARGUMENT"
    with pytest.raises(quorvane.Error, match="read-only") as caught:
        f.save()
    assert caught.value.reason == "READ_ONLY"
    assert quorvane.TagFile(data).get("name") == quorvane.read(DATA / "audio.m4a").name


def test_file_objects_that_cannot_serve_are_refused(tmp_path):
    path = DATA / "audio.m4a"

    class Unseekable(io.RawIOBase):
        def readable(self):
            return True

    with open(path, "rb") as reader:
        with pytest.raises(ValueError, match="not writable"):
            quorvane.TagFile(reader, edit=True)
    with pytest.raises(ValueError, match="not seekable"):
        quorvane.TagFile(Unseekable())
    with open(path, encoding="latin-1") as text:
        with pytest.raises(TypeError, match="binary"):
            quorvane.TagFile(text)
    for wrong in (42, None, 3.5, ["a.m4a"]):
        with pytest.raises(TypeError, match="expected a path"):
            quorvane.TagFile(wrong)
        with pytest.raises(TypeError):
            quorvane.read(wrong)


def test_a_failing_file_object_is_an_error_with_its_exception_as_cause():
    data = data_bytes("audio.m4a")

    class Failing(io.BytesIO):
        def __init__(self, data, fail):
            super().__init__(data)
            self.fail = fail

        def readinto(self, b):
            if self.fail == "read":
                raise OSError(5, "the network went away")
            return super().readinto(b)

        def write(self, b):
            if self.fail == "write":
                raise OSError(28, "the host is full")
            return super().write(b)

    with pytest.raises(quorvane.Error) as caught:
        quorvane.TagFile(Failing(data, "read"))
    assert caught.value.reason == "IO_ERROR"
    assert "the network went away" in str(caught.value.__cause__)
    assert str(caught.value) == "cannot open <Failing>: " + caught.value.text

    medium = Failing(data, "write")
    f = quorvane.TagFile(medium, edit=True)
    f.set("name", "Never Written")
    with pytest.raises(quorvane.Error) as caught:
        f.save()
    assert caught.value.reason == "IO_ERROR" and "full" in str(caught.value.__cause__)
    assert medium.getvalue() == data


def test_bad_paths_and_text_are_value_errors_with_one_line_messages(copy_of, tmp_path):
    with quorvane.TagFile(copy_of("audio.m4a"), edit=True) as f:
        for call in (lambda: f.set("name", "bad \udc80 text"),
                     lambda: f.set("artist", ["fine", "\ud800"]),
                     lambda: f.get("\udc80"),
                     lambda: f.set_freeform("com.example", "\udc80", ["x"]),
                     lambda: f.set_chapters([quorvane.Chapter(0, "ok"), quorvane.Chapter(1, "\udfff")])):
            with pytest.raises(ValueError, match="lone surrogate"):
                call()
    class BytesPathLike:
        def __fspath__(self):
            return os.fsencode(tmp_path) + b"/a\0b"

    for path in (str(tmp_path / "a\0b.m4a"), os.fsencode(tmp_path) + b"/a\0", BytesPathLike(),
                 pathlib.Path("x\0")):
        for call in (quorvane.TagFile, quorvane.read, quorvane.Record().write):
            with pytest.raises(ValueError, match="null byte"):
                call(path)
    # An undecodable name is a name like any other: escaped in the message, kept in filename.
    odd = os.fsdecode(os.fsencode(tmp_path) + b"/\xff\n\x1b[31m" + b"x" * 200 + b".m4a")
    with pytest.raises(quorvane.Error) as caught:
        quorvane.TagFile(odd)
    message = str(caught.value)
    assert caught.value.reason == "NOT_FOUND" and caught.value.filename == odd
    assert "\n" not in message and "\x1b" not in message and len(message) < 250
    assert message.startswith("cannot open '") and message.endswith(": " + caught.value.text)
    assert "\\udcff\\n\\x1b" in message and "..." in message
    message.encode("utf-8")  # printable as it is


def test_chapters_round_trip_in_seconds_and_bad_lists_are_refused(copy_of):
    path = copy_of("long-moov-last.m4a")
    with quorvane.TagFile(path) as f:
        assert f.chapters == []
    with quorvane.TagFile(path, edit=True) as f:
        f.set_chapters([quorvane.Chapter(0, "Intro"), quorvane.Chapter(0.5, "Middle \u00e9")])
        assert [c.title for c in f.chapters] == ["Intro", "Middle \u00e9"]
        f.save()
    with quorvane.TagFile(path) as f:
        chapters = f.chapters
    assert [(c.start, c.title) for c in chapters] == [(0.0, "Intro"), (0.5, "Middle \u00e9")]
    assert chapters[0].duration == 0.5 and isinstance(chapters[0].start, float)
    assert chapters[1].duration > 0
    with quorvane.TagFile(path, edit=True) as f:
        for bad, error in (([quorvane.Chapter(1, "a"), quorvane.Chapter(1, "b")], ValueError),
                           ([("0", "a")], TypeError), ("chapters", TypeError),
                           ([quorvane.Chapter(0, "a")] * 0 + [object()], TypeError)):
            with pytest.raises(error):
                f.set_chapters(bad)
        # What the file cannot hold: the API's words in a ValueError.
        for bad, message in (
                ([quorvane.Chapter(2, "a"), quorvane.Chapter(1.5, "b")],
                 r"chapter 2 starts at 00:00:01.500, not after chapter 1 \(00:00:02.000\)"),
                ([quorvane.Chapter(0, "x" * 65536)], "the title of chapter 1 is longer than 65535")):
            with pytest.raises(ValueError, match=message):
                f.set_chapters(bad)
        with pytest.raises(ValueError, match="the movie lasts 00:00:20.000; chapter 1 starts at"):
            f.set_chapters([quorvane.Chapter(25, "past the end")])
        for start in (-1, float("nan"), float("inf"), 1e300):
            with pytest.raises(ValueError):
                quorvane.Chapter(start, "x")
        f.set_chapters([])
        f.save()
    assert quorvane.TagFile(path).chapters == []


def test_every_cover_format_is_named(copy_of):
    names = {"blocks.jpg": "JPEG", "rgb.png": "PNG", "interlaced.gif": "GIF",
             "rgb24.bmp": "BMP", "lossy.webp": "WebP", "blocks.heic": "HEIF",
             "blocks.avif": "AVIF", "rgb.tif": "TIFF", "rgb.jp2": "JPEG 2000"}
    covers = [quorvane.Cover((DATA / "images" / n).read_bytes()) for n in names]
    assert [c.format for c in covers] == list(names.values())
    path = copy_of("audio.m4a")
    with quorvane.TagFile(path, edit=True) as f:
        f.set("covr", covers)
        f.save()
    with quorvane.TagFile(path) as f:
        assert [c.format for c in f.covers] == list(names.values())
    assert quorvane.Cover(b"no image at all").format is None


def test_help_explains_each_call():
    text = quorvane.TagFile.__doc__
    assert "edit=True" in text and "crash" in text
    for name, member in vars(quorvane.TagFile).items():
        if name.startswith("_"):
            continue
        doc = (member.__doc__ or "").split("\n")
        # pybind puts the signature first; a sentence must follow
        assert any(line and not line.startswith(name + "(") for line in doc), name
