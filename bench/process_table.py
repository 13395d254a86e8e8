#!/usr/bin/env python3
"""The start-up table: whole processes, interleaved, medians.

    bench/process_table.py [--runs N] NAME=BUILD_DIR [NAME=BUILD_DIR ...]

Each BUILD_DIR is a Release build of this tree (bench/process_bench and
tools/quorvane/quorvane in it); the first one with bench/taglib_process_bench
gives TagLib's column. Every program works on copies of its own, made from the
same fixtures in a scratch folder (QUORVANE_BENCH_DIR or a new one in /tmp):
1,000 copies of tests/data/many-tags-mutagen.m4a per save, a moov-last file
behind a 1 GiB sparse mdat, a moov-first file in front of one (each save adds
100 KB more to its long description), and 1,000 copies of tests/data/audio.m4a
with a 1500x1500 JPEG cover (ImageMagick, about 450 KB; stored by
ffmpeg as an attached picture). One round runs every program of a row once, in turn; the
figure is the median of the rounds' wall times. fdatasync counts come from one
run more under strace, not timed.
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data")


def boxes(raw):
    pos = 0
    while pos + 8 <= len(raw):
        size, kind = struct.unpack(">I4s", raw[pos:pos + 8])
        yield kind, pos, size
        pos += size


def copies(src, folder, count=1000):
    os.makedirs(folder)
    for i in range(count):
        shutil.copyfile(src, os.path.join(folder, "%d.m4a" % i))
    return folder


def read_1g(path):
    raw = open(os.path.join(DATA, "moov-last.mp4"), "rb").read()
    parts = {k: raw[p:p + s] for k, p, s in boxes(raw)}
    payload = 1 << 30
    with open(path, "wb") as f:
        # ftyp + 64-bit mdat header is as long as ftyp + free + mdat header:
        # the chunk offsets stay right.
        f.write(parts[b"ftyp"] + struct.pack(">I4sQ", 1, b"mdat", 16 + payload) +
                parts[b"mdat"][8:])
        f.truncate(len(parts[b"ftyp"]) + 16 + payload)
        f.seek(0, 2)
        f.write(parts[b"moov"])
    return path


def grow_1g(path):
    raw = open(os.path.join(DATA, "faststart.mp4"), "rb").read()
    mdat = next(p for k, p, s in boxes(raw) if k == b"mdat")
    with open(path, "wb") as f:
        f.write(raw[:mdat] + struct.pack(">I4s", 8 + (1 << 30), b"mdat") + raw[mdat + 8:])
        f.truncate(mdat + 8 + (1 << 30))
    return path


def cover_song(work):
    jpeg = os.path.join(work, "cover-1500.jpg")
    subprocess.run(["convert", "-size", "1500x1500", "-seed", "7", "plasma:fractal", "-depth",
                    "8", "-blur", "0x1", "-quality", "90", jpeg], check=True)
    song = os.path.join(work, "cover-song.m4a")
    subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(DATA, "audio.m4a"), "-i", jpeg,
                    "-map", "0", "-map", "1", "-c", "copy", "-disposition:v:0", "attached_pic",
                    "-metadata", "title=Song", song], check=True)
    return song


def wall(cmd):
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(cmd), done.stderr.decode()))
    return took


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
    text = "%d fdatasync" % calls.get("fdatasync", 0)
    if calls.get("io_uring_enter"):
        text += ", %d io_uring_enter" % calls["io_uring_enter"]
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    taglib = next((os.path.join(d, "bench", "taglib_process_bench") for _, d in builds
                   if os.path.exists(os.path.join(d, "bench", "taglib_process_bench"))), None)
    work = os.environ.get("QUORVANE_BENCH_DIR") or tempfile.mkdtemp(prefix="quorvane-table.")
    small = os.path.join(DATA, "many-tags-mutagen.m4a")
    song = cover_song(work)
    shared_small = copies(small, os.path.join(work, "read-small"))
    shared_covers = copies(song, os.path.join(work, "covers"))
    big = read_1g(os.path.join(work, "read-1g.mp4"))

    # Each row: its label, and per program a function of the round giving the command.
    programs = [(name, os.path.join(d, "bench", "process_bench"),
                 os.path.join(d, "tools", "quorvane", "quorvane")) for name, d in builds]
    names = [n for n, _, _ in programs] + (["TagLib"] if taglib else [])
    rows = []

    def row(label, ours, theirs=None, syncs=False):
        cmds = [ours(name, bench, tool) for name, bench, tool in programs]
        if taglib and theirs:
            cmds.append(theirs)
        rows.append((label, cmds, syncs))

    row("a process that loads the library and exits", lambda n, b, t: lambda r: [b, "load"],
        lambda r: [taglib, "load"])
    row("`quorvane --version`", lambda n, b, t: lambda r: [t, "--version"])
    row("read one 1 GiB file in its own process", lambda n, b, t: lambda r: [b, "read", big],
        lambda r: [taglib, "read", big])
    row("C API read of 1,000 small files (one process)",
        lambda n, b, t: lambda r: [b, "read-many", shared_small],
        lambda r: [taglib, "read-many", shared_small])

    def own(kind, src, folder_of):
        made = {}
        def get(name):
            if name not in made:
                made[name] = folder_of(src, os.path.join(work, "%s-%s" % (kind, name)))
            return made[name]
        return get

    each = own("each", small, copies)
    row("durable title change, 1,000 small files one by one",
        lambda n, b, t: lambda r, d=each(n): [b, "title-each", d, "Bench Title %d" % (r % 2)],
        lambda r, d=each("TagLib"): [taglib, "title-each", d, "Bench Title %d" % (r % 2)],
        syncs=True)
    grows = own("grow", None, lambda _, p: grow_1g(p + ".mp4"))
    row("durable 100 KB grow-save on a 1 GiB movie",
        lambda n, b, t: lambda r, f=grows(n): [b, "grow", f, str(100000 * (r + 1))],
        lambda r, f=grows("TagLib"): [taglib, "grow", f, str(100000 * (r + 1))], syncs=True)
    batch = own("batch", small, copies)
    row("1,000 one-field saves in one `TagFile::saveAll`",
        lambda n, b, t: lambda r, d=batch(n): [b, "save-all", d, "Bench Title %d" % (r % 2)],
        lambda r, d=each("TagLib"): [taglib, "title-each", d, "Bench Title %d" % (r % 2)],
        syncs=True)
    row("`TagFile::items()` of 1,000 files with a 450 KB cover",
        lambda n, b, t: lambda r: [b, "items", shared_covers],
        lambda r: [taglib, "covers", shared_covers])

    print("Whole processes, %d interleaved rounds, median wall time; %s." %
          (args.runs, ", ".join("%s = %s" % (n, d) for n, d in builds)))
    print()
    print("| work | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for label, cmds, syncs in rows:
        times = [[] for _ in cmds]
        for w in range(2):  # warm-up rounds: page cache, first saves
            for c in cmds:
                wall(c(w))
        for r in range(2, 2 + args.runs):
            for i, c in enumerate(cmds):
                times[i].append(wall(c(r)))
        cells = []
        for i, c in enumerate(cmds):
            ms = statistics.median(times[i]) * 1000
            cell = "%.1f ms" % ms if ms < 1000 else "%.2f s" % (ms / 1000)
            if syncs and (i < len(programs)):
                cell += " (%s)" % barriers(c(2 + args.runs), work)
            elif syncs:
                cell += " (not durable)"
            cells.append(cell)
        cells += [""] * (len(names) - len(cells))
        print("| " + label + " | " + " | ".join(cells) + " |", flush=True)
    if not os.environ.get("QUORVANE_BENCH_DIR"):
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
