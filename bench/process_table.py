#!/usr/bin/env python3
"""The start-up table: whole processes, interleaved, medians, each row against its
target.

    bench/process_table.py [--quick | --runs N] [--before REV] [NAME=BUILD_DIR ...]

--before REV builds REV ("before") and this tree ("after") in Release, in the scratch
folder, each with this tree's bench/process_bench.cpp and taglib_process_bench.cpp,
then runs both; NAME=BUILD_DIR adds a Release build made elsewhere (bench/process_bench
and tools/quorvane/quorvane in it). The first build with bench/taglib_process_bench
gives TagLib's column; the last one is the one the targets judge.

Every program works on copies of its own, made from the same fixtures in the scratch
folder (QUORVANE_BENCH_DIR, or a new one under TMPDIR removed at the end): 1,000 copies
of tests/data/many-tags-mutagen.m4a per save, a moov-last file behind a 1 GiB sparse
mdat, a moov-first file in front of one (each save adds 100 KB more to its long
description), and 1,000 copies of tests/data/audio.m4a with a 1500x1500 JPEG cover
(about 450 KB). One round runs every program of a row once, in turn, after warm-up
rounds; the figure is the median of the rounds' wall times. fdatasync counts come from
four runs more under strace, not timed, and from four `quorvane set` in a row on a file
`quorvane optimize` has given room. --quick: 3 rounds after 1 warm-up (11 after 2 by
default).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_files import DATA, ROOT, copies, cover_song, moov_first_sparse, sparse_mdat, verdict

# The sources of the whole-process programs, put into the tree of a revision built
# for the "before" column, so that both columns run the same benchmark code.
PROGRAM_SOURCES = ["process_bench.cpp", "taglib_process_bench.cpp", "bench_files.h",
                   "mp4_saves.h", "taglib_saves.h"]
PROGRAM_TARGETS = """
# Whole processes for bench/process_table.py, added to a revision built as "before".
if(NOT TARGET process_bench)
  add_executable(process_bench process_bench.cpp)
  target_link_libraries(process_bench PRIVATE quorvane)
  if(TAGLIB_FOUND)
    add_executable(taglib_process_bench taglib_process_bench.cpp)
    target_link_libraries(taglib_process_bench PRIVATE PkgConfig::TAGLIB)
  endif()
endif()
"""
# GCC 12 at -O3 reports overlaps and overflows inside libstdc++'s inlined copies; older
# revisions made them errors, which stops their Release build.
OLD_GCC_WARNINGS = "-Wno-error=restrict -Wno-error=array-bounds -Wno-error=stringop-overflow"


def build(source, folder, jobs, log):
    targets = ["process_bench", "quorvane_cli"]
    subprocess.run(["cmake", "-S", source, "-B", folder, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DQUORVANE_TESTS=OFF", "-DQUORVANE_PYTHON=OFF",
                    "-DCMAKE_CXX_FLAGS=" + OLD_GCC_WARNINGS], check=True, stdout=log, stderr=log)
    if subprocess.run(["ninja", "-C", folder, "-t", "query", "taglib_process_bench"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        targets.append("taglib_process_bench")
    subprocess.run(["cmake", "--build", folder, "-j", str(jobs), "--target"] + targets,
                   check=True, stdout=log, stderr=log)
    return folder


def named_builds(args, work):
    """The builds a run compares: REV's and this tree's for --before REV (built in `work`),
    then those named NAME=BUILD_DIR."""
    builds = [b.split("=", 1) for b in args.builds]
    if not args.before:
        return builds
    with open(os.path.join(work, "build.log"), "w") as log:
        print("Building %s and this tree (log: %s)" % (args.before, log.name),
              file=sys.stderr, flush=True)
        try:
            return [("before", build_revision(args.before, work, args.jobs, log)),
                    ("after", build(ROOT, os.path.join(work, "after"), args.jobs, log))] + builds
        except subprocess.CalledProcessError:
            log.flush()
            sys.exit("the build failed; its log ends:\n" +
                     "".join(open(log.name).readlines()[-30:]))


def build_revision(rev, work, jobs, log):
    """REV's tree with this tree's whole-process programs, built in work/before."""
    source = os.path.join(work, "before-src")
    os.makedirs(source)
    archive = subprocess.run(["git", "-C", ROOT, "archive", rev], check=True,
                             stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    for name in PROGRAM_SOURCES:
        shutil.copyfile(os.path.join(ROOT, "bench", name), os.path.join(source, "bench", name))
    with open(os.path.join(source, "bench", "CMakeLists.txt"), "a") as f:
        f.write(PROGRAM_TARGETS)
    return build(source, os.path.join(work, "before"), jobs, log)


def wall(cmd):
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(cmd), done.stderr.decode()))
    return took


# Saves counted under strace after the timed rounds: consecutive saves of a file take
# layouts in a cycle (a slot in front, an append that leaves room, ...), so one save
# alone says little.
COUNTED_SAVES = 4


def barriers(cmd, work):
    """fdatasync calls, and io_uring_enter calls where a batch submits its barriers
    through io_uring (each of those carries a round's fdatasyncs)."""
    log = os.path.join(work, "strace.log")
    subprocess.run(["strace", "-f", "-c", "-e", "trace=fdatasync,io_uring_enter", "-o", log] +
                   cmd, check=True, stdout=subprocess.DEVNULL)
    calls = {}
    for line in open(log):
        fields = line.split()
        if fields and fields[-1] in ("fdatasync", "io_uring_enter"):
            calls[fields[-1]] = int(fields[3])
    os.remove(log)
    return calls


def counted_saves(cmd_of_round, first, work):
    """The calls of COUNTED_SAVES runs in a row, from round `first` on."""
    total = {}
    for r in range(first, first + COUNTED_SAVES):
        for name, count in barriers(cmd_of_round(r), work).items():
            total[name] = total.get(name, 0) + count
    return total


def barrier_text(calls, files):
    texts = []
    if calls.get("fdatasync") or not calls.get("io_uring_enter"):
        texts.append("%.2f fdatasync a file and save"
                     % (calls.get("fdatasync", 0) / (COUNTED_SAVES * files)))
    if calls.get("io_uring_enter"):
        texts.append("%.1f io_uring_enter a batch" % (calls["io_uring_enter"] / COUNTED_SAVES))
    return ", ".join(texts)


def optimized_saves(tool, work):
    """fdatasync calls of each of four `quorvane set` in a row on a file `quorvane optimize`
    has just given room, the title and the comments 7 characters longer each time."""
    path = os.path.join(work, "optimized.m4a")
    shutil.copyfile(os.path.join(DATA, "many-tags-mutagen.m4a"), path)
    subprocess.run([tool, "optimize", "-q", path], check=True)
    counts = []
    for i in range(4):
        calls = barriers([tool, "set", "-q", path, "--name", "Title %d" % i + "x" * 7 * i,
                          "--comments", "Comment %d" % i + "y" * 7 * i], work)
        counts.append(calls.get("fdatasync", 0))
    os.remove(path)
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--quick", action="store_true", help="3 rounds after 1 warm-up")
    parser.add_argument("--before", metavar="REV", help="build REV and this tree, run both")
    parser.add_argument("--jobs", type=int, default=3, help="build jobs (default 3)")
    parser.add_argument("builds", nargs="*", metavar="NAME=BUILD_DIR")
    args = parser.parse_args()
    runs, warmups = (3, 1) if args.quick else (args.runs, 2)
    keep = os.environ.get("QUORVANE_BENCH_DIR")
    work = tempfile.mkdtemp(prefix="quorvane-table.", dir=keep)
    try:
        builds = named_builds(args, work)
        if not builds:
            parser.error("name a build (NAME=BUILD_DIR) or --before REV")
        table(builds, runs, warmups, work)
    finally:
        shutil.rmtree(work)


def table(builds, runs, warmups, work):
    taglib = next((os.path.join(d, "bench", "taglib_process_bench") for _, d in builds
                   if os.path.exists(os.path.join(d, "bench", "taglib_process_bench"))), None)
    small = os.path.join(DATA, "many-tags-mutagen.m4a")
    song = cover_song(work)
    shared_small = copies(small, os.path.join(work, "read-small"))
    shared_covers = copies(song, os.path.join(work, "covers"))
    big = sparse_mdat(os.path.join(DATA, "moov-last.mp4"), os.path.join(work, "read-1g.mp4"),
                      1 << 30)

    # Each row: its label, and per program a function of the round giving the command.
    programs = [(name, os.path.join(d, "bench", "process_bench"),
                 os.path.join(d, "tools", "quorvane", "quorvane")) for name, d in builds]
    names = [n for n, _, _ in programs] + (["TagLib"] if taglib else [])
    rows = []

    def row(key, label, ours, theirs=None, files=0):
        """files: the files each run saves, for the barrier counts (0: no saves)."""
        cmds = [ours(name, bench, tool) for name, bench, tool in programs]
        if taglib and theirs:
            cmds.append(theirs)
        rows.append((key, label, cmds, files))

    def own(kind, folder_of):
        made = {}

        def get(name):
            if name not in made:
                made[name] = folder_of(os.path.join(work, "%s-%s" % (kind, name)))
            return made[name]
        return get

    each = own("each", lambda p: copies(small, p))
    grows = own("grow", lambda p: moov_first_sparse(p + ".mp4"))
    batch = own("batch", lambda p: copies(small, p))
    title = "Bench Title %d"

    row("load", "a process that loads the library and exits",
        lambda n, b, t: lambda r: [b, "load"], lambda r: [taglib, "load"])
    row("version", "`quorvane --version`", lambda n, b, t: lambda r: [t, "--version"])
    row("read", "read one 1 GiB file in its own process",
        lambda n, b, t: lambda r: [b, "read", big], lambda r: [taglib, "read", big])
    row("floor", "open, one 4 KiB pread and close of 1,000 small files (one process)",
        lambda n, b, t: lambda r: [b, "floor", shared_small])
    row("read-many", "C API read of 1,000 small files (one process)",
        lambda n, b, t: lambda r: [b, "read-many", shared_small],
        lambda r: [taglib, "read-many", shared_small])
    row("title-each", "durable title change, 1,000 small files one by one",
        lambda n, b, t: lambda r, d=each(n): [b, "title-each", d, title % (r % 2)],
        lambda r, d=each("TagLib"): [taglib, "title-each", d, title % (r % 2)], files=1000)
    row("grow", "durable 100 KB grow-save on a 1 GiB movie",
        lambda n, b, t: lambda r, f=grows(n): [b, "grow", f, str(100000 * (r + 1))],
        lambda r, f=grows("TagLib"): [taglib, "grow", f, str(100000 * (r + 1))], files=1)
    row("save-all", "1,000 one-field saves in one `TagFile::saveAll`",
        lambda n, b, t: lambda r, d=batch(n): [b, "save-all", d, title % (r % 2)],
        lambda r, d=each("TagLib"): [taglib, "title-each", d, title % (r % 2)], files=1000)
    row("items", "`TagFile::items()` of 1,000 files with a 450 KB cover",
        lambda n, b, t: lambda r: [b, "items", shared_covers],
        lambda r: [taglib, "covers", shared_covers])

    print("Whole processes, %d interleaved rounds after %d warm-up, median wall time; %s." %
          (runs, warmups, ", ".join("%s = %s" % (n, d) for n, d in builds)))
    print()
    print("| work | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    figures = {}  # key -> (ms of the last build, ms of TagLib or None, its barrier calls)
    for key, label, cmds, files in rows:
        times = [[] for _ in cmds]
        for w in range(warmups):  # page cache, first saves
            for c in cmds:
                wall(c(w))
        for r in range(warmups, warmups + runs):
            for i, c in enumerate(cmds):
                times[i].append(wall(c(r)))
        cells, calls = [], {}
        for i, c in enumerate(cmds):
            ms = statistics.median(times[i]) * 1000
            cell = "%.1f ms" % ms if ms < 1000 else "%.2f s" % (ms / 1000)
            if files and i < len(programs):
                calls = counted_saves(c, warmups + runs, work)
                cell += " (%s)" % barrier_text(calls, files)
            elif files:
                cell += " (not durable)"
            cells.append(cell)
        ours = statistics.median(times[len(programs) - 1]) * 1000
        theirs = statistics.median(times[-1]) * 1000 if len(cmds) > len(programs) else None
        figures[key] = (ours, theirs, calls)
        cells += [""] * (len(names) - len(cells))
        print("| " + label + " | " + " | ".join(cells) + " |", flush=True)
    counts = [optimized_saves(tool, work) for _, _, tool in programs]
    figures["optimized"] = (None, None, {"fdatasync": sum(counts[-1])})
    cells = ["%d fdatasync (%s)" % (sum(c), ", ".join(map(str, c))) for c in counts]
    print("| four `quorvane set` in a row after `quorvane optimize` (not timed) | " +
          " | ".join(cells + [""] * (len(names) - len(cells))) + " |")
    print()
    targets(figures, programs[-1][0])


def targets(f, name):
    """The targets of the table, judged on the last build's figures."""
    lines = []

    def against_taglib(key, text, limit):
        ours, theirs, _ = f[key]
        if theirs is not None:
            lines.append((text, "%.2fx TagLib's" % (ours / theirs), verdict(ours <= limit * theirs)))

    against_taglib("load", "loading the library and exiting: within 1.3x of TagLib's", 1.3)
    ours = f["version"][0]
    lines.append(("`quorvane --version` under 4 ms", "%.1f ms" % ours, verdict(ours < 4)))
    against_taglib("read", "one 1 GiB file read in its own process: within 1.3x of TagLib's", 1.3)
    load, floor, many = f["load"][0], f["floor"][0], f["read-many"][0]
    lines.append(("C API read of 1,000 files within 2x of the floor, net of start-up",
                  "%.1f ms against %.1f ms" % (many - load, floor - load),
                  verdict(many - load <= 2 * max(floor - load, 0.1))))
    syncs = f["optimized"][2]["fdatasync"]
    lines.append(("four saves in a row on an optimized file: 8 fdatasync or fewer",
                  "%d" % syncs, verdict(syncs <= 8)))
    against_taglib("grow", "100 KB grow-save on a 1 GiB movie no slower than TagLib's (which"
                   " rewrites the movie)", 1.0)
    ours, theirs, _ = f["save-all"]
    if theirs is not None:
        lines.append(("1,000 durable saves in one saveAll: 2x faster than TagLib's loop",
                      "%.1fx faster" % (theirs / ours), verdict(2 * ours <= theirs)))
    against_taglib("items", "items() of the cover files: no slower than TagLib's read", 1.0)
    print("Targets, on %s:" % name)
    print()
    print("| target | figure | |")
    print("|---|---|---|")
    for text, figure, ok in lines:
        print("| %s | %s | %s |" % (text, figure, ok))


if __name__ == "__main__":
    main()
