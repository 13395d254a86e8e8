"""What the benchmark scripts share: the files they make from the fixtures, and
commands run under a memory and CPU cap with their time and peak memory."""
import os
import resource
import shutil
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data")
sys.path.insert(0, os.path.join(ROOT, "scripts", "fixtures"))
from boxes import with_huge_title  # noqa: E402,F401  (the test box builder's)


def boxes(raw, start=0, end=None):
    """(type, offset, size) of each box from `start` to `end`."""
    end = len(raw) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", raw[pos:pos + 8])
        yield kind, pos, size
        pos += size


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, version, payload, flags=0):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def copies(source, folder, count=1000):
    """folder/0.m4a .. folder/{count-1}.m4a, each a copy of `source`."""
    os.makedirs(folder)
    for i in range(count):
        shutil.copyfile(source, os.path.join(folder, "%d.m4a" % i))
    return folder


def sparse_mdat(source, target, holes):
    """`source` (ftyp, an 8-byte free, mdat, the rest) with the mdat given a 64-bit size
    and `holes` bytes of holes after its media. The free box is left out, so the 8 bytes
    the size gains keep every chunk offset right."""
    raw = open(source, "rb").read()
    parts = list(boxes(raw))
    kinds = [k for k, _, _ in parts]
    free = kinds.index(b"free")
    if kinds[free + 1] != b"mdat" or parts[free][2] != 8:
        raise ValueError("%s: no 8-byte free box just before the mdat" % source)
    with open(target, "wb") as out:
        for kind, pos, size in parts:
            if kind == b"mdat":
                media = raw[pos + 8:pos + size]
                out.write(struct.pack(">I4sQ", 1, b"mdat", 16 + len(media) + holes) + media)
                out.seek(holes, 1)
            elif kind != b"free":
                out.write(raw[pos:pos + size])
    return target


def moov_first_sparse(target, payload=1 << 30):
    """faststart.mp4 (moov first) with an mdat of `payload` bytes, holes past the media."""
    raw = open(os.path.join(DATA, "faststart.mp4"), "rb").read()
    mdat = next(p for k, p, s in boxes(raw) if k == b"mdat")
    with open(target, "wb") as f:
        f.write(raw[:mdat] + struct.pack(">I4s", 8 + payload, b"mdat") + raw[mdat + 8:])
        f.truncate(mdat + 8 + payload)
    return target


def cover_jpeg(path):
    """A 1500x1500 JPEG of about 450 KB (ImageMagick plasma, quality 90)."""
    subprocess.run(["convert", "-size", "1500x1500", "-seed", "7", "plasma:fractal", "-depth",
                    "8", "-blur", "0x1", "-quality", "90", path], check=True)
    return path


def cover_song(folder):
    """tests/data/audio.m4a with cover_jpeg's cover, stored by ffmpeg as an attached
    picture."""
    jpeg = cover_jpeg(os.path.join(folder, "cover-1500.jpg"))
    song = os.path.join(folder, "cover-song.m4a")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", os.path.join(DATA, "audio.m4a"),
                    "-i", jpeg, "-map", "0", "-map", "1", "-c", "copy", "-disposition:v:0",
                    "attached_pic", "-metadata", "title=Song", song], check=True)
    return song


CAP_BYTES = 1 << 30
CAP_SECONDS = 20


def capped():
    """A child's limits: 1 GiB of address space, 20 s of CPU."""
    resource.setrlimit(resource.RLIMIT_AS, (CAP_BYTES, CAP_BYTES))
    resource.setrlimit(resource.RLIMIT_CPU, (CAP_SECONDS, CAP_SECONDS))


def run_capped(args, env=None, stdout=subprocess.DEVNULL):
    """Runs `args` under the cap and /usr/bin/time -v: exit status (negative for a
    signal), wall seconds, peak RSS in MiB and the first 160 characters it printed on
    stderr."""
    start = time.monotonic()
    child = subprocess.run(["/usr/bin/time", "-v"] + list(args), stdout=stdout,
                           stderr=subprocess.PIPE, preexec_fn=capped, env=env)
    elapsed = time.monotonic() - start
    report = child.stderr.decode(errors="replace")
    peak = 0
    for line in report.splitlines():
        if "Maximum resident set size" in line:
            peak = int(line.split(":")[1]) // 1024
    code = child.returncode
    for line in report.splitlines():
        if line.startswith("Command terminated by signal"):
            code = -int(line.split()[-1])
    said = report.split("\tCommand being timed")[0].splitlines()
    said = [line for line in said
            if not line.startswith(("Command exited", "Command terminated"))]
    return code, elapsed, peak, " ".join(said).strip()[:160]


def verdict(ok):
    return "met" if ok else "NOT met"
