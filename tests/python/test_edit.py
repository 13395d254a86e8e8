import sys

import mutagen.mp4
import pytest

import quorvane
from conftest import DATA, ROOT, data_bytes

sys.path.insert(0, str(ROOT / "scripts" / "fixtures"))
import boxes  # noqa: E402


@pytest.mark.parametrize(
    "key, value",
    [
        ("\xa9nam", "Mutagen Title"),
        ("name", "Mutagen Title"),
        ("artist", ["Artist One", "Artist Two"]),
        ("genre", ["Rock", "Pop"]),
        ("tmpo", 128),
        ("cnID", 6769556940),
        ("trkn", (3, 12)),
        ("disk", (1, 2)),
        ("cpil", True),
        ("pgap", False),
        ("sort-artist", "Sort Artist"),
        ("lyrics", None),
    ],
)
def test_typed_values_of_a_file_mutagen_wrote(key, value):
    with quorvane.TagFile(DATA / "edit-mutagen.m4a") as f:
        assert f.get(key) == value
        assert type(f.get(key)) is type(value)


def test_items_freeform_and_covers_as_stored():
    with quorvane.TagFile(DATA / "edit-mutagen.m4a") as f:
        items = f.items()
        mood = [i for i in items if i.code == "----" and i.name == "MOOD"]
        assert len(mood) == 1 and mood[0].mean == "com.apple.iTunes"
        assert [d.value for d in mood[0].data] == [b"calm", b"warm"]
        assert f.freeform_texts("com.apple.iTunes", "MOOD") == ["calm", "warm"]
        (binary,) = f.freeform("org.example", "BINARY")
        assert (binary.value, binary.type_code) == (b"\x00\x01\x02", 0)
        covers = f.covers
        assert [c.format for c in covers] == ["JPEG", "PNG"]
        assert covers[0].data == data_bytes("cover.jpg")
        assert covers[1].data == data_bytes("cover.png")
        assert f.get("covr") == covers


def test_typed_sets_are_read_back_by_mutagen(copy_of):
    path = copy_of("audio.m4a")
    with quorvane.TagFile(path, edit=True) as f:
        assert f.editable
        f.set("name", "Our Title")
        f.set("artist", ["One", "Two"])
        f.set("tmpo", 90)
        f.set("trkn", (5, 9))
        f.set("cpil", True)
        f.set("covr", [quorvane.Cover(data_bytes("cover.png"), "png")])
        f.add_cover(quorvane.Cover(data_bytes("cover.jpg")))  # format from the bytes
        f.set_freeform("com.example", "NOTE", ["first", "second"])
        f.set_freeform("com.example", "RAW", [quorvane.Data(b"\x07", type_code=0)])
        f.save()
        assert f.closed
    tags = mutagen.mp4.MP4(path).tags
    assert tags["\xa9nam"] == ["Our Title"]
    assert tags["\xa9ART"] == ["One", "Two"]
    assert tags["tmpo"] == [90]
    assert tags["trkn"] == [(5, 9)]
    assert tags["cpil"] is True
    assert [c.imageformat for c in tags["covr"]] == [
        mutagen.mp4.MP4Cover.FORMAT_PNG, mutagen.mp4.MP4Cover.FORMAT_JPEG]
    assert bytes(tags["covr"][1]) == data_bytes("cover.jpg")
    assert [bytes(v) for v in tags["----:com.example:NOTE"]] == [b"first", b"second"]
    assert [bytes(v) for v in tags["----:com.example:RAW"]] == [b"\x07"]


def test_a_save_changes_only_what_was_set(copy_of):
    path = copy_of("edit-mutagen.m4a", "f.m4a")
    original = path.read_bytes()
    with quorvane.TagFile(path, edit=True) as f:
        before = f.items()
        f.set("name", "Mutagen Title")  # what the file holds already
        f.set("covr", f.covers)
        f.save()
    assert path.read_bytes() == original  # nothing changed, nothing written

    with quorvane.TagFile(path, edit=True) as f:
        f.set("tmpo", 129)
        f.remove_freeform("com.apple.iTunes", "MOOD")
        f.remove_cover(0)
        f.save()
    with quorvane.TagFile(path) as f:
        after = f.items()
        assert f.get("tmpo") == 129
        assert [c.format for c in f.covers] == ["PNG"]
    untouched = [i for i in before if i.code not in ("tmpo", "covr") and i.name != "MOOD"]
    assert [(i.code, i.mean, i.name, i.data) for i in after if i.code not in ("tmpo", "covr")] == [
        (i.code, i.mean, i.name, i.data) for i in untouched]


def test_a_new_item_past_the_bound_is_refused_naming_it(sample, tmp_path):
    full = boxes.with_full_item_list(sample, tmp_path / "full.m4v")
    with quorvane.TagFile(full, edit=True) as f:
        with pytest.raises(ValueError, match="an item list holds at most 16,384 items"):
            f.set("name", "X")
        f.set_freeform("com.example", "k0", "w")  # an item it holds


def test_closing_without_save_leaves_the_file(copy_of):
    path = copy_of("audio.m4a")
    original = path.read_bytes()
    with quorvane.TagFile(path, edit=True) as f:
        f.set("name", "Never Saved")
    assert f.closed
    f2 = quorvane.TagFile(path, edit=True)
    f2.set("name", "Never Saved Either")
    f2.close()
    assert path.read_bytes() == original


def test_a_path_holding_nul_is_refused_as_open_refuses_it(copy_of):
    path = copy_of("audio.m4a")
    original = path.read_bytes()
    for name in (str(path) + "\x00.x", bytes(path) + b"\x00"):
        for call in (open, quorvane.TagFile, lambda p: quorvane.TagFile(p, edit=True),
                     quorvane.read, quorvane.Record().write):
            with pytest.raises(ValueError):
                call(name)
    assert path.read_bytes() == original


def test_misuse_is_refused_with_a_clear_error(copy_of):
    path = copy_of("audio.m4a")
    with quorvane.TagFile(path) as f:  # read only
        with pytest.raises(quorvane.Error) as caught:
            f.set("name", "x")
        assert caught.value.reason == "INVALID_ARGUMENT"
        with pytest.raises(KeyError):
            f.get("noSuchItem")
        with pytest.raises(KeyError):
            f.set("noSuchItem", "x")
    with quorvane.TagFile(path, edit=True) as f:
        for key, value in (("tmpo", "fast"), ("cpil", 1), ("name", 3),
                           ("trkn", "3/12"), ("trkn", (1, "2")), ("covr", [b"raw"])):
            with pytest.raises(TypeError):
                f.set(key, value)
        with pytest.raises(quorvane.Error) as caught:
            f.replace_cover(3, quorvane.Cover(data_bytes("cover.png")))
        assert caught.value.reason == "INVALID_ARGUMENT"
        with pytest.raises(ValueError):
            quorvane.Cover(b"x", "tiff")
        f.save()
    for call in (lambda: f.get("name"), f.items, f.save):
        with pytest.raises(ValueError):
            call()


def test_save_all_saves_each_file_and_gives_each_outcome(copy_of):
    paths = [copy_of("audio.m4a", "batch-%d.m4a" % i) for i in range(3)]
    files = [quorvane.TagFile(p, edit=True) for p in paths]
    for i, f in enumerate(files):
        f.set("name", "Batch %d" % i)
    # Another program rewrites the last file while it is open: its save must refuse.
    other = mutagen.mp4.MP4(paths[2])
    other.tags["\xa9nam"] = ["Other Program"]
    other.save()
    outcomes = quorvane.save_all(files)
    assert outcomes[:2] == [None, None]
    assert isinstance(outcomes[2], quorvane.Error)
    assert (outcomes[2].reason, outcomes[2].filename) == ("CHANGED", str(paths[2]))
    assert all(f.closed for f in files)
    assert [mutagen.mp4.MP4(p).tags["\xa9nam"] for p in paths] == [
        ["Batch 0"], ["Batch 1"], ["Other Program"]]
    assert quorvane.save_all([]) == []


def test_save_all_refuses_a_file_given_twice_or_closed_and_saves_nothing(copy_of):
    path, spare = copy_of("audio.m4a"), copy_of("audio.m4a", "spare.m4a")
    original = path.read_bytes()
    f = quorvane.TagFile(path, edit=True)
    f.set("name", "Not Saved")
    closed = quorvane.TagFile(spare, edit=True)
    closed.close()
    for files in ([f, f], [f, closed]):
        with pytest.raises(ValueError):
            quorvane.save_all(files)
    assert not f.closed
    f.close()
    assert path.read_bytes() == original


def test_catalogue_rows_name_the_keys_the_typed_calls_take():
    rows = quorvane.catalogue()
    by_name = {r.name: r for r in rows}
    assert by_name["name"].code == "\xa9nam" and by_name["name"].record_field == "name"
    assert by_name["tvEpisodeID"].option == "tv-episode-id"
    assert by_name["tvSeason"].kind == quorvane.ItemKind.INTEGER and by_name["tvSeason"].width == 4
    with quorvane.TagFile(DATA / "edit-mutagen.m4a") as f:
        for row in rows:
            if row.mean is not None:
                # a well-known freeform item goes by its name and option, as its mean and name
                assert f.get(row.name) == f.get(row.option)
                assert f.texts(row.name) == f.freeform_texts(row.mean, row.freeform_name)
            elif row.kind != quorvane.ItemKind.FREEFORM:
                # every name the catalogue gives is a key: by code, name and option alike
                assert f.get(row.code) == f.get(row.name) == f.get(row.option)
        assert by_name["mood"].freeform_name == "MOOD" and f.get("mood") == "calm"


def test_a_file_cut_short_reads_and_says_why_it_cannot_be_saved(copy_of):
    path = copy_of("moov-last.mp4")
    with quorvane.TagFile(path) as f:
        assert f.read_only_reason == quorvane.Reason.NONE
    with open(path, "r+b") as out:
        out.truncate(out.seek(0, 2) - 10)  # into the last item, trkn
    with quorvane.TagFile(path) as f:
        assert f.read_only_reason == quorvane.Reason.CUT_SHORT
        assert f.get("name") == "FFmpeg Title"
        assert f.get("trkn") is None
    with pytest.raises(quorvane.Error) as failure:
        quorvane.TagFile(path, edit=True)
    assert failure.value.reason == "CUT_SHORT"


def test_credits_are_fields_and_a_change_keeps_the_rest_of_their_item(copy_of):
    import plistlib
    path = copy_of("movi-xml.m4v")

    def payload():
        with quorvane.TagFile(path) as f:
            [data] = f.freeform("com.apple.iTunes", "iTunMOVI")
            return plistlib.loads(data.value)

    before = payload()
    with quorvane.TagFile(path, edit=True) as f:
        assert f.get("cast") == ["Actor One", "Actor Two"]
        assert f.get("studio") == "Example Studio"
        assert f.get("contentRating") is None
        f.set("studio", "Other")
        f.set("cast", [])
        with pytest.raises(ValueError, match="studio takes one text"):
            f.set("studio", ["A", "B"])
        f.save()
    after = payload()
    assert (after.pop("studio"), after.pop("cast")) == ("Other", [])
    del before["studio"], before["cast"]
    assert after == before


def test_quicktime_keys_read_set_and_remove(copy_of):
    path = copy_of("quicktime-keys.mov")
    with quorvane.TagFile(path, edit=True) as f:
        keys = f.quicktime()
        assert keys["com.apple.quicktime.make"] == "Apple"
        assert keys["com.apple.quicktime.location.ISO6709"] == "+48.8584+002.2945+035.000/"
        assert f.quicktime(track=1) == {}
        f.set_quicktime("com.apple.quicktime.make", "Canon")
        f.set_quicktime("org.example.negative", -5)
        f.set_quicktime("org.example.large", 2**64 - 1)
        f.set_quicktime("org.example.ratio", 0.5)
        f.set_quicktime("org.example.raw", quorvane.Data(b"\x01\x02", 70))
        f.set_quicktime("org.example.lens", "Wide", track=2)
        f.remove_quicktime("com.apple.quicktime.keywords")
        for bad, error in [(True, TypeError), (None, TypeError), (2**64, ValueError),
                           (-(2**63) - 1, ValueError)]:
            with pytest.raises(error):
                f.set_quicktime("org.example.bad", bad)
        for key, track, message in [("org.example.track", 9, "no track with ID 9"),
                                    ("", 0, "a QuickTime key is a name of 1 to"),
                                    ("a\0b", 0, "without NUL")]:
            with pytest.raises(ValueError, match=message):
                f.set_quicktime(key, "x", track=track)
        for value in (quorvane.Data(b"x", 1 << 24), quorvane.Cover(b"no image")):
            with pytest.raises(ValueError, match="a cover of a known format or data of a type"):
                f.set_quicktime("org.example.bad", value)
        f.save()
    with quorvane.TagFile(path) as f:
        keys = f.quicktime()
        assert keys["com.apple.quicktime.make"] == "Canon"
        assert keys["org.example.negative"] == -5
        assert keys["org.example.large"] == 2**64 - 1
        assert keys["org.example.ratio"] == 0.5
        assert keys["org.example.raw"] == quorvane.Data(b"\x01\x02", 70)
        assert "com.apple.quicktime.keywords" not in keys
        assert f.quicktime(track=2) == {"org.example.lens": "Wide"}
        assert (2, "org.example.lens", [quorvane.Data(b"Wide", 1)]) in f.quicktime_items()


def test_values_compare_with_any_object():
    values = [quorvane.Data(b"\x01", 70), quorvane.Cover(data_bytes("cover.png")),
              quorvane.Chapter(1.5, "One")]
    for value in values:
        assert value == value
        assert (value == None) is False and value != 3 and value != "One"  # noqa: E711
        assert value not in [None, b"\x01", 1.5] and [None, value].index(value) == 1
    assert quorvane.Chapter(1.5, "One") != quorvane.Chapter(1.5, "Two")


def test_xmp_set_and_removed_as_a_whole(copy_of):
    path = copy_of("quicktime-keys.mp4")
    packet = '<x:xmpmeta xmlns:x="adobe:ns:meta/">caf\u00e9</x:xmpmeta>'
    with quorvane.TagFile(path, edit=True) as f:
        assert f.xmp is None
        f.set_xmp(packet)
        with pytest.raises(TypeError):
            f.set_xmp(5)
        f.save()
    with quorvane.TagFile(path, edit=True) as f:
        assert f.xmp == packet.encode()
        f.remove_xmp()
        f.save()
    with quorvane.TagFile(path) as f:
        assert f.xmp is None


def test_xmp_at_the_top_level_is_made_free(copy_of):
    path = copy_of("xmp/top-level-front.mp4", "top.mp4")
    with quorvane.TagFile(path, edit=True) as f:
        assert b"Old XMP Title" in f.xmp
        assert f.xmp_boxes == []
        f.remove_xmp()
        assert f.xmp_boxes == [("moov/udta/XMP_", "added", 0, True),
                               ("uuid", "made free", 28, False)]
        f.save()
    with quorvane.TagFile(path) as f:
        assert f.xmp is None
