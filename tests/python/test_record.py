import mutagen.mp4
import pytest

import quorvane
from conftest import data_bytes


def test_read_gives_python_types_for_every_field_kind(sample):
    record = quorvane.read(sample)
    assert record.name == "The Pilot"
    assert record.tvSeason == 1 and type(record.tvSeason) is int
    assert record.cast == ["Ann Example", "Bo Sample"]
    assert record.screenwriters is None and record.lyrics is None and record.rating is None
    art = record.artwork
    assert isinstance(art, quorvane.Image)
    assert (art.format, art.width, art.height, art.size) == ("PNG", 64, 64, (64.0, 64.0))
    assert len(art.rgba) == 64 * 64 * 4
    # The export is a PNG that decodes to the same pixels.
    again = quorvane.Image.from_bytes(art.png())
    assert again.format == "PNG" and again.rgba == art.rgba
    assert set(record.to_dict()) == set(quorvane.Record.FIELDS)
    assert len(quorvane.Record.FIELDS) == 40


def value_for(field, kind_of, image):
    kind = kind_of[field]
    if kind is str:
        return "value of " + field
    if kind is int:
        return 1 + quorvane.Record.FIELDS.index(field)
    if kind is list:
        return [field, "second " + field]
    return image


def test_each_property_reaches_its_own_field():
    # Every field set to a value of its own, then every value read back: a
    # property bound to the wrong field shows as a swapped value.
    image = quorvane.Image.from_bytes(data_bytes("cover.png"))
    kinds = {}
    record = quorvane.Record()
    for field in quorvane.Record.FIELDS:
        for kind, value in ((str, "x"), (int, 1), (list, ["x"]), (quorvane.Image, image)):
            try:
                setattr(record, field, value)
            except TypeError:
                continue
            kinds[field] = kind
            break
    assert len(kinds) == 40
    assert sorted(f for f, k in kinds.items() if k is list) == [
        "cast", "directors", "producers", "screenwriters"]
    assert [f for f, k in kinds.items() if k is quorvane.Image] == ["artwork"]
    record = quorvane.Record()
    for field in quorvane.Record.FIELDS:
        setattr(record, field, value_for(field, kinds, image))
    for field in quorvane.Record.FIELDS:
        got = getattr(record, field)
        if kinds[field] is quorvane.Image:
            assert got is image  # the image is shared, not copied
        else:
            assert got == value_for(field, kinds, image), field
    for field in quorvane.Record.FIELDS:
        setattr(record, field, None)
    assert all(v is None for v in record.to_dict().values())


def test_write_round_trip_seen_by_us_and_by_mutagen(sample):
    record = quorvane.read(sample)
    record.name = "Ünïcode Title"
    record.tvSeason = 7
    record.tvEpisode = 4294967295
    record.playlistID = 2**64 - 1
    record.hdVideo = 255
    record.directors = ["Di Rector", 'Quote "Q" Name']
    record.shortDesc = None
    record.artwork = quorvane.Image.from_bytes(data_bytes("cover.jpg"))
    record.write(sample)

    back = quorvane.read(sample)
    assert back.name == "Ünïcode Title"
    assert back.tvEpisode == 4294967295
    assert back.playlistID == 2**64 - 1
    assert back.hdVideo == 255
    assert back.directors == ["Di Rector", 'Quote "Q" Name']
    assert back.shortDesc is None
    assert back.artwork.width == 8 and back.artwork.height == 8

    tags = mutagen.mp4.MP4(sample).tags
    assert tags["\xa9nam"] == ["Ünïcode Title"]
    assert tags["tvsn"] == [7]
    assert "desc" not in tags
    assert len(tags["covr"]) == 1


@pytest.mark.parametrize(
    "field, value, error",
    [
        ("name", 5, TypeError),
        ("name", b"bytes", TypeError),
        ("tvSeason", "1", TypeError),
        ("tvSeason", -1, ValueError),
        ("tvSeason", 2**32, ValueError),
        ("hdVideo", 256, ValueError),
        ("genreType", 65536, ValueError),
        ("playlistID", 2**64, ValueError),
        ("cast", "Ann Example", TypeError),
        ("cast", ["Ann", 3], TypeError),
        ("artwork", b"\x89PNG", TypeError),
    ],
)
def test_setters_refuse_what_the_field_cannot_hold(sample, field, value, error):
    record = quorvane.read(sample)
    before = getattr(record, field)
    with pytest.raises(error):
        setattr(record, field, value)
    after = getattr(record, field)
    assert after is before or after == before


def test_copy_equality_update_and_clear(sample):
    record = quorvane.read(sample)
    copy = record.copy()
    assert copy == record and copy is not record
    copy.tvEpisode = 99
    assert copy != record
    other = quorvane.Record()
    other.update(record)
    assert other == record
    other.clear()
    assert other == quorvane.Record()
    assert record != "not a record"


@pytest.mark.parametrize(
    "make, reason",
    [
        (lambda tmp: tmp / "missing.m4v", "NOT_FOUND"),
        (lambda tmp: tmp, "NOT_REGULAR"),
        (lambda tmp: (tmp / "text.m4v").write_text("not a movie") and tmp / "text.m4v", "NOT_MP4"),
    ],
)
def test_failures_raise_error_with_the_library_reason(tmp_path, make, reason):
    path = make(tmp_path)
    before = path.read_bytes() if path.is_file() else None
    for call, verb in ((quorvane.read, "read"), (quorvane.Record().write, "write")):
        with pytest.raises(quorvane.Error) as caught:
            call(path)
        error = caught.value
        assert isinstance(error, OSError)
        assert error.reason == reason
        assert error.reason == quorvane.Reason.__members__[reason].name
        assert str(error) == "cannot %s %r: %s" % (verb, str(path), error.text) and error.text
        assert error.filename == str(path)
    if before is not None:
        assert path.read_bytes() == before  # a failed write leaves the file as it was


def test_reason_has_every_reason_of_the_library_by_its_name():
    members = list(quorvane.Reason.__members__.values())
    assert [int(m.value) for m in members] == list(range(len(members)))
    for name in ("NONE", "NOT_FOUND", "NOT_MP4", "CUT_SHORT", "TOO_MANY_OPEN_FILES"):
        assert quorvane.Reason.__members__[name].name == name
    assert members[-1] == quorvane.Reason.TOO_MANY_OPEN_FILES


def test_image_from_bytes_refuses_what_is_no_image():
    with pytest.raises(ValueError):
        quorvane.Image.from_bytes(b"GIF89a but nothing else")
    for name, fmt in (("cover.jpg", "JPEG"), ("cover.gif", "GIF"), ("cover.bmp", "BMP")):
        image = quorvane.Image.from_bytes(data_bytes(name))
        assert image.format == fmt
        assert quorvane.Image.from_bytes(image.png()).rgba == image.rgba
