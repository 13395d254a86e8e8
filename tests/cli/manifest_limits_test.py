"""The tool on manifests and batches a hostile user writes: nesting, duplicate and
misspelt keys, NUL, few descriptors, many objects naming one image. Run as
cli_test.py is (the same environment)."""

import hashlib
import json
import os
import resource
import subprocess
import unittest

from cli_test import TOOL, ToolTest, png, run, run_bytes, sha


def place(text, needle, start=0):
    """"line L, column C" of the first `needle` in `text` from `start`."""
    at = text.index(needle, start)
    line = text.count("\n", 0, at) + 1
    return "line %d, column %d" % (line, at - (text.rfind("\n", 0, at) + 1) + 1)


def run_limited(args, descriptors, cwd=None):
    soft, hard = descriptors

    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    return subprocess.run([TOOL, *args], capture_output=True, text=True, cwd=cwd, timeout=120,
                          preexec_fn=limit)


class ManifestLimitsTest(ToolTest):
    def test_hostile_manifests_are_refused_naming_the_place(self):
        a, b = self.sample("a.m4v"), self.sample("b.m4v")
        image = self.write("cover.png", png(3, 2))
        hashes = [sha(a), sha(b)]
        pretty = json.dumps([{"file": a, "name": "x"}, {"file": b, "tempo": "fast"}], indent=1)
        unclosed = '[\n {"file": "%s", "name": "x"},\n {"file": "%s" "name": "y"}\n]' % (a, b)
        lines = '{"file": "%s"}\n{"file": "%s", "name": 5}\n' % (a, b)
        cases = [
            # nesting that once overflowed the stack
            ("[" * 100000, "line 1, column 33: nested more than 32 levels deep"),
            ('{"a": ' * 50000, "line 1, column 193: nested more than 32 levels deep"),
            # a key twice, "file" too, at any depth
            ('{"file": "%s", "name": "x",\n "name": "y"}' % a,
             'line 2, column 2: "name" is given twice in one object'),
            ('{"file": "%s", "file": "%s", "name": "x"}' % (a, b), '"file" is given twice'),
            ('{"file": "%s", "freeform": {"a:b": [{"type": 1, "hex": "", "hex": "00"}]}}' % a,
             '"hex" is given twice'),
            # NUL in every text: fields, freeform names, file and image names
            (json.dumps({"file": a, "name": "cut\u0000here"}), '"name" holds a NUL character'),
            (json.dumps({"file": a, "freeform": {"com.x:a\u0000b": ["v"]}}),
             '"com.x:a\\x00b" holds a NUL character'),
            (json.dumps({"file": a, "freeform": {"com.x:ab": ["v\u0000"]}}),
             '"com.x:ab" holds a NUL character'),
            (json.dumps({"file": a, "artwork": image + "\u0000.x"}), "is followed by a NUL byte"),
            # both forms of the genre
            (json.dumps({"file": a, "genre": "Rock", "genreType": 17}),
             '"genre" and "genreType" are both given: a file holds its genre either as text or '
             'as a number, never both'),
            # the nearest key
            (json.dumps({"file": a, "albumartist": "x"}),
             'unknown field "albumartist" (the nearest is "albumArtist")'),
            (json.dumps({"file": a, "freefrom": None}), '(the nearest is "freeform")'),
            # errors at the line and column they are written at
            (pretty, '-, object 2, %s: (%s) "tempo" must be a whole number'
             % (place(pretty, '"tempo"'), b)),
            (unclosed, "-, %s: not valid JSON: syntax error while parsing object"
             % place(unclosed, '"name": "y"')),
            (lines, '-, object 2, %s: (%s) "name" must be' % (place(lines, '"name"'), b)),
            ('[{"file": "%s"}]\n{"file": "%s"}\n' % (a, b), "line 2, column 1: more after the array"),
            # where the parser stopped: a trailing comma is found at what follows it
            ('{"file": "%s",\n "name": "y",\n}\n' % a, "-, line 3, column 1: not valid JSON"),
            ('{"file": "%s",\n "name": "y",}' % a, "-, line 2, column 14: not valid JSON"),
        ]
        for manifest, mention in cases:
            with self.subTest(manifest=manifest[:80]):
                result = run("set", "--from-json", "-", stdin=manifest)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(mention, result.stderr)
                self.assertEqual([sha(a), sha(b)], hashes)

    def test_an_empty_list_of_names_stays_an_empty_list(self):
        a = self.sample("a.m4v")
        self.assertEqual(run("set", "-q", a, "--directors", "Ann", "--cast", "Bo").returncode, 0)
        result = run("set", "-q", "--from-json", "-",
                     stdin=json.dumps({"file": a, "directors": [], "cast": ["Cy"]}))
        self.assertEqual(result.returncode, 0, result.stderr)
        record = self.show_json(a)
        self.assertEqual((record["directors"], record["cast"]), ([], ["Cy"]))

    def test_objects_naming_one_image_each_get_it(self):
        paths = [self.sample("ep%03d.m4v" % i) for i in range(40)]
        image = self.write("cover.png", png(5, 4))
        link = os.path.join(self.dir, "same-cover.png")
        os.symlink(image, link)
        manifest = "".join(json.dumps({"file": p, "artwork": image if i % 2 else link}) + "\n"
                           for i, p in enumerate(paths))
        result = run("set", "-q", "-j", "4", "--from-json", "-", stdin=manifest)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        with open(image, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        for path in paths:
            self.assertEqual([c["sha256"] for c in self.show_json(path)["artwork"]], [digest])

    def test_a_batch_fits_the_descriptors_it_may_open(self):
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        paths = [self.sample("f%03d.m4v" % i) for i in range(120)]
        # a low limit, and a low soft limit under a higher hard one
        for limits in [(40, 40), (12, min(hard, 4096))]:
            with self.subTest(limits=limits):
                result = run_limited(["set", "-q", *paths, "--name", "n%d" % limits[0]], limits)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(self.show_json(paths[-1])["name"], "n%d" % limits[0])
        # Threads of a batch that hold two files each (the movie and its export).
        result = run_limited(["chapters", "-q", "-j", "8", *paths[:20], "--export", "{}.txt"],
                             (16, 16))
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(os.path.exists(os.path.join(self.dir, "f019.txt")))

    def test_a_batch_of_several_groups_on_threads_keeps_each_outcome_in_order(self):
        # 40 descriptors hold groups of about a dozen saves: the same threads start the
        # files of every group, and the failures of the first and the last group are
        # told in the order of the files.
        paths = [self.sample("g%02d.m4v" % i) for i in range(30)]
        bad = {3: self.fixture("text.mp4", "g03.m4v"), 27: self.write("g27.m4v", b"\0" * 64)}
        hashes = {i: sha(p) for i, p in bad.items()}
        result = run_limited(["set", "-j", "4", *paths, "--name", "Grouped"], (40, 40))
        self.assertEqual(result.returncode, 1)
        errors = [l for l in result.stderr.splitlines() if l.startswith("quorvane: ")]
        self.assertEqual(errors, ["quorvane: cannot open %s: not an MPEG-4 file" % bad[i]
                                  for i in sorted(bad)])
        self.assertTrue(result.stderr.endswith("30 files: 28 ok, 2 failed\n"), result.stderr)
        for i, path in enumerate(paths):
            if i in bad:
                self.assertEqual(sha(path), hashes[i])
            else:
                self.assertEqual(self.show_json(path)["name"], "Grouped", path)


class VisibleTextTest(ToolTest):
    HIDDEN = ["\x1b[31m", "\u202e", "\u2066", "\u200f", "\u0085", "\ufeff"]

    def test_values_titles_and_names_reach_the_terminal_visible(self):
        a = self.sample("a.m4v")
        value = "x" + "".join(self.HIDDEN) + "y"
        self.assertEqual(run("set", "-q", a, "--name", value).returncode, 0)
        self.assertEqual(run("chapters", a, "--import", "-",
                             stdin="00:00:00.000 t\u202ei\x1bt\n").returncode, 0)
        bad = os.path.join(self.dir, "n\x9b2J\u202eam.m4v")
        os.fsencode(bad)
        with open(os.fsencode(bad).replace(b"\xc2\x9b", b"\x9b"), "wb") as f:
            f.write(b"not a movie")
        raw_bad = os.fsencode(bad).replace(b"\xc2\x9b", b"\x9b")
        outputs = {
            "show": run_bytes("show", a).stdout,
            "items": run_bytes("show", "--items", a).stdout,
            "dump": run_bytes("show", "--dump", a).stdout,
            "dry-run": run_bytes("set", "-n", a, "--name", "z").stdout,
            "chapters": run_bytes("chapters", a).stdout,
            "error": run_bytes("show", raw_bad).stderr,
            "chapters error": run_bytes("chapters", raw_bad).stderr,
        }
        for label, output in outputs.items():
            with self.subTest(output=label):
                self.assertTrue(output, label)
                for hidden in ["\x1b", "\u202e", "\u2066", "\u200f", "\u0085", "\ufeff"]:
                    self.assertNotIn(hidden.encode(), output)
                self.assertNotIn(b"\x9b", output)
        self.assertIn(b"\\x9b2J\\u202eam.m4v", outputs["error"])
        # JSON keeps the exact value
        self.assertEqual(self.show_json(a)["name"], value)


if __name__ == "__main__":
    unittest.main()
