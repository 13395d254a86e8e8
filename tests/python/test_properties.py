"""quorvane.properties(path) and TagFile.properties: plain attributes, None where a
value does not apply, and failures as quorvane.Error."""
import pytest
import quorvane

from conftest import DATA

PROPS = DATA / "properties"


def test_movie_and_tracks_as_plain_attributes():
    movie = quorvane.properties(PROPS / "chapters.mp4")
    assert movie.duration == pytest.approx(0.4)
    assert not movie.fragmented
    assert [(t.kind, t.codec) for t in movie.tracks] == [
        ("video", "avc1.64000A"), ("audio", "mp4a.40.2"), ("chapter", "text")]
    video, audio, chapter = movie.tracks
    assert (video.width, video.height, video.frame_rate, video.rotation) == (32, 24, 10.0, 0)
    assert video.sample_rate is None and video.channels is None
    assert (audio.sample_rate, audio.channels, audio.language) == (48000, 1, "deu")
    assert audio.width is None and audio.frame_rate is None
    assert audio.duration == pytest.approx(0.25) and audio.media_duration > audio.duration
    assert not chapter.enabled


def test_tag_file_gives_the_same_as_the_path_call():
    with quorvane.TagFile(str(PROPS / "hevc-hdr.mp4")) as f:
        track = f.properties.tracks[0]
    assert (track.codec, track.hdr, track.bit_depth) == ("hvc1.2.4.L30.90", "PQ", 10)
    assert track.codec == quorvane.properties(PROPS / "hevc-hdr.mp4").tracks[0].codec


def test_failures_raise_with_the_reason(tmp_path):
    with pytest.raises(quorvane.Error):
        quorvane.properties(tmp_path / "missing.mp4")
    (tmp_path / "junk.mp4").write_bytes(b"\0" * 64)
    with pytest.raises(quorvane.Error):
        quorvane.properties(tmp_path / "junk.mp4")
    f = quorvane.TagFile(str(PROPS / "aac-lc.m4a"))
    f.close()
    with pytest.raises(ValueError):
        f.properties
