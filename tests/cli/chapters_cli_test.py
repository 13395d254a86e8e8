"""End-to-end tests of `quorvane chapters`: listing as lines and JSON, importing
plain lines and ffmpeg metadata files, exporting, removing, refusals.

Usage: chapters_cli_test.py TOOL SAMPLES_DIR TEST_DATA_DIR [unittest args]
"""
import json
import os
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
        path = self.fixture("long-faststart.mp4")
        lines = self.write("in.txt", "# comment\n0:00 Start\n00:01.5 Middle part\n"
                                     "0:00:19.25 Near the end\n")
        result = run("chapters", path, "--import", lines)
        self.assertEqual(result.returncode, 0, result.stderr)
        exported = self.dir + "/out.txt"
        self.assertEqual(run("chapters", path, "--export", exported).returncode, 0)
        with open(exported, encoding="utf-8") as f:
            self.assertEqual(f.read(), "00:00:00.000 Start\n00:00:01.500 Middle part\n"
                                       "00:00:19.250 Near the end\n")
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
            ("order.txt", "00:00:02.000 B\n00:00:01.000 A\n", 2),
            ("block.txt", ";FFMETADATA1\n[CHAPTER]\ntitle=no start\n", 2),
            ("late.txt", "00:00:00.000 A\n00:00:00.300 At the end\n", 1),
        ]
        for name, text, status in cases:
            result = run("chapters", path, "--import", self.write(name, text))
            self.assertEqual(result.returncode, status, name)
            self.assertIn("quorvane:", result.stderr)
        self.assertIn("the movie lasts 00:00:00.300; chapter 2 starts at 00:00:00.300, at or "
                      "after its end", result.stderr)
        self.assertEqual(run("chapters", path, "--remove", "--import", "x").returncode, 2)
        self.assertEqual(sha(path), before)
        frag = self.fixture("fragmented.mp4")
        frag_hash = sha(frag)
        result = run("chapters", frag, "--import", self.write("one.txt", "0:00 One\n"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot write", result.stderr)
        self.assertEqual(sha(frag), frag_hash)

    def test_a_source_without_a_chapter_is_refused_and_removes_nothing(self):
        path = self.fixture("chapters-ffmpeg.mp4")
        before = sha(path)
        large = self.write("large.txt", "")
        os.truncate(large, (64 << 20) + 1)
        cases = [
            (self.dir, "cannot read %s: is a directory" % self.dir),
            (large, "cannot read %s: file too large" % large),
            (self.write("empty.txt", ""), "no \"HH:MM:SS.mmm Title\" line"),
            (self.write("comments.txt", "# only\n\n"), "no \"HH:MM:SS.mmm Title\" line"),
            (self.write("lower.txt", ";FFMETADATA1\n[chapter]\nSTART=0\ntitle=A\n"),
             "line 2: the section [chapter] is neither [CHAPTER] nor [STREAM]"),
            (self.write("global.txt", ";FFMETADATA1\ntitle=x\n"), "no [CHAPTER] block"),
        ]
        for source, message in cases:
            result = run("chapters", path, "--import", source)
            self.assertEqual(result.returncode, 2, source)
            self.assertIn(message, result.stderr)
            self.assertEqual(sha(path), before, source)

    def test_import_parses_as_written(self):
        meta = ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\n"
        cases = [
            # text lines: the title is everything after the one space after the time
            ("00:00:00.000  two spaces  \r\n00:00:01.000 B\n", [(0, " two spaces  "), (1000, "B")]),
            (meta + "START=0\ntitle=  padded  \n", [(0, "  padded  ")]),
            (meta + "START=0\ntitle=a\\=b\\;c\\#d\\\\e\\\nnext\n", [(0, "a=b;c#d\\e\nnext")]),
            (meta + "START=0\nEND=500\ntitle=A\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\ntitle=B\n",
             [(0, "A"), (500, ""), (1000, "B")]),
            (meta + "START=0\nEND=1000\n[CHAPTER]\nTIMEBASE=1/2\nSTART=2\ntitle=B\n", [(0, ""), (1000, "B")]),
            ("00:00:00.000 A\x00B\n", "line 1: the title holds a NUL"),
            (meta + "START=0\ntitle=A\x00\n", "line 5: the title holds a NUL"),
            (meta + "START=5abc\n", "line 4: START is not a whole number"),
            (meta + "START= 5\n", "line 4: START is not a whole number"),
            (meta + "START=-5\n", "line 4: START is not a whole number"),
            (meta + "START=18446744073709551616\n", "line 4: START is not a whole number"),
            (";FFMETADATA1\n[CHAPTER]\nTIMEBASE=4294967295/1\nSTART=18446744073709551615\n",
             "line 4: the time is later than a file can hold"),
            (";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/0\nSTART=0\n", "line 3: TIMEBASE is not"),
            (meta + "START=0\nEND=2000\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\n",
             "line 5: the chapter ends at 00:00:02.000, after the next one starts (line 8: 00:00:01.000)"),
            ("00:00:01.000 A\n# note\n00:00:01.000 B\n",
             "line 3: the chapter starts at 00:00:01.000, not after the one before it (line 1: 00:00:01.000)"),
            ("00:00:02.000 A\n00:00:01.000 B\n", "line 2: the chapter starts at 00:00:01.000"),
            ("00:00:00.000 A\n00:00:01.0x B\n", "line 2: not \"HH:MM:SS.mmm Title\""),
        ]
        for text, expected in cases:
            path = self.fixture("chapters-ffmpeg.mp4", "parse.mp4")
            before = sha(path)
            source = self.write("source.txt", text.encode("utf-8"))
            result = run("chapters", path, "--import", source)
            if isinstance(expected, str):
                self.assertEqual(result.returncode, 2, text)
                self.assertIn("%s: %s" % (source, expected), result.stderr)
                self.assertEqual(sha(path), before, text)
                continue
            self.assertEqual(result.returncode, 0, result.stderr)
            listed = json.loads(run("chapters", "--json", path).stdout)["chapters"]
            self.assertEqual([(c["start"], c["title"]) for c in listed], expected, text)

    def test_standard_input_and_output(self):
        path = self.fixture("long-faststart.mp4")
        text = "00:00:00.000 One\n00:00:00.500  Two\n"
        result = run("chapters", path, "--import", "-", cwd=self.dir, stdin=text)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run("chapters", path, "--export", "-", cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout), (0, text))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "-")))


if __name__ == "__main__":
    cli_test.TOOL, cli_test.SAMPLES, cli_test.DATA = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
