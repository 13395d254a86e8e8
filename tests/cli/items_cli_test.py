"""End-to-end tests of the items no field stands for: shown, carried by show --json,
set with --item, removed with --remove, through the tool's process."""

import base64
import json
import os
import struct
import subprocess
import sys
import unittest

from cli_test import DATA, TOOL, ToolTest, mutagen_tags, run, sha

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                "fixtures"))
from boxes import with_full_item_list  # noqa: E402


def ilst_children(path):
    """Every item box under moov/udta/meta/ilst as (code, bytes), in file order."""
    with open(path, "rb") as f:
        data = f.read()

    def boxes(start, end):
        pos = start
        while pos + 8 <= end:
            size, kind = struct.unpack(">I4s", data[pos:pos + 8])
            if size < 8 or pos + size > end:
                break
            yield kind, pos, pos + size
            pos += size

    def child(start, end, kind, skip=0):
        for k, s, e in boxes(start, end):
            if k == kind:
                return s + 8 + skip, e
        raise AssertionError("no %r box" % kind)

    span = (0, len(data))
    for kind, skip in [(b"moov", 0), (b"udta", 0), (b"meta", 4), (b"ilst", 0)]:
        span = child(*span, kind, skip)
    return [(kind, data[s:e]) for kind, s, e in boxes(*span)]


class RawItemTest(ToolTest):
    def odd_items_file(self):
        """A file with items of codes no field stands for: one written by mutagen, the
        others in shapes only raw items have (binary, several values, a locale, type 1
        bytes that are no UTF-8, a code byte above 127)."""
        path = self.sample("odd.m4v")
        from mutagen.mp4 import MP4
        f = MP4(path)
        f["zzzz"] = ["from mutagen"]
        f.save()
        result = run("set", path, "--item", "bin0=0:AAEC/w==", "--item", "rate=21:-200",
                     "--item", "many=1:one", "--item", "many=1:two",
                     "--item", "work=1:a code that is also a field's name")
        self.assertEqual(result.returncode, 0, result.stderr)
        odd = self.write("odd.json", json.dumps({"items": [
            {"code": "loc1", "type": 1, "locale": 0x00050006, "text": "localised"},
            {"code": "bad1", "type": 1, "base64": "/v8A"},
            {"code": "\u00b5abc", "type": 22, "base64": "Kg=="}]}))
        result = run("set", path, "--from-json", odd)
        self.assertEqual(result.returncode, 0, result.stderr)
        return path

    def test_item_values_are_stored_in_their_types_form_and_previewed(self):
        # (value, stored bytes, preview): text of types 1 and 4, integers of 21 and 22 in
        # the fewest of 1, 2, 4 or 8 bytes, 21 in two's complement.
        cases = [
            ("1:caf\u00e9", "caf\u00e9".encode(), '"caf\u00e9"'),
            ("4:sort", b"sort", '"sort"'),
            ("21:127", b"\x7f", "127"),
            ("21:-129", b"\xff\x7f", "-129"),
            ("21:-9223372036854775808", b"\x80" + bytes(7), "-9223372036854775808"),
            ("22:255", b"\xff", "255"),
            ("22:65536", b"\x00\x01\x00\x00", "65536"),
            ("22:18446744073709551615", b"\xff" * 8, "18446744073709551615"),
        ]
        for value, stored, preview in cases:
            with self.subTest(value=value):
                path = self.sample("typed.m4v")
                result = run("set", path, "--item", "zzzz=" + value)
                self.assertEqual(result.returncode, 0, result.stderr)
                [box] = [b for code, b in ilst_children(path) if code == b"zzzz"]
                size, kind, type_code = struct.unpack(">I4sI", box[8:20])
                self.assertEqual((kind, type_code, box[24:8 + size]),
                                 (b"data", int(value.split(":")[0]), stored))
                self.assertIn(preview, run("show", "--items", path).stdout)

    def test_unknown_items_survive_a_json_round_trip_byte_for_byte(self):
        source = self.odd_items_file()
        shown = self.show_json(source)
        self.assertEqual(shown["items"], [
            {"code": "zzzz", "type": 1, "text": "from mutagen"},
            {"code": "bin0", "type": 0, "base64": "AAEC/w=="},
            {"code": "rate", "type": 21, "base64": "/zg="},
            {"code": "many", "type": 1, "text": "one"},
            {"code": "many", "type": 1, "text": "two"},
            {"code": "work", "type": 1, "text": "a code that is also a field's name"},
            {"code": "loc1", "type": 1, "locale": 0x00050006, "text": "localised"},
            {"code": "bad1", "type": 1, "base64": "/v8A"},
            {"code": "\u00b5abc", "type": 22, "base64": "Kg=="}])
        del shown["file"]
        target = self.fixture("no-metadata.mp4")
        result = run("set", target, "--from-json", "-", stdin=json.dumps(shown))
        self.assertEqual(result.returncode, 0, result.stderr)
        known = {b"zzzz", b"bin0", b"rate", b"many", b"work", b"loc1", b"bad1", b"\xb5abc"}
        wanted = [c for c in ilst_children(source) if c[0] in known]
        self.assertEqual(len(wanted), 8)
        self.assertIsNone(shown["work"], "the item work is no \u00a9wrk")
        self.assertEqual([c for c in ilst_children(target) if c[0] in known], wanted)
        self.assertEqual(mutagen_tags(target)["zzzz"], ["from mutagen"])
        # and the copy reads back as the source did
        again = self.show_json(target)
        self.assertEqual(again["items"], self.show_json(source)["items"])

    def test_listing_dry_run_and_remove_name_the_codes(self):
        path = self.odd_items_file()
        listing = run("show", path).stdout
        self.assertIn('  zzzz                 "from mutagen"\n', listing)
        self.assertIn("  rate                 -200\n", listing)
        self.assertIn("  bin0                 00 01 02 ff\n", listing)
        dry = run("set", path, "--dry-run", "--remove", "zzzz", "--item", "rate=21:7")
        self.assertEqual(dry.returncode, 0, dry.stderr)
        self.assertIn('zzzz', dry.stdout)
        self.assertIn("-200 -> 7", dry.stdout)
        before = ilst_children(path)
        result = run("set", path, "--remove", "zzzz", "--remove", "many")
        self.assertEqual(result.returncode, 0, result.stderr)
        after = ilst_children(path)
        self.assertEqual(after, [c for c in before if c[0] not in (b"zzzz", b"many")])
        self.assertNotIn("zzzz", mutagen_tags(path))

    def test_json_items_null_removes_them_and_a_missing_key_leaves_them(self):
        path = self.odd_items_file()
        kept = ilst_children(path)
        result = run("set", path, "--from-json", "-", stdin='{"name": "Renamed"}')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([c for c in ilst_children(path) if c[0] != b"\xa9nam"],
                         [c for c in kept if c[0] != b"\xa9nam"])
        result = run("set", path, "--from-json", "-", stdin='{"items": null}')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNone(self.show_json(path)["items"])
        self.assertEqual(self.show_json(path)["name"], "Renamed")
        self.assertIn("com.apple.iTunes:iTunEXTC", run("show", "--items", path).stdout)

    def test_a_list_at_its_bound_refuses_a_new_item_naming_the_bound(self):
        path = with_full_item_list(self.sample(), os.path.join(self.dir, "full.m4v"))
        before = sha(path)
        for args in (["--name", "X"], ["--item", "abcd=1:x"],
                     ["--artwork", os.path.join(DATA, "cover.png")]):
            with self.subTest(args=args[0]):
                result = run("set", *args, path)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("an item list holds at most 16,384 items", result.stderr)
                self.assertEqual(sha(path), before)
        # An item the list holds takes no new place.
        result = run("set", "--from-json", "-", path,
                     stdin=json.dumps({"freeform": {"com.example:k0": ["w"]}}))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_bad_raw_items_are_refused_before_any_file_is_touched(self):
        path = self.sample()
        before = ilst_children(path)
        cases = [
            (["--item", "zzzz"], 'not CODE=TYPE:VALUE'),
            (["--item", "zzzz=x:1"], 'not CODE=TYPE:VALUE'),
            (["--item", "zzzz=16777216:1"], 'not CODE=TYPE:VALUE'),
            (["--item", "zzz=1:x"], 'not a four-character code'),
            (["--item", "\u00a9nam=1:x"], 'not a four-character code'),
            (["--item", "----=1:x"], 'not a four-character code'),
            (["--item", "zzzz=0:not base64!"], 'must be given in base64'),
            (["--item", "zzzz=0:AA=A"], 'must be given in base64'),
            (["--item", "zzzz=21:99999999999999999999"], 'not a whole number'),
            (["--item", "zzzz=22:-1"], 'not a whole number'),
            (["--item", "zzzz=1:\udcff"], 'not valid UTF-8'),
            (["--item", "zzzz=1:a", "--remove", "zzzz"], "conflicts with --item"),
            (["--remove", "zzzzz"], 'no field named'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess_run(path, args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
        for items, message in [
            ('{"code": "zzzz", "type": 1}', "entry 1 must be"),
            ('{"code": "zzzz", "type": 1, "text": "a", "base64": "YQ=="}', "entry 1 must be"),
            ('{"code": "uuid", "type": 1, "text": "a"}', "not a code"),
            ('{"code": "trkn", "type": 0, "base64": ""}', "not a code"),
            ('{"code": "zzzz", "type": -1, "text": "a"}', 'has "type"'),
            ('{"code": "zzzz", "type": 1, "text": "a", "extra": 1}', 'has "extra"'),
            ('{"code": "zzzz", "type": 0, "base64": "YQ="}', "not base64"),
        ]:
            with self.subTest(items=items):
                result = run("set", path, "--from-json", "-", stdin='{"items": [%s]}' % items)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
        self.assertEqual(ilst_children(path), before)

    def test_integer_values_take_the_fewest_bytes_that_hold_them(self):
        path = self.sample()
        cases = [("21:127", "7f"), ("21:128", "0080"), ("21:-128", "80"), ("21:-129", "ff7f"),
                 ("22:255", "ff"), ("22:65536", "00010000"),
                 ("21:-9223372036854775808", "8000000000000000"),
                 ("22:18446744073709551615", "ffffffffffffffff")]
        for value, hex_bytes in cases:
            with self.subTest(value=value):
                result = run("set", path, "--item", "intx=" + value)
                self.assertEqual(result.returncode, 0, result.stderr)
                entry = self.show_json(path)["items"][0]
                self.assertEqual(base64.b64decode(entry["base64"]).hex(), hex_bytes)


def subprocess_run(path, args):
    """set with arguments that may hold bytes that are no UTF-8 (as surrogates)."""
    result = subprocess.run([TOOL, "set", path, *map(os.fsencode, args)], capture_output=True,
                            timeout=120)
    result.stderr = result.stderr.decode("utf-8", "replace")
    return result


if __name__ == "__main__":
    unittest.main()
