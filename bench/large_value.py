#!/usr/bin/env python3
"""Time and peak memory of `quorvane show` on a file whose title is MIB MiB of zero bytes
(default 200; a sparse file: the title is a hole), each run under a 1 GiB address-space
/ 20 s CPU cap. At 200 MiB the JSON of it is 2.52 GB (the title, then its "fields" entry,
each zero written as \\u0000), written to a file in the scratch folder. Target: every
command ends within the cap, exit 0, its peak at most 3 times the value (the moov read
once, the value decoded once, and for JSON its "fields" copy) and 16 MiB of its own.

Usage: large_value.py QUORVANE [MIB]   (build/tools/quorvane/quorvane)
"""
import os
import sys
import tempfile

import bench_files

SAMPLE = os.path.join(bench_files.ROOT, "samples", "sample.m4v")


def main():
    tool = sys.argv[1]
    size = int(sys.argv[2]) << 20 if len(sys.argv) > 2 else 200 << 20
    with tempfile.TemporaryDirectory(prefix="quorvane-large-value.") as folder:
        path = bench_files.with_huge_title(SAMPLE, os.path.join(folder, "large-title.m4v"), size)
        print("A title of %d MiB, under a 1 GiB / 20 s cap; target: exit 0 within the cap, "
              "peak at most 3x the value + 16 MiB." % (size >> 20))
        print()
        print("| command | exit | wall | peak RSS | x value | output | message | target |")
        print("|---|---|---|---|---|---|---|---|")
        for args in [["show"], ["show", "--json"], ["show", "--items"], ["show", "--csv"]]:
            out = os.path.join(folder, "out")
            with open(out, "wb") as sink:
                code, wall, peak, said = bench_files.run_capped([tool, *args, path],
                                                                stdout=sink)
            shown = os.path.getsize(out)
            os.remove(out)
            times = peak / (size >> 20)
            print("| `%s` | %d | %.2f s | %d MiB | %.1f | %.2f GB | %s | %s |"
                  % (" ".join(args), code, wall, peak, times, shown / 1e9, said,
                     bench_files.verdict(code == 0 and peak <= 3 * (size >> 20) + 16)))


if __name__ == "__main__":
    main()
