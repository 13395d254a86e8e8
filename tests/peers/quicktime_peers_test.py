"""QuickTime metadata keys against exiftool (-G1) and ffprobe: what ffmpeg wrote reads the
same here, and what we write (text, integers, a float, a new key, a track's key, a
removal) reads back there, the media unchanged."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from peerlib import DATA, ffprobe, frames, require

import quorvane

# Our key, exiftool's name for it (group Keys).
TEXT_KEYS = [
    ("com.apple.quicktime.make", "Make"),
    ("com.apple.quicktime.model", "Model"),
    ("com.apple.quicktime.title", "Title"),
    ("com.apple.quicktime.artist", "Artist"),
    ("com.apple.quicktime.description", "Description"),
    ("com.apple.quicktime.keywords", "Keywords"),
]


def exiftool_groups(path):
    require("exiftool")
    run = subprocess.run(["exiftool", "-G1", "-j", "-n", path], capture_output=True)
    if run.returncode != 0:
        raise AssertionError("exiftool failed on %s" % path)
    (info,) = json.loads(run.stdout.decode("utf-8", errors="replace"))
    return info


class QuickTimePeers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_ffmpegs_keys_read_as_the_peers_read_them(self):
        for name in ["quicktime-keys.mov", "quicktime-keys.mp4"]:
            with self.subTest(name=name):
                path = os.path.join(DATA, name)
                with quorvane.TagFile(path) as f:
                    ours = f.quicktime()
                self.assertEqual(len(ours), 10 if name.endswith(".mp4") else 9)
                probed = ffprobe(path)
                self.assertEqual(ours, {k: probed.get(k) for k in ours})
                exif = exiftool_groups(path)
                for key, tag in TEXT_KEYS:
                    if tag == "Title" and "title" in ours:
                        continue  # exiftool gives the key "title" that name too
                    self.assertEqual(str(exif.get("Keys:" + tag)), ours[key], tag)
                self.assertEqual(str(exif["Keys:Software"]), ours["com.apple.quicktime.software"])
                # ISO 6709: latitude and longitude signed, altitude in metres
                self.assertAlmostEqual(exif["Composite:GPSLatitude"], 48.8584)
                self.assertAlmostEqual(exif["Composite:GPSLongitude"], 2.2945)

    def test_what_we_write_reads_back_in_the_peers(self):
        path = os.path.join(self.dir, "keys.mov")
        shutil.copyfile(os.path.join(DATA, "quicktime-keys.mov"), path)
        media = frames(path)
        with quorvane.TagFile(path, edit=True) as f:
            f.set_quicktime("com.apple.quicktime.make", "Canon")
            f.set_quicktime("com.apple.quicktime.album", "New Album")
            f.set_quicktime("com.example.count", -300)
            f.set_quicktime("com.example.big", 2**40)
            f.set_quicktime("com.apple.quicktime.rating.user", 0.75)
            f.set_quicktime("com.apple.quicktime.title", "Track Title", track=1)
            f.remove_quicktime("com.apple.quicktime.keywords")
            f.save()
        exif = exiftool_groups(path)
        self.assertEqual(exif["Keys:Make"], "Canon")
        self.assertEqual(exif["Keys:Model"], "iPhone 15 Pro")
        self.assertEqual(exif["Keys:Album"], "New Album")
        self.assertEqual(exif["Keys:ExampleCount"], -300)
        self.assertEqual(exif["Keys:ExampleBig"], 2**40)
        self.assertEqual(exif["Keys:UserRating"], 0.75)
        self.assertEqual(exif["Track1:Title"], "Track Title")
        self.assertEqual(exif["Keys:Title"], "Eiffel Tower")
        self.assertNotIn("Keys:Keywords", exif)
        probed = ffprobe(path)
        self.assertEqual(probed["com.apple.quicktime.make"], "Canon")
        self.assertEqual(probed["com.apple.quicktime.album"], "New Album")
        self.assertEqual(probed["com.example.count"], "-300")
        self.assertEqual(float(probed["com.apple.quicktime.rating.user"]), 0.75)
        self.assertNotIn("com.apple.quicktime.keywords", probed)
        self.assertEqual(frames(path), media)


class XmpPeers(unittest.TestCase):
    def test_exiftool_reads_the_packet_we_write(self):
        packet = (
            '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
            '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
            'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
            '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">XMP Title</rdf:li></rdf:Alt>'
            '</dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "xmp.mp4")
            shutil.copyfile(os.path.join(DATA, "quicktime-keys.mp4"), path)
            media = frames(path)
            with quorvane.TagFile(path, edit=True) as f:
                f.set_xmp(packet)
                f.save()
            self.assertEqual(exiftool_groups(path).get("XMP-dc:Title"), "XMP Title")
            with quorvane.TagFile(path) as f:
                self.assertEqual(f.xmp, packet.encode())
            self.assertEqual(frames(path), media)


if __name__ == "__main__":
    unittest.main()
