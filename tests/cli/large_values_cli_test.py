"""End-to-end tests of values far larger than a line: shown in pieces that read as the
whole, and a process out of memory that says so."""

import json
import os
import resource
import subprocess
import sys
import unittest

from cli_test import TOOL, ToolTest, row, run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                "fixtures"))
from boxes import with_huge_title  # noqa: E402


class LargeValueTest(ToolTest):
    def test_a_value_written_in_pieces_reads_as_the_whole(self):
        # Two-, three- and four-byte characters, CR LF and a control character, so that
        # pieces of any size end inside one of them somewhere; and every character JSON
        # escapes, so that the line is the one a JSON writer makes, byte for byte.
        title = ("a\u00e9\u20ac\U0001f600\r\n\x01" * 40000) + "end"
        escaped = "".join(chr(c) for c in range(1, 0x20)) + "\"\\\x7f/"
        path = self.sample()
        result = run("set", path, "--from-json", "-",
                     stdin=json.dumps({"name": title, "album": escaped * 10000}))
        self.assertEqual(result.returncode, 0, result.stderr)
        line = run("show", "--json", "--no-properties", path).stdout
        self.assertEqual(json.loads(line)["name"], title)
        self.assertEqual(line, json.dumps(json.loads(line), ensure_ascii=False,
                                          separators=(",", ":")) + "\n")
        shown = run("show", "--no-properties", path)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        indent = "\n" + " " * len(row("name", ""))
        expected = row("name", title.replace("\r\n", indent).replace("\x01", "?")) + "\n"
        self.assertIn(expected, shown.stdout)

    @unittest.skipIf(os.environ.get("QUORVANE_SANITIZE"),
                     "a sanitizer's shadow memory does not fit under an address space limit")
    def test_out_of_memory_is_said_so(self):
        path = with_huge_title(os.path.join(os.environ["QUORVANE_SAMPLES"], "sample.m4v"),
                               os.path.join(self.dir, "huge.m4v"), 200 << 20)

        # Room for the moov the open reads, not for the value decoded from it as well: a
        # getter that runs out of memory must fail the file, not show it without the title.
        def cap():
            resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))

        for args in [["show"], ["show", "--json"]]:
            with self.subTest(args=args):
                result = subprocess.run([TOOL, *args, path], capture_output=True, text=True,
                                        preexec_fn=cap, timeout=120)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("out of memory", result.stderr)
                self.assertNotIn("bad_alloc", result.stderr)


if __name__ == "__main__":
    unittest.main()
