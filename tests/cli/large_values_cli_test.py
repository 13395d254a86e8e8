"""End-to-end tests of values far larger than a line: shown in pieces that read as the
whole, and a process out of memory that says so."""

import json
import os
import resource
import struct
import subprocess
import unittest

from cli_test import TOOL, ToolTest, row, run


def with_huge_title(source, target, size):
    """A copy of `source` whose moov, moved to the end, holds a title of `size` zero
    bytes, written as a hole."""
    with open(source, "rb") as f:
        data = f.read()

    def boxes(start, end):
        pos = start
        while pos + 8 <= end:
            n, kind = struct.unpack(">I4s", data[pos:pos + 8])
            yield kind, pos, pos + n
            pos += n

    moov = next(b for b in boxes(0, len(data)) if b[0] == b"moov")
    chain, span = [], (moov[1] + 8, moov[2])
    for kind, skip in [(b"udta", 0), (b"meta", 4), (b"ilst", 0)]:
        start, end = next((s, e) for k, s, e in boxes(*span) if k == kind)
        chain.append(start)
        span = (start + 8 + skip, end)
    ilst_end = span[1]
    item = struct.pack(">I4sI4sII", 24 + size, b"\xa9nam", 16 + size, b"data", 1, 0)
    moved = bytearray(data[moov[1]:ilst_end]) + item
    for at in [moov[1]] + chain:
        n = struct.unpack(">I", data[at:at + 4])[0]
        moved[at - moov[1]:at - moov[1] + 4] = struct.pack(">I", n + len(item) + size)
    with open(target, "wb") as f:
        f.write(data[:moov[1]])
        f.write(struct.pack(">I4s", moov[2] - moov[1], b"free"))
        f.write(bytes(moov[2] - moov[1] - 8))
        f.write(data[moov[2]:])
        f.write(moved)
        f.seek(size, 1)
        f.write(data[ilst_end:moov[2]])
        f.truncate(f.tell())
    return target


class LargeValueTest(ToolTest):
    def test_a_value_written_in_pieces_reads_as_the_whole(self):
        # Two-, three- and four-byte characters, CR LF and a control character, so that
        # pieces of any size end inside one of them somewhere.
        title = ("a\u00e9\u20ac\U0001f600\r\n\x01" * 40000) + "end"
        path = self.sample()
        result = run("set", path, "--from-json", "-", stdin=json.dumps({"name": title}))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.show_json(path)["name"], title)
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

        def cap():
            resource.setrlimit(resource.RLIMIT_AS, (480 << 20, 480 << 20))

        for args in [["show"], ["show", "--json"]]:
            with self.subTest(args=args):
                result = subprocess.run([TOOL, *args, path], capture_output=True, text=True,
                                        preexec_fn=cap, timeout=120)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("out of memory", result.stderr)
                self.assertNotIn("bad_alloc", result.stderr)


if __name__ == "__main__":
    unittest.main()
