"""Files that ffmpeg, AtomicParsley and mutagen wrote read back through the
public API (mp4edit dump-json) with the values they wrote."""
import subprocess
import unittest

from peerlib import ALL_TAGS, PeerCase, dump, mutagen_write, require, require_mutagen

FFMPEG_TAGS = {"name": "FFmpeg Title", "artist": "FFmpeg Artist", "album": "FFmpeg Album",
               "releaseDate": "2020", "comments": "FFmpeg Comment", "genre": "FFmpeg Genre",
               "track": [1, 9]}

SHARED = {
    "name": "Title \u00fc", "artist": "Artist", "albumArtist": "Album Artist", "album": "Album",
    "grouping": "Grouping", "composer": "Composer", "comments": "Comment",
    "releaseDate": "2021-05-06T07:08:09Z", "track": [3, 12], "disk": [1, 2], "tempo": 120,
    "compilation": 1, "tvShow": "TV Show", "tvNetwork": "TV Network", "tvEpisodeID": "S01E03",
    "tvSeason": 1, "tvEpisode": 3, "description": "Description",
    "longDescription": "Long description", "lyrics": "Lyrics", "sortName": "Sort Name",
    "sortArtist": "Sort Artist", "sortAlbumArtist": "Sort Album Artist",
    "sortAlbum": "Sort Album", "sortComposer": "Sort Composer", "sortTVShow": "Sort TV Show",
    "copyright": "Copyright", "encodingTool": "Encoding Tool", "encodedBy": "Encoded By",
    "podcast": 1, "keywords": "Keywords", "category": "Category", "hdVideo": 1, "mediaType": 10,
    "gapless": 1, "iTunesAccount": "account@example.com", "contentID": 123456789,
    "genreID": 4401, "xid": "vendor:isrc:ABC123",
}
ATOMICPARSLEY = dict(SHARED, genreType=9, purchaseDate="2020-02-03T04:05:06Z", contentRating=4)
MUTAGEN = dict(SHARED, genre="Genre Text", purchaseDate="2020-02-03 04:05:06", contentRating=1,
               iTunesAccountType=1, iTunesCountry=143441, artistID=987654,
               playlistID=1234567890123, composerID=555)

PNG = 4


class PeerFiles(PeerCase):
    def test_ffmpeg_layouts(self):
        for name in ("faststart.mp4", "moov-last.mp4", "audio.m4a", "video.m4v",
                     "fragmented.mp4", "fragmented-slot.mp4"):
            with self.subTest(file=name):
                got = dump(self.data(name))
                self.assertTrue(got["fetched"])
                self.assertEqual(got["tags"], FFMPEG_TAGS)
                self.assertEqual(got["artwork"], [])

    def test_every_tag_atomicparsley_and_mutagen_wrote(self):
        for name, expected in (("many-tags-ap.m4a", ATOMICPARSLEY),
                               ("many-tags-mutagen.m4a", MUTAGEN)):
            with self.subTest(file=name):
                got = dump(self.data(name))
                self.assertEqual(got["tags"], expected)
                self.assertEqual(got["artwork"], [{"type": PNG,
                                                   "hex": self.read("cover.png").hex()}])

    def test_freeform_items_mutagen_wrote(self):
        items = dump(self.data("freeform.m4a"))["items"]
        self.assertEqual([(i["code"], i.get("mean"), i.get("name")) for i in items], [
            ("\u00a9nam", None, None),
            ("----", "com.example", "custom"),
            ("----", "com.apple.iTunes", "iTunSMPB"),
            ("----", "com.apple.iTunes", "iTunNORM"),
        ])
        self.assertEqual(bytes.fromhex(items[1]["data"][0]["hex"]), b"custom value")
        self.assertEqual([d["typeCode"] for i in items for d in i["data"]], [1, 1, 1, 1])

    def test_mutagen_written_now(self):
        path = self.copy("no-metadata.mp4")
        mutagen_write(path)
        got = dump(path)["tags"]
        self.assertEqual(got, {member: shown for member, _, _, _, shown in ALL_TAGS})

    def test_mutagen_wide_integers(self):
        # mutagen widens cnID to 8 bytes past the signed 32-bit range.
        path = self.copy("no-metadata.mp4")
        require_mutagen()
        from mutagen.mp4 import MP4
        f = MP4(path)
        f.add_tags()
        f.tags["cnID"] = [3000000000]
        f.tags["atID"] = [6769556940]  # does not fit the 32-bit member
        f.tags["plID"] = [2**40 + 5]
        f.save()
        got = dump(path)
        self.assertEqual(got["tags"], {"contentID": 3000000000, "playlistID": 2**40 + 5})
        values = {i["code"]: i["data"][0]["hex"] for i in got["items"]}
        self.assertEqual(values["cnID"], "00000000b2d05e00")
        self.assertEqual(values["atID"], (6769556940).to_bytes(8, "big").hex())

    def test_atomicparsley_written_now(self):
        path = self.copy("moov-last.mp4")
        out = self.tmp + "/ap.mp4"
        require("AtomicParsley")
        subprocess.run(["AtomicParsley", path, "--output", out, "--title", "AP \u2603 Title",
                        "--artist", "", "--tracknum", "7/8", "--stik", "Movie", "--artwork",
                        self.data("cover.jpg")], check=True, capture_output=True)
        got = dump(out)
        expected = dict(FFMPEG_TAGS, name="AP \u2603 Title", track=[7, 8], mediaType=9)
        del expected["artist"]
        self.assertEqual(got["tags"], expected)
        self.assertEqual(got["artwork"], [{"type": 3, "hex": self.read("cover.jpg").hex()}])


if __name__ == "__main__":
    unittest.main()
