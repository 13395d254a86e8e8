#!/usr/bin/env python3
"""Time and peak memory of `quorvane show` on a file whose title is 200 MiB of zero bytes
(a sparse file: the title is a hole), each run under a 1 GiB address-space / 20 s CPU cap,
timed by /usr/bin/time -v. The JSON of it is 1.26 GB (each zero written as \\u0000).

Usage: large_value.py QUORVANE [MIB]   (build/tools/quorvane/quorvane)
"""
import os
import resource
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "samples", "sample.m4v")


def with_huge_title(target, size):
    """The sample with its moov moved to the end, holding a title of `size` zero bytes."""
    data = open(SAMPLE, "rb").read()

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
    item = struct.pack(">I4sI4sII", 24 + size, b"\xa9nam", 16 + size, b"data", 1, 0)
    moved = bytearray(data[moov[1]:span[1]]) + item
    for at in [moov[1]] + chain:
        n = struct.unpack(">I", data[at:at + 4])[0]
        moved[at - moov[1]:at - moov[1] + 4] = struct.pack(">I", n + len(item) + size)
    with open(target, "wb") as f:
        f.write(data[:moov[1]])
        f.write(struct.pack(">I4s", moov[2] - moov[1], b"free") + bytes(moov[2] - moov[1] - 8))
        f.write(data[moov[2]:])
        f.write(moved)
        f.seek(size, 1)
        f.write(data[span[1]:moov[2]])
        f.truncate(f.tell())


def capped():
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    resource.setrlimit(resource.RLIMIT_CPU, (20, 20))


def main():
    tool = sys.argv[1]
    size = int(sys.argv[2]) << 20 if len(sys.argv) > 2 else 200 << 20
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "large-title.m4v")
        with_huge_title(path, size)
        print("| command | exit | wall | peak RSS | output | message |")
        print("|---|---|---|---|---|---|")
        for args in [["show"], ["show", "--json"], ["show", "--items"]]:
            out = os.path.join(folder, "out")
            with open(out, "wb") as sink:
                child = subprocess.run(["/usr/bin/time", "-v", tool, *args, path], stdout=sink,
                                       stderr=subprocess.PIPE, preexec_fn=capped)
            report = child.stderr.decode(errors="replace")
            said = report.split("\tCommand being timed")[0].strip().replace("\n", " ")[:80]
            fields = dict(line.strip().split(": ", 1) for line in report.splitlines()
                          if ": " in line and line.startswith("\t"))
            peak = int(fields.get("Maximum resident set size (kbytes)", "0")) // 1024
            wall = fields.get("Elapsed (wall clock) time (h:mm:ss or m:ss)", "?")
            print("| `%s` | %d | %s | %d MB | %.2f GB | %s |"
                  % (" ".join(args), child.returncode, wall, peak,
                     os.path.getsize(out) / 1e9, said))


if __name__ == "__main__":
    main()
