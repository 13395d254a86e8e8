"""End-to-end tests of `quorvane chapters`: listing as lines and JSON, importing
and exporting lines, ffmpeg metadata files (beside ffmpeg's own reading and writing)
and OGM chapter files, several files at once, removing, refusals.

Usage: chapters_cli_test.py TOOL SAMPLES_DIR TEST_DATA_DIR [unittest args]
"""
import json
import os
import stat
import subprocess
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
        ogm = "CHAPTER01=00:00:00.000\nCHAPTER01NAME=A\n"
        cases = [
            # OGM: names as written, a chapter without its NAME line untitled
            (ogm + "CHAPTER02=00:00:01.500\r\nCHAPTER02NAME= B \r\n\nCHAPTER03=0:02\n",
             [(0, "A"), (1500, " B "), (2000, "")]),
            ("\ufeff" + ogm, [(0, "A")]),
            ("\n" + ogm, [(0, "A")]),
            (ogm + "CHAPTER02NAME=B\n", "line 3: CHAPTER02NAME does not follow its CHAPTER02= line"),
            (ogm + "CHAPTER01NAME=again\n", "line 3: CHAPTER01NAME does not follow its CHAPTER01= line"),
            (ogm + "CHAPTER01=00:00:01.000\n", "line 3: CHAPTER01 comes after CHAPTER01; the numbers"),
            (ogm + "CHAPTER02=00:00:61.000\n", "line 3: CHAPTER02 is not \"HH:MM:SS.mmm\""),
            (ogm + "CHAPTER02=00:00:00.000\n", "line 3: the chapter starts at 00:00:00.000, not after"),
            (ogm + "CHAPTER01X=\n", "line 3: not \"CHAPTERnn="),
            ("CHAPTER01=00:00:00.000\nCHAPTER01NAME=A\x00\n", "line 2: the title holds a NUL"),
            ("CHAPTER01=999999999:00:00.000\n", "line 1: the start is later than a file can hold"),
            # text lines: the title is everything after the one space after the time
            ("00:00:00.000  two spaces  \r\n00:00:01.000 B\n", [(0, " two spaces  "), (1000, "B")]),
            (meta + "START=0\ntitle=  padded  \n", [(0, "  padded  ")]),
            (meta + "START=0\ntitle=a\\=b\\;c\\#d\\\\e\\\nnext\n", [(0, "a=b;c#d\\e\nnext")]),
            # escapes are undone in place: a title read earlier keeps its text
            (meta + "START=0\ntitle=a\\=b\r\n\\;k=\\=\\=\\\r\n[CHAPTER]\nSTART=1000\ntitle=\\c\\",
             [(0, "a=b"), (1000, "c\\")]),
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
            # more chapters than a file holds: refused as read, before the rest is kept
            ("".join("00:%02d:%02d.%03d\n" % (ms // 60000, ms // 1000 % 60, ms % 1000)
                     for ms in range(100001)) + "junk\n",
             "line 100001: more than 100000 chapters, more than a file holds"),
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

    def test_each_format_round_trips_and_says_what_it_cannot_hold(self):
        source = self.fixture("chapters-ffmpeg.mp4")
        listed = json.loads(run("chapters", "--json", source).stdout)["chapters"]
        for fmt in ("lines", "ffmetadata", "ogm"):
            exported = "%s/out.%s" % (self.dir, fmt)
            result = run("chapters", source, "--export", exported, "--format", fmt)
            self.assertEqual(result.returncode, 0, result.stderr)
            # Imported with the format named, and detected.
            for given in (["--format", fmt], []):
                target = self.fixture("long-faststart.mp4", "target.mp4")
                result = run("chapters", target, "--import", exported, *given)
                self.assertEqual(result.returncode, 0, (fmt, given, result.stderr))
                got = json.loads(run("chapters", "--json", target).stdout)["chapters"]
                self.assertEqual([(c["start"], c["title"]) for c in got],
                                 [(c["start"], c["title"]) for c in listed], fmt)
        # A line break in a title: only ffmetadata holds it.
        path = self.fixture("long-faststart.mp4", "break.mp4")
        meta = self.write("break.txt", ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                                       "title=two\\\nlines\n")
        self.assertEqual(run("chapters", path, "--import", meta).returncode, 0)
        for fmt in ("lines", "ogm"):
            result = run("chapters", path, "--export", self.dir + "/x.txt", "--format", fmt)
            self.assertEqual(result.returncode, 1)
            self.assertIn("the title of chapter 1 holds a line break, which the %s format cannot "
                          "hold (--format ffmetadata can)" % fmt, result.stderr)
            self.assertFalse(os.path.exists(self.dir + "/x.txt"))
        # A format that is not the text's is named in the error.
        lines = self.write("lines.txt", "00:00:00.000 A\n")
        for fmt, message in (("ffmetadata", "line 1: not \";FFMETADATA1\""),
                             ("ogm", "line 1: not \"CHAPTERnn=HH:MM:SS.mmm\"")):
            result = run("chapters", path, "--import", lines, "--format", fmt)
            self.assertEqual(result.returncode, 2)
            self.assertIn(message, result.stderr)
        result = run("chapters", path, "--import", lines, "--format", "xml")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(run("chapters", path, "--format", "ogm").returncode, 2)

    def test_ffmpeg_reads_our_ffmetadata_and_we_read_its(self):
        ffmpeg = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
        # What ffmpeg writes of a file with chapters, imported: ffprobe's list.
        meta = self.dir + "/ffmpeg.txt"
        subprocess.run(ffmpeg + ["-i", self.fixture("chapters-ffmpeg.mp4"), "-f", "ffmetadata",
                                 meta], check=True)
        path = self.fixture("long-faststart.mp4")
        result = run("chapters", path, "--import", meta)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(run("chapters", path).stdout, FIXTURE_LINES)
        # Ours, read by ffmpeg into a copy of the movie: the same starts, ends and titles.
        titles = ["  a=b;c#d\\e\nline two  ", "F\u00fcnf", "#not a comment"]
        source = self.write("ours.txt", ";FFMETADATA1\n" + "".join(
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=%d\ntitle=%s\n" % (
                start, "".join("\\" + c if c in "=;#\\\n" else c for c in title))
            for start, title in zip((0, 5000, 12500), titles)))
        self.assertEqual(run("chapters", path, "--import", source).returncode, 0)
        exported = self.dir + "/exported.txt"
        result = run("chapters", path, "--export", exported, "--format", "ffmetadata")
        self.assertEqual(result.returncode, 0, result.stderr)
        copy = self.dir + "/copy.mp4"
        subprocess.run(ffmpeg + ["-i", self.fixture("long-faststart.mp4", "bare.mp4"), "-i",
                                 exported, "-map", "0", "-map_chapters", "1", "-c", "copy", copy],
                       check=True)
        probed = json.loads(subprocess.run(
            ["ffprobe", "-v", "error", "-show_chapters", "-of", "json", copy], check=True,
            capture_output=True, text=True).stdout)["chapters"]
        self.assertEqual([(round(float(c["start_time"]) * 1000), round(float(c["end_time"]) * 1000),
                           c["tags"]["title"]) for c in probed],
                         [(0, 5000, titles[0]), (5000, 12500, titles[1]), (12500, 20000, titles[2])])

    def test_several_files_per_call(self):
        short = self.fixture("chapters-ffmpeg.mp4")  # 3 s
        long = self.fixture("long-faststart.mp4")  # 20 s, no chapters
        result = run("chapters", short, long)
        self.assertEqual(result.returncode, 0, result.stderr)
        indented = "".join("  " + line + "\n" for line in FIXTURE_LINES.splitlines())
        self.assertEqual(result.stdout, "%s\n%s\n%s\n  (no chapters)\n" % (short, indented, long))
        docs = cli_test.json_lines(run("chapters", "--json", short, long).stdout)
        self.assertEqual([(d["file"], d["kind"], len(d["chapters"])) for d in docs],
                         [(short, "track", 3), (long, "none", 0)])
        # Exports by a name pattern, each beside its file.
        result = run("chapters", short, long, "--export", "{}.chapters.txt", "--format", "ogm")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.dir + "/chapters-ffmpeg.chapters.txt", encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("CHAPTER01=00:00:00.000\nCHAPTER01NAME=Opening\n"))
        with open(self.dir + "/long-faststart.chapters.txt", encoding="utf-8") as f:
            self.assertEqual(f.read(), "")
        # One list into both; a file it does not fit fails alone, the other is saved.
        before = sha(short)
        lines = self.write("late.txt", "00:00:00.000 Start\n00:00:10.000 Ten seconds in\n")
        result = run("chapters", short, long, "--import", lines)
        self.assertEqual(result.returncode, 1)
        self.assertIn("the movie lasts 00:00:03.000; chapter 2 starts at 00:00:10.000", result.stderr)
        self.assertIn("2 files: 1 ok, 1 failed", result.stderr)
        self.assertEqual(sha(short), before)
        self.assertEqual(run("chapters", long).stdout, "00:00:00.000 Start\n00:00:10.000 Ten seconds in\n")
        # A file named twice, through two paths, is saved and exported once.
        twice = [long, "./long-faststart.mp4"]
        result = run("chapters", *twice, "--import", lines, "-j", "2", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        result = run("chapters", *twice, "--export", "{}.txt", "-j", "2", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(run("chapters", short, long, "--remove", "-q").returncode, 0)
        self.assertEqual([d["kind"] for d in cli_test.json_lines(
            run("chapters", "--json", short, long).stdout)], ["none", "none"])
        # Exports that cannot be told apart or would overwrite a movie are refused.
        before, long_before = sha(short), sha(long)
        other = self.fixture("long-moov-last.m4a", "long-faststart.m4a")
        for args, message in (
                ([short, long, "--export", "one.txt"], "names one file for several; put {} in it"),
                ([short, long, "--export", "-"], "--export - writes one file's chapters"),
                ([long, other, "--export", "{}.txt"], "writes %s/long-faststart.txt twice" % self.dir),
                (["long-faststart.mp4", "./long-faststart.m4a", "-j", "1", "--export", "{}.txt"],
                 "writes ./long-faststart.txt twice"),
                ([short, "--export", short], "would write over a file it reads"),
                ([short, "--export", "{}.mp4"], "would write over a file it reads"),
                ([other, "--export", "{}.mp4"], "long-faststart.mp4 would write over a movie")):
            result = run("chapters", *args, cwd=self.dir)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn(message, result.stderr)
        self.assertEqual((sha(short), sha(long)), (before, long_before))

    def test_standard_input_and_output(self):
        path = self.fixture("long-faststart.mp4")
        text = "00:00:00.000 One\n00:00:00.500  Two\n"
        result = run("chapters", path, "--import", "-", cwd=self.dir, stdin=text)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run("chapters", path, "--export", "-", cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout), (0, text))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "-")))

    def test_exports_keep_what_their_names_are(self):
        # A FIFO (or a device) is refused, never replaced by a file; a link stays a link
        # and the file it points to gets the export. Covers are written the same way.
        movie = self.fixture("chapters-nero.m4a")
        covers = self.fixture("covers.m4a")
        for command, name in ((["chapters", movie, "--export"], "out.txt"),
                              (["artwork", covers, "--index", "1", "--export"], "out.png")):
            with self.subTest(command=command[0]):
                fifo = os.path.join(self.dir, "fifo-" + name)
                os.mkfifo(fifo)
                result = run(*command, fifo)
                self.assertEqual(result.returncode, 1)
                self.assertIn("cannot write %s: not a regular file" % fifo, result.stderr)
                self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
                real = self.write("real-" + name, "old\n")
                link = os.path.join(self.dir, "link-" + name)
                os.symlink(os.path.basename(real), link)
                result = run(*command, link)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.readlink(link), os.path.basename(real))
                with open(real, "rb") as f:
                    written = f.read()
                self.assertNotEqual(written, b"old\n")
                if command[0] == "chapters":
                    self.assertEqual(written.decode("utf-8"), FIXTURE_LINES)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if ".quorvane-" in n), [])


if __name__ == "__main__":
    cli_test.TOOL, cli_test.SAMPLES, cli_test.DATA = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
