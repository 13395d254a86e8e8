"""End-to-end tests of QuickTime keys and XMP read back through set --from-json: what
show --json prints changes no byte, an edited value changes only its key (as exiftool
reads it), null removes, and hostile JSON is refused with the file left as it was; and of
the options of the fields of several families without an item (--make, --model,
--location), beside exiftool."""

import copy
import json
import re
import subprocess
import unittest

from cli_test import ToolTest, run, sha
from user_data_cli_test import exiftool


def packets(path):
    """The media's packets (position, size, data hash), the key's cover that ffprobe
    shows as a picture stream left out: it lies in the moov, which moves."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_packets",
                          "-show_data_hash", "md5", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    probe = json.loads(out)
    pictures = {s["index"] for s in probe["streams"]
                if s.get("disposition", {}).get("attached_pic")}
    return [(p["stream_index"], p.get("pos"), p["size"], p["data_hash"])
            for p in probe["packets"] if p["stream_index"] not in pictures]

def data_types(path):
    """{exiftool's tag name: (type code, language)} of each key's data atoms, from its
    verbose listing."""
    out = subprocess.run(["exiftool", "-v2", path], capture_output=True, text=True,
                         check=True).stdout.splitlines()
    found = {}
    for line, detail in zip(out, out[1:]):
        match = re.search(r"Type='data', Flags=0x([0-9a-f]+) .*Lang=0x([0-9a-f]+)", detail)
        if match and " = " in line:
            name = line.strip(" |").split(" = ")[0]
            found[name] = (int(match.group(1), 16), match.group(2))
    return found


# Every kind of value the keys hold: texts (UTF-8, UTF-16, in two locales), integers of
# each width, both floats, JPEG, PNG, stored data; track 2's own keys; an XMP packet.
TYPES = "quicktime-types.mov"
TITLE = "com.apple.quicktime.title"
MAKE = "com.apple.quicktime.make"


class QuickTimeJSONTest(ToolTest):
    def set_json(self, path, record):
        return run("set", "--from-json", self.write("change.json", json.dumps(record)), path)

    def test_show_json_read_back_changes_no_byte(self):
        types = self.fixture(TYPES)
        # The same packet in bytes that are not UTF-8: shown as base64, and kept.
        latin = self.fixture(TYPES, "latin.mov")
        with open(latin, "r+b") as f:
            data = f.read()
            f.seek(data.index(b"XMP Title"))
            f.write(b"XMP T\xeftle")
        paths = [types, latin, self.fixture("quicktime-keys.mov"),
                 self.fixture("quicktime-keys.mp4"), self.fixture("user-data/families.mov")]
        self.assert_json_read_back_changes_nothing(paths)

        record = self.show_json(latin)
        self.assertIn("base64", record["xmp"])
        keys = self.show_json(types)["quickTime"]
        peer = exiftool(types)
        self.assertEqual(keys["com.apple.quicktime.model"], peer["Keys:Model"])
        self.assertEqual(keys[TITLE], [peer["Keys:Title"], peer["Keys:Title-err"]])
        for key, value in [("com.example.signed8", -5), ("com.example.signed64", -5000000000),
                           ("com.example.unsigned64", 2**63 + 5), ("com.example.float32", 1.5),
                           ("com.example.float64", 0.1)]:
            self.assertEqual(keys[key], value, key)

    def test_an_edited_value_changes_only_its_key(self):
        path = self.fixture(TYPES)
        media = packets(path)
        before = self.show_json(path)
        edits = [  # (key, new value, as show prints it after)
            (MAKE, "Canon", "Canon"),
            (TITLE, ["Tower", "Tour"], ["Tower", "Tour"]),
            ("com.example.signed8", 7, 7),  # stays signed: exiftool reads 7, not 7 unsigned
            ("com.example.unsigned16", 65535, 65535),
            ("com.example.float32", 2, 2.0),  # stays a float
            ("com.example.stored", {"type": 0, "hex": "ff"}, {"type": 0, "hex": "ff"}),
            ("com.example.png", None, None),
            ("com.example.new", -1.25, -1.25),
        ]
        record = copy.deepcopy(before)
        expected = copy.deepcopy(before)
        for key, value, shown in edits:
            record["quickTime"][key] = value
            if shown is None:
                del expected["quickTime"][key]
            else:
                expected["quickTime"][key] = shown
        record["quickTimeTracks"]["2"]["com.example.track.rank"] = 9
        expected["quickTimeTracks"]["2"]["com.example.track.rank"] = 9
        record["xmp"] = before["xmp"].replace("XMP Title", "New XMP")
        expected["xmp"] = record["xmp"]
        expected["fields"]["make"]["value"] = expected["make"] = "Canon"
        result = self.set_json(path, record)
        self.assertEqual(result.returncode, 0, result.stderr)

        self.assertEqual(self.show_json(path), expected)
        peer = exiftool(path)
        self.assertEqual((peer["Keys:Make"], peer["Keys:Title-err"], peer["Keys:ExampleSigned8"],
                          peer["XMP-dc:Title"]), ("Canon", "Tour", 7, "New XMP"))
        self.assertNotIn("Keys:ExamplePng", peer)
        # A number keeps its kind, a text its language.
        types, old = data_types(path), data_types(self.fixture(TYPES, "old.mov"))
        self.assertEqual((types["ExampleSigned8"][0], types["ExampleFloat32"][0]), (21, 23))
        self.assertEqual(types["Title-err"], old["Title-err"])
        self.assertEqual(packets(path), media)

    def test_a_changed_field_is_not_undone_by_the_families_read_back(self):
        # show --json, the name edited: the QuickTime title and the text boxes as shown
        # are the old title, and must not be written back over the new one.
        for name, family in [("quicktime-keys.mov", "Keys"), ("user-data/families.mov",
                                                               "UserData")]:
            path = self.fixture(name, name.replace("/", "-"))
            record = self.show_json(path)
            record["name"] = "New Name"
            result = self.set_json(path, record)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(exiftool(path)[family + ":Title"], "New Name", name)

    def test_null_removes(self):
        for change, gone in [
            ({"quickTime": {MAKE: None}}, lambda r: MAKE not in r["quickTime"]),
            ({"quickTime": None}, lambda r: r["quickTime"] is None and r["quickTimeTracks"]),
            ({"quickTimeTracks": {"2": None}}, lambda r: r["quickTimeTracks"] is None),
            ({"quickTimeTracks": None}, lambda r: r["quickTimeTracks"] is None and r["quickTime"]),
            ({"xmp": None}, lambda r: r["xmp"] is None and r["quickTime"]),
        ]:
            path = self.fixture(TYPES)
            result = self.set_json(path, change)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(gone(self.show_json(path)), change)
        self.assertNotIn("XMP-dc:Title", exiftool(path))

    def test_hostile_json_is_refused_and_leaves_the_file(self):
        path = self.fixture(TYPES)
        before = sha(path)
        cover = dict(self.show_json(path)["quickTime"]["com.example.png"], sha256="00" * 32)
        cases = [  # (JSON text, what the message says)
            ('{"quickTime": 5}', '"quickTime" must be an object of key names'),
            ('{"quickTime": {"k": true}}', 'must be text, a number, a cover description'),
            ('{"quickTime": {"k": [[1]]}}', 'must be text, a number'),
            ('{"quickTime": {"k": []}}', 'must be text, a number'),
            ('{"quickTime": {"k": {"type": 16777216, "hex": ""}}}', 'must be text'),
            ('{"quickTime": {"k": {"type": 1, "hex": "zz"}}}', 'must be text'),
            ('{"quickTime": {"a\\u0000b": "x"}}', 'a key name holds no NUL character'),
            ('{"quickTime": {"": "x"}}', 'a key name is never empty'),
            ('{"quickTime": {"k": "a\\u0000b"}}', 'holds a NUL character'),
            ('{"quickTime": {"k": 1e400}}', 'number overflow'),
            ('{"quickTime": {"k": 123456789012345678901234567890}}',
             'line 1, column 21: the whole number 123456789012345678901234567890 does not fit'),
            ('{"quickTime": {"k": ' + "[" * 40 + "1" + "]" * 40 + "}}",
             'nested more than 32 levels deep'),
            (json.dumps({"quickTime": {"com.example.png": cover}}),
             'the key holds none like it'),
            ('{"quickTimeTracks": {"0": {}}}', '"0" is not a track ID'),
            ('{"quickTimeTracks": {"9": {"k": "x"}}}', 'no track with ID 9'),
            ('{"quickTimeTracks": []}', 'must be an object of track IDs'),
            ('{"xmp": 5}', '"xmp" must be the packet\'s text'),
            ('{"xmp": {"base64": "!!"}}', '"xmp" must be'),
            ('{"xmp": "a\\u0000b"}', 'cannot change the XMP packet'),
        ]
        for text, words in cases:
            with self.subTest(text=text[:80]):
                result = run("set", "--from-json", "-", path, stdin=text)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(words, result.stderr)
                self.assertEqual(sha(path), before)


class SharedFieldOptionsTest(ToolTest):
    """--make, --model and --location: the fields of several families without an item."""

    def test_every_family_the_file_holds_takes_the_new_value(self):
        place = "+35.6586+139.7454/"
        # (fixture, the exiftool groups it holds them in, made when it held none)
        for name, groups in [("user-data/families.mov", ["UserData"]),
                             ("quicktime-keys.mov", ["Keys"]),
                             ("user-data/crafted.3gp", ["UserData"]),
                             ("faststart.mp4", ["Keys"])]:
            path = self.fixture(name, name.replace("/", "-"))
            media = packets(path)
            result = run("set", "--make", "Nikon", "--model", "Z 9", "--location", place, path)
            self.assertEqual(result.returncode, 0, result.stderr)
            peer = exiftool(path)
            for group in groups:
                self.assertEqual((peer[group + ":Make"], peer[group + ":Model"]),
                                 ("Nikon", "Z 9"), (name, group))
                self.assertIn("35 deg 39' 30.96\" N", peer[group + ":GPSCoordinates"])
            if name.endswith(".3gp"):
                self.assertIn("Lat=35.65860", peer["UserData:LocationInformation"])
            record = self.show_json(path)
            self.assertEqual((record["make"], record["model"], record["location"]),
                             ("Nikon", "Z 9", place))
            self.assertEqual(packets(path), media)

            result = run("set", "--remove", "make", path)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertFalse([k for k in exiftool(path) if k.endswith(":Make")], name)

    def test_a_location_that_is_not_iso_6709_is_refused(self):
        path = self.fixture("user-data/classic.mov", "classic.mov")
        before = sha(path)
        for text in ["48.85,2.29", "+91+000/", "+48.8577", ""]:
            result = run("set", "--location", text, path)
            self.assertNotEqual(result.returncode, 0, text)
            self.assertIn("ISO 6709", result.stderr, text)
            self.assertEqual(sha(path), before)


if __name__ == "__main__":
    unittest.main()
