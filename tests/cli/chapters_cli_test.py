"""End-to-end tests of `quorvane chapters`: listing as lines and JSON, importing
plain lines and ffmpeg metadata files, exporting, removing, refusals.

Usage: chapters_cli_test.py TOOL SAMPLES_DIR TEST_DATA_DIR [unittest args]
"""
import json
import sys
import unittest

import cli_test
from cli_test import ToolTest, run, sha

FIXTURE_LINES = "00:00:00.000 Opening\n00:00:01.250 Zwischenspiel \u00fc\n00:00:02.000 \u7d42\u308f\u308a\n"


class ChaptersTest(ToolTest):
    def test_lists_both_kinds_as_lines_and_json(self):
        for name, kind in (("chapters-ffmpeg.mp4", "track"), ("chapters-nero.m4a", "nero")):
            path = self.fixture(name)
            result = run("chapters", path)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout, FIXTURE_LINES)
            doc = json.loads(run("chapters", "--json", path).stdout)
            self.assertEqual(doc["kind"], kind)
            self.assertEqual(doc["chapters"][1],
                             {"start": 1250, "duration": 750, "title": "Zwischenspiel \u00fc"})
        doc = json.loads(run("chapters", "--json", self.fixture("audio.m4a")).stdout)
        self.assertEqual((doc["kind"], doc["chapters"]), ("none", []))

    def test_import_export_and_remove(self):
        path = self.fixture("faststart.mp4")
        lines = self.write("in.txt", "# comment\n0:00 Start\n00:01.5 Middle part\n"
                                     "1:00:00.25 An hour in\n")
        result = run("chapters", path, "--import", lines)
        self.assertEqual(result.returncode, 0, result.stderr)
        exported = self.dir + "/out.txt"
        self.assertEqual(run("chapters", path, "--export", exported).returncode, 0)
        with open(exported, encoding="utf-8") as f:
            self.assertEqual(f.read(), "00:00:00.000 Start\n00:00:01.500 Middle part\n"
                                       "01:00:00.250 An hour in\n")
        # The export imports again to the same list: nothing is written.
        before = sha(path)
        self.assertEqual(run("chapters", path, "--import", exported).returncode, 0)
        self.assertEqual(sha(path), before)

        meta = self.write("meta.txt", ";FFMETADATA1\ntitle=ignored\n[CHAPTER]\nTIMEBASE=1/44100\n"
                                      "START=0\nEND=44100\ntitle=First\\=one\n[CHAPTER]\n"
                                      "TIMEBASE=1/1000\nSTART=1000\ntitle=Second\n")
        self.assertEqual(run("chapters", path, "--import", meta).returncode, 0)
        self.assertEqual(run("chapters", path).stdout,
                         "00:00:00.000 First=one\n00:00:01.000 Second\n")

        self.assertEqual(run("chapters", path, "--remove").returncode, 0)
        self.assertEqual(json.loads(run("chapters", "--json", path).stdout)["kind"], "none")

    def test_refusals_leave_the_file(self):
        path = self.fixture("faststart.mp4")
        before = sha(path)
        cases = [
            ("bad.txt", "not a time\n", 2),
            ("order.txt", "00:00:02.000 B\n00:00:01.000 A\n", 1),
            ("block.txt", ";FFMETADATA1\n[CHAPTER]\ntitle=no start\n", 2),
        ]
        for name, text, status in cases:
            result = run("chapters", path, "--import", self.write(name, text))
            self.assertEqual(result.returncode, status, name)
            self.assertIn("quorvane:", result.stderr)
        self.assertEqual(run("chapters", path, "--remove", "--import", "x").returncode, 2)
        self.assertEqual(sha(path), before)
        frag = self.fixture("fragmented.mp4")
        frag_hash = sha(frag)
        result = run("chapters", frag, "--import", self.write("one.txt", "0:00 One\n"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot write", result.stderr)
        self.assertEqual(sha(frag), frag_hash)


if __name__ == "__main__":
    cli_test.TOOL, cli_test.SAMPLES, cli_test.DATA = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
