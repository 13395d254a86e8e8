#!/usr/bin/env python3
"""Time and peak memory of `quorvane chapters --json` and `--import` on a file whose
tracks carry many tref/chap ids, run under a 1 GiB / 20 s cap. Target: both end within
the cap with exit 0 (the import of more ids than a chapter write takes is refused, exit 1).

Usage: hostile_chapter_refs.py QUORVANE [TRACKS IDS_PER_TRACK]
"""
import os
import struct
import sys
import tempfile

from bench_files import box, full, run_capped, verdict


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


def main():
    tool = sys.argv[1]
    tracks = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    per_track = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    with tempfile.TemporaryDirectory(prefix="quorvane-chapter-refs.") as tmp:
        path = os.path.join(tmp, "refs.mp4")
        with open(path, "wb") as f:
            f.write(hostile(tracks, per_track))
        lines = os.path.join(tmp, "in.txt")
        with open(lines, "w") as f:
            f.write("00:00:00.000 One\n00:00:01.000 Two\n")
        print("%d tracks x %d ids (%.1f MB); target: each command within the 1 GiB / 20 s cap,"
              " exit 0 (1 for a refused import)" % (tracks, per_track,
                                                   os.path.getsize(path) / 1e6))
        for what, args in (("chapters --json", [tool, "chapters", "--json", path]),
                           ("chapters --import", [tool, "chapters", path, "--import", lines])):
            status, elapsed, peak, err = run_capped(args)
            allowed = (0, 1) if what == "chapters --import" else (0,)
            print("%-18s exit %s, %.2f s, peak %d MiB%s: %s" % (
                what, status, elapsed, peak, "" if status == 0 else " (" + err + ")",
                verdict(status in allowed)))


if __name__ == "__main__":
    main()
