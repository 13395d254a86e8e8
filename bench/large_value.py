#!/usr/bin/env python3
"""Time and peak memory of `quorvane show` on a file whose title is MIB MiB of zero bytes
(default 200; a sparse file: the title is a hole), each run under a 1 GiB address-space
/ 20 s CPU cap. At 200 MiB the JSON of it is 1.26 GB (each zero written as \\u0000),
written to a file in the scratch folder. Target: every command ends within the cap,
exit 0.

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
        print("A title of %d MiB, under a 1 GiB / 20 s cap; target: exit 0 within the cap."
              % (size >> 20))
        print()
        print("| command | exit | wall | peak RSS | output | message | target |")
        print("|---|---|---|---|---|---|---|")
        for args in [["show"], ["show", "--json"], ["show", "--items"]]:
            out = os.path.join(folder, "out")
            with open(out, "wb") as sink:
                code, wall, peak, said = bench_files.run_capped([tool, *args, path],
                                                                stdout=sink)
            shown = os.path.getsize(out)
            os.remove(out)
            print("| `%s` | %d | %.2f s | %d MiB | %.2f GB | %s | %s |"
                  % (" ".join(args), code, wall, peak, shown / 1e9, said,
                     bench_files.verdict(code == 0)))


if __name__ == "__main__":
    main()
