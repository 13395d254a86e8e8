#!/usr/bin/env python3
"""The tool's default thread count against -j 1: whole processes, interleaved, medians.

    bench/tool_threads.py [--runs N] [--count N] [--before REV] [NAME=BUILD_DIR ...]

Each round runs, for every build in turn, `quorvane set -q --album` (durable, a new value
each round) with -j 1 and with the default -j, then `quorvane show -q --json` with both,
over copies of tests/data/many-tags-mutagen.m4a (1,000 by default). Every set command
saves its own copies, so that each sees the same layouts round after round; the shows
read one shared folder. The figure is the median wall time of the rounds after two
warm-up rounds (11 by default), with the range. --before REV builds REV and this tree in
Release, as bench/process_table.py does. The target, on the last build: the default -j no
slower than -j 1 for set and for show --json.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

from bench_files import DATA, copies, verdict
from process_table import named_builds, wall

WARMUPS = 2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--count", type=int, default=1000, help="files (default 1,000)")
    parser.add_argument("--before", metavar="REV", help="build REV and this tree, run both")
    parser.add_argument("--jobs", type=int, default=3, help="build jobs (default 3)")
    parser.add_argument("builds", nargs="*", metavar="NAME=BUILD_DIR")
    args = parser.parse_args()
    keep = os.environ.get("QUORVANE_BENCH_DIR")
    work = tempfile.mkdtemp(prefix="quorvane-threads.", dir=keep)
    try:
        builds = named_builds(args, work)
        if not builds:
            parser.error("name a build (NAME=BUILD_DIR) or --before REV")
        table(builds, args.runs, args.count, work)
    finally:
        shutil.rmtree(work)


def table(builds, runs, count, work):
    small = os.path.join(DATA, "many-tags-mutagen.m4a")
    shared = copies(small, os.path.join(work, "show"), count)
    files = lambda folder: sorted(os.path.join(folder, f) for f in os.listdir(folder))
    shown = files(shared)

    # (build, command, -j setting) -> function of the round giving the argv
    cmds = []
    for name, folder in builds:
        tool = os.path.join(folder, "tools", "quorvane", "quorvane")
        for jobs in (["-j", "1"], []):
            own = files(copies(small, os.path.join(work, "set-%s-%d" % (name, len(jobs))), count))
            cmds.append((name, "set", jobs, lambda r, t=tool, j=jobs, o=own:
                         [t, "set", "-q"] + j + o + ["--album", "Album %d" % r]))
    for name, folder in builds:
        tool = os.path.join(folder, "tools", "quorvane", "quorvane")
        for jobs in (["-j", "1"], []):
            cmds.append((name, "show --json", jobs,
                         lambda r, t=tool, j=jobs: [t, "show", "-q", "--json"] + j + shown))

    times = [[] for _ in cmds]
    for r in range(WARMUPS + runs):
        for i, (_, _, _, cmd) in enumerate(cmds):
            took = wall(cmd(r))
            if r >= WARMUPS:
                times[i].append(took * 1000)

    print("%d files, %d interleaved rounds after %d warm-up, %d cores, median (range) wall "
          "time; %s." % (count, runs, WARMUPS, os.cpu_count(),
                         ", ".join("%s = %s" % tuple(b) for b in builds)))
    print()
    print("| build | command | `-j 1` | default `-j` |")
    print("|---|---|---|---|")
    medians = {}
    for i in range(0, len(cmds), 2):
        name, what = cmds[i][0], cmds[i][1]
        cells = []
        for k in (i, i + 1):
            t = times[k]
            medians[(name, what, k - i)] = statistics.median(t)
            cells.append("%.1f ms (%.0f to %.0f)" % (statistics.median(t), min(t), max(t)))
        print("| %s | `%s` | %s |" % (name, what, " | ".join(cells)))
    print()
    last = builds[-1][0]
    for what in ("set", "show --json"):
        one, default = medians[(last, what, 0)], medians[(last, what, 1)]
        print("target on %s: `%s` at the default -j no slower than -j 1: %.1f against %.1f ms, "
              "%s" % (last, what, default, one, verdict(default <= one)))


if __name__ == "__main__":
    main()
