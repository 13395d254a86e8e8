"""End-to-end tests of set --xmp and --remove xmp on files whose packet is a top-level
uuid box: exiftool reads the new packet (and only it) after the save, the media as it
was; a dry run names the boxes; the state a crash between the commit and the freeing
of the old box leaves reads the new packet; bad packet files are refused."""

import json
import os
import struct
import subprocess
import unittest

from cli_test import ToolTest, run, sha

FIXTURES = ["xmp/top-level-front.mp4", "xmp/top-level-end.mp4"]
PACKET = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
          '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
          'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
          '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
          '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">New XMP Title</rdf:li></rdf:Alt>'
          '</dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')


def xmp_titles(path):
    """Every XMP title exiftool finds (-a: duplicates too)."""
    out = subprocess.run(["exiftool", "-G1", "-a", "-j", "-XMP:all", path], capture_output=True,
                         text=True, check=True).stdout
    (info,) = json.loads(out)
    title = info.get("XMP-dc:Title")
    return [] if title is None else title if isinstance(title, list) else [title]


def packets(path):
    return subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=pts,size",
                           "-show_data_hash", "md5", "-show_packets", "-of", "csv", path],
                          capture_output=True, text=True, check=True).stdout


def top_level(path):
    """(offset, type) of each top-level box."""
    with open(path, "rb") as f:
        data = f.read()
    out, at = [], 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        out.append((at, kind.decode("latin-1")))
        at += size if size else len(data) - at
    return out


class XmpTest(ToolTest):
    def packet_file(self, data):
        return self.write("packet.xmp", data)

    def test_set_and_remove_a_top_level_packet(self):
        packet = self.packet_file(PACKET.encode())
        for name in FIXTURES:
            for remove in (False, True):
                with self.subTest(name=name, remove=remove):
                    path = self.fixture(name, "file.mp4")
                    self.assertEqual(xmp_titles(path), ["Old XMP Title"])
                    media = packets(path)
                    uuid_at = [at for at, kind in top_level(path) if kind == "uuid"]
                    args = ["--remove", "xmp"] if remove else ["--xmp", packet]
                    done = run("set", *args, path)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(xmp_titles(path), [] if remove else ["New XMP Title"])
                    self.assertEqual(self.show_json(path)["xmp"], None if remove else PACKET)
                    self.assertEqual(packets(path), media)
                    boxes = dict(top_level(path))
                    self.assertEqual([boxes.get(at) for at in uuid_at], ["free"])

    def test_dry_run_names_the_boxes_and_writes_nothing(self):
        packet = self.packet_file(PACKET.encode())
        path = self.fixture("xmp/top-level-end.mp4", "file.mp4")
        (uuid_at,) = [at for at, kind in top_level(path) if kind == "uuid"]
        before = sha(path)
        for args, says in [(["--xmp", packet], "moov/udta/XMP_ added,"),
                           (["--remove", "xmp"], "moov/udta/XMP_ added empty,")]:
            with self.subTest(args=args):
                done = run("set", "--dry-run", *args, path)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("xmp boxes: " + says + " top-level uuid at byte %d made free"
                              % uuid_at, done.stdout)
                self.assertEqual(sha(path), before)

    def test_a_crash_before_the_old_box_is_free_reads_the_new_packet(self):
        # The new moov in place, the top-level box still typed uuid: ours reads the
        # packet of the new moov, and so does exiftool after a set.
        packet = self.packet_file(PACKET.encode())
        for remove in (False, True):
            with self.subTest(remove=remove):
                path = self.fixture("xmp/top-level-end.mp4", "file.mp4")
                (uuid_at,) = [at for at, kind in top_level(path) if kind == "uuid"]
                args = ["--remove", "xmp"] if remove else ["--xmp", packet]
                self.assertEqual(run("set", *args, path).returncode, 0)
                with open(path, "r+b") as f:
                    f.seek(uuid_at + 4)
                    self.assertEqual(f.read(4), b"free")
                    f.seek(uuid_at + 4)
                    f.write(b"uuid")
                self.assertEqual(self.show_json(path)["xmp"], None if remove else PACKET)
                if not remove:
                    out = subprocess.run(["exiftool", "-G1", "-j", "-XMP:all", path],
                                         capture_output=True, text=True, check=True).stdout
                    self.assertEqual(json.loads(out)[0].get("XMP-dc:Title"), "New XMP Title")

    def test_bad_packet_files_are_refused(self):
        path = self.fixture("xmp/top-level-front.mp4", "file.mp4")
        before = sha(path)
        good = self.packet_file(PACKET.encode())
        cases = [
            (["--xmp", self.write("empty.xmp", b"")], "is empty"),
            (["--xmp", self.write("latin1.xmp", b"<x>caf\xe9</x>")], "UTF-8"),
            (["--xmp", self.write("nul.xmp", b"<x>\0</x>")], "NUL"),
            (["--xmp", os.path.join(self.dir, "missing.xmp")], "--xmp"),
            (["--xmp", good, "--remove", "xmp"], "conflicts"),
        ]
        for args, says in cases:
            with self.subTest(args=args):
                done = run("set", *args, path)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(says, done.stderr)
                self.assertEqual(sha(path), before)


if __name__ == "__main__":
    unittest.main()
