#!/usr/bin/env python3
"""Time and peak memory of `quorvane chapters --json` and `--import` on a file whose
tracks carry many tref/chap ids, run under a 1 GiB / 20 s cap.

Usage: hostile_chapter_refs.py QUORVANE [TRACKS IDS_PER_TRACK]
"""
import os
import resource
import struct
import subprocess
import sys
import tempfile
import time


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, version_flags, payload):
    return box(kind, struct.pack(">I", version_flags) + payload)


def track(track_id, ids, handler):
    tkhd = full(b"tkhd", 0, struct.pack(">III", 0, 0, track_id) + bytes(72))
    tref = box(b"tref", box(b"chap", b"".join(struct.pack(">I", i) for i in ids)))
    mdhd = full(b"mdhd", 0, struct.pack(">IIII", 0, 0, 1000, 1000) + bytes(4))
    hdlr = full(b"hdlr", 0, struct.pack(">I4s", 0, handler) + bytes(13))
    return box(b"trak", tkhd + tref + box(b"mdia", mdhd + hdlr))


def hostile(tracks, per_track):
    mvhd = full(b"mvhd", 0, struct.pack(">IIII", 0, 0, 1000, 2000) + bytes(76) +
                struct.pack(">I", tracks + 1))
    traks = [track(t + 1, [(t * 7919 + k) % tracks + 1 for k in range(per_track)],
                   b"text" if t % 2 else b"soun") for t in range(tracks)]
    ftyp = box(b"ftyp", b"M4A \x00\x00\x00\x00M4A isom")
    return ftyp + box(b"moov", mvhd + b"".join(traks)) + box(b"mdat", bytes(64))


def capped():
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    resource.setrlimit(resource.RLIMIT_CPU, (20, 20))


def run(args):
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             preexec_fn=capped)
    _, err = child.communicate()
    elapsed = time.monotonic() - start
    return child.returncode, elapsed, err.decode(errors="replace").strip()


def main():
    tool = sys.argv[1]
    tracks = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    per_track = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "refs.mp4")
        with open(path, "wb") as f:
            f.write(hostile(tracks, per_track))
        lines = os.path.join(tmp, "in.txt")
        with open(lines, "w") as f:
            f.write("00:00:00.000 One\n00:00:01.000 Two\n")
        print("%d tracks x %d ids (%.1f MB)" % (tracks, per_track, os.path.getsize(path) / 1e6))
        for what, args in (("chapters --json", [tool, "chapters", "--json", path]),
                           ("chapters --import", [tool, "chapters", path, "--import", lines])):
            status, elapsed, err = run(["/usr/bin/time", "-f", "%M", *args])
            peak_kb = err.splitlines()[-1] if err else "?"
            print("%-18s exit %s, %.2f s, peak %s KiB%s" % (
                what, status, elapsed, peak_kb,
                "" if status == 0 else " (" + " | ".join(err.splitlines()[:-1]) + ")"))


if __name__ == "__main__":
    main()
