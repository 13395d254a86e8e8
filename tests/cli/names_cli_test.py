"""The names people use: well-known freeform items as fields, written through their
options and read back by TagLib's property map and mutagen under the keys those give
them; genre ids shown by name."""

import json
import os
import re
import subprocess
import unittest

from cli_test import ToolTest, mutagen_tags, run

TAGLIB = os.environ.get("TAGLIB_PROPERTIES")

# field: (TagLib's property key, or None where TagLib 1.13 maps none; mutagen's key)
ITUNES = "----:com.apple.iTunes:"
FREEFORM_FIELDS = {
    "musicbrainzTrackId": ("MUSICBRAINZ_TRACKID", ITUNES + "MusicBrainz Track Id"),
    "musicbrainzReleaseTrackId":
        ("MUSICBRAINZ_RELEASETRACKID", ITUNES + "MusicBrainz Release Track Id"),
    "musicbrainzReleaseId": ("MUSICBRAINZ_ALBUMID", ITUNES + "MusicBrainz Album Id"),
    "musicbrainzArtistId": ("MUSICBRAINZ_ARTISTID", ITUNES + "MusicBrainz Artist Id"),
    "musicbrainzAlbumArtistId":
        ("MUSICBRAINZ_ALBUMARTISTID", ITUNES + "MusicBrainz Album Artist Id"),
    "musicbrainzReleaseGroupId":
        ("MUSICBRAINZ_RELEASEGROUPID", ITUNES + "MusicBrainz Release Group Id"),
    "musicbrainzWorkId": ("MUSICBRAINZ_WORKID", ITUNES + "MusicBrainz Work Id"),
    "musicbrainzReleaseType": ("RELEASETYPE", ITUNES + "MusicBrainz Album Type"),
    "musicbrainzReleaseStatus": ("RELEASESTATUS", ITUNES + "MusicBrainz Album Status"),
    "releaseCountry": ("RELEASECOUNTRY", ITUNES + "MusicBrainz Album Release Country"),
    "acoustidId": (None, ITUNES + "Acoustid Id"),
    "acoustidFingerprint": (None, ITUNES + "Acoustid Fingerprint"),
    "replaygainTrackGain": (None, ITUNES + "REPLAYGAIN_TRACK_GAIN"),
    "replaygainTrackPeak": (None, ITUNES + "REPLAYGAIN_TRACK_PEAK"),
    "replaygainAlbumGain": (None, ITUNES + "REPLAYGAIN_ALBUM_GAIN"),
    "replaygainAlbumPeak": (None, ITUNES + "REPLAYGAIN_ALBUM_PEAK"),
    "isrc": ("ISRC", ITUNES + "ISRC"),
    "barcode": ("BARCODE", ITUNES + "BARCODE"),
    "catalogNumber": ("CATALOGNUMBER", ITUNES + "CATALOGNUMBER"),
    "label": ("LABEL", ITUNES + "LABEL"),
    "media": ("MEDIA", ITUNES + "MEDIA"),
    "script": ("SCRIPT", ITUNES + "SCRIPT"),
    "language": ("LANGUAGE", ITUNES + "LANGUAGE"),
    "originalDate": ("ORIGINALDATE", ITUNES + "originaldate"),
    "artists": ("ARTISTS", ITUNES + "ARTISTS"),
    "conductor": ("CONDUCTOR", ITUNES + "CONDUCTOR"),
    "lyricist": ("LYRICIST", ITUNES + "LYRICIST"),
    "remixer": ("REMIXER", ITUNES + "REMIXER"),
    "engineer": ("ENGINEER", ITUNES + "ENGINEER"),
    "mixer": ("MIXER", ITUNES + "MIXER"),
    "djMixer": ("DJMIXER", ITUNES + "DJMIXER"),
    "subtitle": ("SUBTITLE", ITUNES + "SUBTITLE"),
    "discSubtitle": ("DISCSUBTITLE", ITUNES + "DISCSUBTITLE"),
    "mood": ("MOOD", ITUNES + "MOOD"),
    "asin": ("ASIN", ITUNES + "ASIN"),
    "license": ("LICENSE", ITUNES + "LICENSE"),
}


def option_of(name):
    return re.sub(r"(?<=[a-z])([A-Z])", r"-\1", name).lower()


def taglib_properties(path):
    result = subprocess.run([TAGLIB, path], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


class WellKnownFreeformTest(ToolTest):
    def test_the_help_lists_exactly_these_freeform_fields(self):
        help_text = run("set", "--help").stdout
        listed = re.findall(r"Set ([a-z-]+) \(the freeform item (com\.apple\.iTunes:[^)]+)\)",
                            help_text)
        self.assertEqual(dict(listed), {option_of(name): keys[1][len("----:"):]
                                        for name, keys in FREEFORM_FIELDS.items()})

    @unittest.skipUnless(TAGLIB, "missing tool: taglib_properties")
    def test_every_field_is_read_by_taglib_and_mutagen_under_their_keys(self):
        path = self.sample()
        args = []
        expected = {}
        for name in FREEFORM_FIELDS:
            values = ["%s \u00fc" % name]
            if name in ("artists", "musicbrainzArtistId", "isrc"):
                values.append("%s two" % name)  # lists of several values
            for value in values:
                args += ["--" + option_of(name), value]
            expected[name] = values
        result = run("set", path, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = self.show_json(path)
        seen_taglib = taglib_properties(path)
        seen_mutagen = mutagen_tags(path)
        for name, (taglib_key, mutagen_key) in FREEFORM_FIELDS.items():
            with self.subTest(field=name):
                values = expected[name]
                self.assertIn(shown[name], (values, values[0]))
                self.assertEqual(seen_mutagen[mutagen_key],
                                 [(1, v.encode()) for v in values])
                if taglib_key:
                    self.assertEqual(seen_taglib.get(taglib_key), values)
        self.assertIsNone(shown["freeform"], "the fields' items are not repeated")

    def test_items_written_by_others_read_as_fields_and_remove(self):
        path = self.sample()
        from mutagen.mp4 import MP4, MP4FreeForm
        f = MP4(path)
        f[ITUNES + "MusicBrainz Track Id"] = [MP4FreeForm(b"0e4f-id")]
        f[ITUNES + "ISRC"] = [MP4FreeForm(b"US-ABC-01-00001")]
        f[ITUNES + "MOOD"] = [MP4FreeForm(b"calm")]
        f.save()
        listing = run("show", path).stdout
        self.assertRegex(listing, r"\n  musicbrainz-track-id +0e4f-id\n")
        self.assertRegex(listing, r"\n  isrc +US-ABC-01-00001\n")
        result = run("set", path, "--remove", "musicbrainz-track-id", "--isrc", "X")
        self.assertEqual(result.returncode, 0, result.stderr)
        tags = mutagen_tags(path)
        self.assertNotIn(ITUNES + "MusicBrainz Track Id", tags)
        self.assertEqual(tags[ITUNES + "ISRC"], [(1, b"X")])
        self.assertEqual(tags[ITUNES + "MOOD"], [(1, b"calm")])
        # "freeform": null in JSON leaves the fields' items; clear --fields freeform takes all
        result = run("set", path, "--from-json", "-", stdin='{"freeform": null}')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.show_json(path)["mood"], "calm")
        result = run("clear", path, "--fields", "freeform")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse([k for k in mutagen_tags(path) if k.startswith(ITUNES) and
                          k not in (ITUNES + "iTunEXTC", ITUNES + "iTunMOVI")])


class GenreNameTest(ToolTest):
    def test_genre_ids_show_the_name_mutagen_gives_them(self):
        path = self.fixture("no-metadata.mp4")
        for genre_id in [1, 18, 60, 80, 85, 126, 148]:
            with self.subTest(genre_id=genre_id):
                result = run("set", path, "--genre-type", str(genre_id))
                self.assertEqual(result.returncode, 0, result.stderr)
                [name] = mutagen_tags(path)["\xa9gen"]
                self.assertIn("  genre-type           %d (%s)\n" % (genre_id, name),
                              run("show", path).stdout)
                self.assertEqual(self.show_json(path)["genreType"], genre_id)
        for genre_id in [0, 149, 255]:
            result = run("set", path, "--genre-type", str(genre_id))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("  genre-type           %d\n" % genre_id, run("show", path).stdout)


if __name__ == "__main__":
    unittest.main()
