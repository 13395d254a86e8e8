"""End-to-end tests of QuickTime user data (text boxes and 3GPP assets): shown as
exiftool and ffprobe read them, changed through set --from-json with every peer then
reading the new values and the media as it was, dry runs, refusals."""

import json
import os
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


if __name__ == "__main__":
    unittest.main()
