"""End-to-end tests of QuickTime user data (text boxes and 3GPP assets): shown as
exiftool and ffprobe read them, changed through set --from-json with every peer then
reading the new values and the media as it was, dry runs, refusals."""

import json
import os
import struct
import subprocess
import unittest

from cli_test import ToolTest, run, sha


def exiftool(path):
    out = subprocess.run(["exiftool", "-G1", "-j", path], capture_output=True, text=True,
                         check=True).stdout
    return json.loads(out)[0]


def ffprobe_tags(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)["format"].get("tags", {})


def packets(path):
    return subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=pts,size",
                           "-show_data_hash", "md5", "-show_packets", "-of", "csv", path],
                          capture_output=True, text=True, check=True).stdout


def first_texts(boxes):
    """{code: first text} of a "userData" boxes object."""
    return {code: entries[0].get("text") for code, entries in boxes.items() if entries}


class UserDataTest(ToolTest):
    def test_show_reads_what_exiftool_and_ffprobe_read(self):
        mov = self.fixture("user-data/classic.mov", "classic.mov")
        movie = self.show_json(mov)["userData"]["movie"]
        peer = exiftool(mov)
        texts = first_texts(movie)
        for code, key in [("©nam", "UserData:Title"), ("©ART", "UserData:Artist"),
                          ("©alb", "UserData:Album"), ("©cmt", "UserData:Comment"),
                          ("©cpy", "UserData:Copyright"), ("©mak", "UserData:Make"),
                          ("©mod", "UserData:Model"), ("©gen", "UserData:Genre")]:
            self.assertEqual(texts[code], peer[key], code)
        self.assertEqual(texts["©xyz"], ffprobe_tags(mov)["location"])

        gp = self.fixture("user-data/crafted.3gp", "crafted.3gp")
        movie = self.show_json(gp)["userData"]["movie"]
        peer = exiftool(gp)
        texts = first_texts(movie)
        for code, key in [("perf", "UserData:Performer"), ("auth", "UserData:Author"),
                          ("gnre", "UserData:Genre"), ("dscp", "UserData:Description"),
                          ("cprt", "UserData:Copyright"), ("©nam", "UserData:Title")]:
            self.assertEqual(texts[code], peer[key], code)
        self.assertEqual(movie["titl"][1], {"language": "fra", "text": peer["UserData:Title-fra"]})
        self.assertEqual(movie["©cmt"][1]["text"], peer["UserData:Comment-fra"])
        self.assertEqual(movie["yrrc"][0]["year"], peer["UserData:Year"])
        self.assertEqual(", ".join(movie["kywd"][0]["keywords"]), peer["UserData:Keywords"])
        place = movie["loci"][0]
        self.assertIn("Lat=%.5f" % place["latitude"], peer["UserData:LocationInformation"])
        self.assertIn("Lon=%.5f" % place["longitude"], peer["UserData:LocationInformation"])
        self.assertEqual(self.show_json(gp)["userData"]["tracks"][0]["track"], 1)

    def test_set_from_json_writes_what_every_peer_reads(self):
        path = self.fixture("user-data/crafted.3gp", "crafted.3gp")
        media = packets(path)
        record = self.show_json(path)
        movie = record["userData"]["movie"]
        movie["©nam"] = [{"language": "eng", "text": "Neuer Titel \u00fc"}]
        movie["titl"][1]["text"] = "Nouveau titre"
        movie["perf"] = []
        movie["loci"][0]["latitude"] = -33.5
        record["userData"]["tracks"][0]["boxes"]["©nam"] = [{"language": "und", "text": "Piste"}]
        manifest = self.write("changes.json", json.dumps(record))
        result = run("set", "--from-json", manifest, path)
        self.assertEqual(result.returncode, 0, result.stderr)

        peer = exiftool(path)
        self.assertEqual(peer["UserData:Title"], "Neuer Titel \u00fc")
        self.assertEqual(peer["UserData:Title-fra"], "Nouveau titre")
        self.assertNotIn("UserData:Performer", peer)
        self.assertIn("Lat=-33.50000", peer["UserData:LocationInformation"])
        self.assertEqual(ffprobe_tags(path)["title"], "Neuer Titel \u00fc")
        self.assertEqual(packets(path), media)
        after = self.show_json(path)["userData"]
        self.assertEqual(after["tracks"][0]["boxes"]["©nam"], [{"language": "und", "text": "Piste"}])
        # Read back as written, the same object changes nothing.
        before = sha(path)
        manifest = self.write("again.json", json.dumps(self.show_json(path)))
        self.assertEqual(run("set", "--from-json", manifest, path).returncode, 0)
        self.assertEqual(sha(path), before)

    def test_dry_run_says_which_boxes_change(self):
        path = self.fixture("user-data/classic.mov", "classic.mov")
        before = sha(path)
        change = {"userData": {"movie": {"©mak": [{"language": "und", "text": "Nikon"}],
                                         "©key": []}}}
        result = run("set", "--dry-run", "--from-json", self.write("c.json", json.dumps(change)),
                     path)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [l.split() for l in result.stdout.splitlines()[1:]]
        self.assertEqual(lines, [["user", "data", "©mak", "Canon", "->", "Nikon"],
                                 ["user", "data", "©key", "one,two", "->", "(none)"]])
        self.assertEqual(sha(path), before)

    def test_refusals_name_the_box_and_leave_the_file(self):
        path = self.fixture("user-data/classic.mov", "classic.mov")
        before = sha(path)
        for change, words in [
            ({"movie": {"©nam": [{"language": "EN", "text": "x"}]}}, "three lower-case letters"),
            ({"movie": {"abcd": []}}, "neither a QuickTime text box"),
            ({"movie": {"loci": [{"latitude": 95}]}}, "latitude"),
            ({"movie": {"©nam": "x"}}, "takes an array"),
            ({"tracks": [{"track": 9, "boxes": {"©nam": [{"text": "x"}]}}]}, "track 9"),
            ({"films": {}}, "not \"films\""),
        ]:
            result = run("set", "--from-json",
                         self.write("bad.json", json.dumps({"userData": change})), path)
            self.assertNotEqual(result.returncode, 0, change)
            self.assertIn(words, result.stderr, change)
            self.assertEqual(sha(path), before)


class FieldsOfSeveralFamiliesTest(ToolTest):
    def test_set_updates_every_family_the_file_holds(self):
        for name, families in [("user-data/families.mov", ["ItemList", "UserData"]),
                               ("quicktime-keys.mov", ["ItemList", "Keys"])]:
            path = self.fixture(name, os.path.basename(name))
            media = packets(path)
            dry = run("set", "--dry-run", "--name", "One Title", path)
            self.assertEqual(dry.returncode, 0, dry.stderr)
            changed = [l.split()[:3] for l in dry.stdout.splitlines()[1:]]
            expected = [["name"]] + ([["user", "data", "©nam"], ["user", "data", "titl"]]
                                     if "UserData" in families
                                     else [["com.apple.quicktime.title"]])
            self.assertEqual([c[:len(e)] for c, e in zip(changed, expected)], expected, name)
            self.assertEqual(len(changed), len(expected), dry.stdout)

            result = run("set", "--name", "One Title", path)
            self.assertEqual(result.returncode, 0, result.stderr)
            peer = exiftool(path)
            for family in families:
                self.assertEqual(peer[family + ":Title"], "One Title", (name, family))
            self.assertEqual(ffprobe_tags(path)["title"], "One Title")
            self.assertEqual(packets(path), media)
            self.assertEqual(self.show_json(path)["fields"]["title"],
                             {"value": "One Title", "family": "itemList"})

    def test_show_lists_each_field_once_with_its_family(self):
        path = self.fixture("user-data/families.mov", "families.mov")
        result = run("show", "--no-properties", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = {}
        for line in result.stdout.splitlines()[1:]:
            label, _, value = line.strip().partition("  ")
            rows.setdefault(label, []).append(value.strip())
        self.assertEqual(rows["name"], ["Item Title"])
        self.assertEqual(rows["make"], ["Canon  (user data)"])
        self.assertNotIn("user data ©nam", rows)
        self.assertNotIn("title", rows, "the item list's name stands for it")
        self.assertEqual(rows["track 1 ©nam"], ["Sound (eng)"])


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def top_boxes(data, start=0, end=None):
    """(offset, kind, size) of each box in data[start:end]."""
    end = len(data) if end is None else end
    out = []
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        out.append((start, kind, size))
        start += size
    return out


def xmp_packet(title):
    return ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
            '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
            'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
            '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">%s</rdf:li></rdf:Alt>'
            '</dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>' % title)


class SecondUdtaTest(ToolTest):
    def two_udta_file(self, second):
        """The sample with its moov rebuilt behind the media: a first udta that holds only a
        ©enc text box (as a tool writes it), then `second`; the old moov typed free, so
        that no chunk offset moves."""
        path = self.sample("two-udta.m4v")
        with open(path, "rb") as f:
            data = bytearray(f.read())
        (at, _, size), = [b for b in top_boxes(data) if b[1] == b"moov"]
        kids = b"".join(bytes(data[o:o + n]) for o, k, n in top_boxes(data, at + 8, at + size)
                        if k != b"udta")
        first = box(b"udta", box("\xa9enc".encode("latin-1"), b"\x00\x04\x15\xc7tool"))
        data[at + 4:at + 8] = b"free"
        with open(path, "wb") as f:
            f.write(bytes(data) + box(b"moov", kids + first + second))
        return path

    def test_set_writes_the_item_list_and_packet_of_a_second_udta_where_they_lie(self):
        hdlr = box(b"hdlr", b"\0" * 8 + b"mdirappl" + b"\0" * 9)
        ilst = box(b"ilst", box("\xa9nam".encode("latin-1"),
                                box(b"data", struct.pack(">II", 1, 0) + b"Old Title")))
        second = box(b"udta", box(b"meta", b"\0" * 4 + hdlr + ilst) +
                     box(b"XMP_", xmp_packet("Old XMP Title").encode()))
        path = self.two_udta_file(second)
        self.assertEqual(ffprobe_tags(path).get("title"), "Old Title")
        record = self.show_json(path)
        self.assertEqual(record["name"], "Old Title")
        self.assertEqual(record["xmp"], xmp_packet("Old XMP Title"))
        media = packets(path)
        packet = self.write("new.xmp", xmp_packet("New XMP Title").encode())
        result = run("set", "--name", "New Title", "--xmp", packet, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(ffprobe_tags(path)["title"], "New Title")
        info = subprocess.run(["exiftool", "-G1", "-a", "-j", path], capture_output=True,
                              text=True, check=True).stdout
        (peer,) = json.loads(info)
        self.assertEqual(peer.get("XMP-dc:Title"), "New XMP Title")
        self.assertEqual(peer.get("ItemList:Title"), "New Title")
        self.assertEqual(packets(path), media)
        record = self.show_json(path)
        self.assertEqual(record["name"], "New Title")
        self.assertEqual(record["xmp"], xmp_packet("New XMP Title"))
        # The item list and the packet stay in the second udta; the first gains no meta
        # (the user data title the tool also writes goes beside its ©enc).
        with open(path, "rb") as f:
            data = f.read()
        (at, _, size), = [b for b in top_boxes(data) if b[1] == b"moov"]
        udtas = [(o, n) for o, k, n in top_boxes(data, at + 8, at + size) if k == b"udta"]
        self.assertEqual(len(udtas), 2)
        kinds = [[k for _, k, _ in top_boxes(data, o + 8, o + n)] for o, n in udtas]
        self.assertEqual(kinds[0], ["\xa9enc".encode("latin-1"), "\xa9nam".encode("latin-1")])
        self.assertEqual(kinds[1], [b"meta", b"XMP_"])

if __name__ == "__main__":
    unittest.main()
