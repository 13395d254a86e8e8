"""We write through the public API (mp4edit); mutagen, AtomicParsley, exiftool
and ffprobe must read exactly what we wrote, and nothing else may change."""
import os
import shutil
import unittest

from mutagen.mp4 import MP4Cover

from peerlib import (ALL_TAGS, Layout, PeerCase, atomicparsley, dump, edit, exiftool, ffprobe,
                     frames, mutagen_tags, mutagen_write, set_ops)

# Layouts mutagen can parse and write, so it can make a reference copy.
LAYOUTS = ["audio.m4a", "video.m4v", "faststart.mp4", "moov-last.mp4", "no-metadata.mp4",
           "quicktime.mov", "co64.mp4", "largesize.mp4", "largesize-moov.mp4", "size0.mp4",
           "free-slot.mp4", "many-tags-ap.m4a", "many-tags-mutagen.m4a", "freeform.m4a"]

# AtomicParsley refuses QuickTime movies and stops at a 64-bit moov header.
ATOMICPARSLEY_CANNOT_READ = {"quicktime.mov", "largesize-moov.mp4"}

CHANGED = {key.encode("latin-1") for _, _, key, _, _ in ALL_TAGS}


def tag_keys(reference, untagged):
    """Keys a peer shows for the tags: new or different in the tagged file."""
    return sorted(k for k, v in reference.items() if untagged.get(k) != v)


class EveryTagReadByPeers(PeerCase):
    """Every member set at once on each layout."""

    def test_every_layout(self):
        for name in LAYOUTS:
            with self.subTest(file=name):
                self.check_layout(name)

    def check_layout(self, name):
        ours = self.copy(name)
        before = Layout(ours)
        media = frames(ours)
        ops = set_ops() + ["remove", "genreType", "add-art", "png", self.data("cover.png")]
        self.assertEqual(edit(ours, *ops), 0)

        # mutagen: each value exactly.
        got = mutagen_tags(ours)
        for member, _, key, value, _ in ALL_TAGS:
            self.assertEqual(got.get(key), value, member)
        covers = got.get("covr", [])
        self.assertEqual(bytes(covers[-1]), self.read("cover.png"))
        self.assertEqual(covers[-1].imageformat, MP4Cover.FORMAT_PNG)

        # AtomicParsley, exiftool, ffprobe: what they show for the tags equals
        # what they show for the same values written by mutagen.
        reference = self.copy("no-metadata.mp4", "reference.mp4")
        untagged = self.copy("no-metadata.mp4", "untagged.mp4")
        mutagen_write(reference, covers=[MP4Cover(self.read("cover.png"), MP4Cover.FORMAT_PNG)])
        peers = [exiftool, ffprobe]
        if name not in ATOMICPARSLEY_CANNOT_READ:
            peers.append(atomicparsley)
        for peer in peers:
            ref, plain, mine = peer(reference), peer(untagged), peer(ours)
            for key in tag_keys(ref, plain):
                if key == "covr" or key == "CoverArt":
                    continue  # ours may hold the file's earlier covers too
                self.assertEqual(mine.get(key), ref[key], "%s: %s" % (peer.__name__, key))

        # Nothing else moved; the media still decodes to the same frames.
        self.assertUntouched(before, ours, CHANGED | {b"covr", b"gnre"},
                             new_meta=before.hdlr is None)
        self.assertEqual(frames(ours), media)
        os.remove(reference)
        os.remove(untagged)


class Changes(PeerCase):
    def test_remove_tags_peers_no_longer_see_them(self):
        path = self.copy("many-tags-mutagen.m4a")
        before = Layout(path)
        ops = []
        for member in ("artist", "tempo", "track", "playlistID", "longDescription"):
            ops += ["remove", member]
        self.assertEqual(edit(path, *ops), 0)
        got = mutagen_tags(path)
        for key in ("\xa9ART", "tmpo", "trkn", "plID", "ldes"):
            self.assertNotIn(key, got)
        self.assertEqual(got["\xa9nam"], ["Title \u00fc"])
        self.assertEqual(got["cmID"], [555])
        ap = atomicparsley(path)
        self.assertNotIn("\xa9ART", ap)
        self.assertEqual(ap["\xa9alb"], "Album")
        self.assertNotIn("artist", ffprobe(path))
        self.assertUntouched(before, path, {b"\xa9ART", b"tmpo", b"trkn", b"plID", b"ldes"})

    def test_one_change_keeps_every_other_item_byte_for_byte(self):
        for name in ("many-tags-ap.m4a", "freeform.m4a", "covr-name.m4a", "locale.m4a",
                     "utf16.m4a", "movi-two.m4v", "quicktime.mov", "udta-terminator.mov"):
            with self.subTest(file=name):
                path = self.copy(name)
                before = Layout(path)
                self.assertEqual(edit(path, "set", "album=Only Album"), 0)
                self.assertEqual(ffprobe(path).get("album"), "Only Album")
                self.assertUntouched(before, path, {b"\xa9alb"})

    # A stale second moov must not become the one readers take once the first
    # is freed.
    def test_second_moov_does_not_hide_the_commit(self):
        path = self.copy("two-moov.mp4")
        media = frames(path)
        self.assertEqual(edit(path, "set", "name=After Two Moov"), 0)
        self.assertEqual(ffprobe(path)["title"], "After Two Moov")
        self.assertEqual(mutagen_tags(path)["\xa9nam"], ["After Two Moov"])
        self.assertEqual(dump(path)["tags"]["name"], "After Two Moov")
        self.assertEqual(frames(path), media)

    def test_plain_quicktime_meta_keeps_its_form(self):
        # mutagen and exiftool misread a meta without version/flags; ffprobe reads it.
        path = self.copy("quicktime-plain-meta.mov")
        before = Layout(path)
        self.assertEqual(edit(path, "set", "name=New Plain Title", "set", "album=Plain Album"), 0)
        tags = ffprobe(path)
        self.assertEqual((tags["title"], tags["album"], tags["artist"]),
                         ("New Plain Title", "Plain Album", "Plain Meta Artist"))
        after = self.assertUntouched(before, path, {b"\xa9nam", b"\xa9alb"})
        meta = after.moov.find(b"udta").find(b"meta")
        self.assertEqual(after.data[meta.start + 12:meta.start + 16], b"hdlr")

    def test_artwork_types_as_peers_see_them(self):
        path = self.copy("audio.m4a")
        ops = []
        for kind in ("png", "jpeg", "bmp", "gif"):
            ops += ["add-art", kind, self.data("cover." + {"jpeg": "jpg"}.get(kind, kind))]
        self.assertEqual(edit(path, *ops), 0)
        covers = mutagen_tags(path)["covr"]
        self.assertEqual([bytes(c) for c in covers],
                         [self.read("cover." + e) for e in ("png", "jpg", "bmp", "gif")])
        self.assertEqual([c.imageformat for c in covers[:2]],
                         [MP4Cover.FORMAT_PNG, MP4Cover.FORMAT_JPEG])
        # The on-disk type codes (mutagen maps BMP and GIF to JPEG).
        items = [i for i in dump(path)["items"] if i["code"] == "covr"]
        self.assertEqual([d["typeCode"] for d in items[0]["data"]], [14, 13, 27, 12])
        self.assertEqual(atomicparsley(path)["covr"], "4 pieces of artwork")

    def test_replace_and_remove_one_cover(self):
        path = self.copy("covers.m4a")
        before = Layout(path)
        self.assertEqual(edit(path, "set-art", "0", "gif", self.data("cover.gif"), "remove-art",
                              "2"), 0)
        covers = mutagen_tags(path)["covr"]
        self.assertEqual([bytes(c) for c in covers], [self.read("cover.gif"),
                                                      self.read("cover.jpg")])
        self.assertUntouched(before, path, {b"covr"})

    def test_genre_type_read_by_peers(self):
        path = self.copy("no-metadata.mp4")
        self.assertEqual(edit(path, "set", "genreType=9"), 0)
        self.assertEqual(mutagen_tags(path)["\xa9gen"], ["Jazz"])
        self.assertEqual(atomicparsley(path)["gnre"], "Jazz")
        self.assertEqual(ffprobe(path)["genre"], "Jazz")

    def test_freeform_add_and_remove(self):
        path = self.copy("freeform.m4a")
        before = Layout(path)
        self.assertEqual(edit(path, "add-freeform", "com.apple.iTunes", "iTunEXTC", "1",
                              "mpaa|R|400|", "remove-freeform", "com.apple.iTunes", "iTunNORM"),
                         0)
        got = mutagen_tags(path)
        self.assertEqual([bytes(v) for v in got["----:com.apple.iTunes:iTunEXTC"]],
                         [b"mpaa|R|400|"])
        self.assertNotIn("----:com.apple.iTunes:iTunNORM", got)
        self.assertEqual([bytes(v) for v in got["----:com.example:custom"]], [b"custom value"])
        self.assertEqual(ffprobe(path).get("iTunEXTC"), "mpaa|R|400|")
        self.assertUntouched(before, path, {b"----:iTunNORM", b"----:iTunEXTC"})
        self.assertEqual([raw for key, raw in Layout(path).items][:3],
                         [raw for key, raw in before.items if key != b"----:iTunNORM"])

    def test_remove_one_of_two_same_named_items(self):
        path = self.copy("extc-two.m4v")
        self.assertEqual(edit(path, "remove-freeform", "com.apple.iTunes", "iTunEXTC", "0"), 0)
        got = mutagen_tags(path)
        self.assertEqual([bytes(v) for v in got["----:com.apple.iTunes:iTunEXTC"]],
                         [b"mpaa|PG-13|300|"])

    def test_add_plain_item(self):
        path = self.copy("audio.m4a")
        self.assertEqual(edit(path, "add-item", "\u00a9wrk", "1", "Wrote Work"), 0)
        self.assertEqual(mutagen_tags(path)["\xa9wrk"], ["Wrote Work"])


class Refusals(PeerCase):
    def unchanged(self, path, original):
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.read(original))

    def test_read_only_handle_writes_nothing(self):
        path = self.copy("audio.m4a")
        self.assertEqual(edit(path, "set", "name=Nope", flags=["--read-only"]), 2)
        self.unchanged(path, "audio.m4a")

    def test_close_without_change_leaves_bytes_and_mtime(self):
        path = self.copy("audio.m4a")
        os.utime(path, (1_000_000_000, 1_000_000_000))
        self.assertEqual(edit(path, "set", "name=FFmpeg Title", "set", "track=1/9"), 0)
        self.unchanged(path, "audio.m4a")
        self.assertEqual(os.stat(path).st_mtime, 1_000_000_000)

    def test_fragmented_file_that_must_grow_is_refused_untouched(self):
        path = self.copy("fragmented.mp4")
        self.assertEqual(edit(path, "set", "longDescription=" + "x" * 5000), 3)
        self.unchanged(path, "fragmented.mp4")

    def test_fragmented_file_takes_a_slot(self):
        path = self.copy("fragmented-slot.mp4")
        data = self.read("fragmented-slot.mp4")
        before = Layout(path)
        media = frames(path)
        self.assertEqual(edit(path, "set", "name=Fragment Title"), 0)
        self.assertEqual(ffprobe(path)["title"], "Fragment Title")
        self.assertEqual(frames(path), media)
        self.assertUntouched(before, path, {b"\xa9nam"})
        with open(path, "rb") as f:
            after = f.read()
        first_moof = data.index(b"moof") - 4
        self.assertEqual(len(after), len(data))
        self.assertEqual(after[first_moof:], data[first_moof:], "fragments moved")


class Optimize(PeerCase):
    def test_moov_last_becomes_moov_first_with_same_tags_and_media(self):
        for name in ("moov-last.mp4", "co64.mp4", "quicktime.mov"):
            with self.subTest(file=name):
                path = self.copy(name)
                media = frames(path)
                tags = mutagen_tags(path)
                self.assertEqual(edit(path, "optimize"), 0)
                top = [b.type for b in Layout(path).top]
                self.assertLess(top.index(b"moov"), top.index(b"mdat"))
                self.assertEqual(frames(path), media)
                self.assertEqual(mutagen_tags(path), tags)

    def test_a_save_growing_by_60_kib_after_it_stays_in_front(self):
        path = self.copy("moov-last.mp4")
        media = frames(path)
        self.assertEqual(edit(path, "optimize"), 0)
        size = os.path.getsize(path)
        self.assertEqual(edit(path, "set", "lyrics=" + "l" * 60000), 0)
        self.assertEqual(os.path.getsize(path), size)  # into the padding, nothing appended
        top = [b.type for b in Layout(path).top]
        self.assertLess(top.index(b"moov"), top.index(b"mdat"))
        self.assertEqual(frames(path), media)
        self.assertEqual(mutagen_tags(path)["\xa9lyr"], ["l" * 60000])

    def test_fragmented_keeps_its_frames_and_tags(self):
        path = self.copy("fragmented.mp4")
        media = frames(path)
        tags = mutagen_tags(path)
        self.assertEqual(edit(path, "optimize"), 0)
        self.assertEqual(frames(path), media)
        self.assertEqual(mutagen_tags(path), tags)


if __name__ == "__main__":
    unittest.main()
