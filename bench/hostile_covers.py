#!/usr/bin/env python3
"""Time and peak memory of `quorvane show` and `quorvane set --artwork` on hostile
covers, each run under a 1 GiB address-space / 20 s CPU cap:

- a HEIC cover that is a grid of 100x100 tiles (each the 64x64 tile of
  tests/data/images/blocks.heic): about 441 KB;
- a JPEG 2000 codestream of a few hundred bytes claiming 7071x7071 pixels of four components
  (tests/data/images/rgb.j2k with its size header replaced);
- and, within the limits, a grid of 16x16 tiles and a 5000x5000 RGBA codestream.

Also the record API's decode of each (Python's Image.from_bytes(...).rgba()).

Usage: hostile_covers.py QUORVANE PYTHON_MODULE_DIR
  (build/tools/quorvane/quorvane build/python/module)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from bench_files import DATA, box, full, run_capped, verdict

IMAGES = os.path.join(DATA, "images")


def heic_grid(columns, rows, extra_items=0):
    fixture = open(os.path.join(IMAGES, "blocks.heic"), "rb").read()
    at = fixture.index(b"hvcC") - 4
    hvcc = fixture[at:at + struct.unpack(">I", fixture[at:at + 4])[0]]
    tile = fixture[fixture.index(b"mdat") + 4:]
    tiles = columns * rows
    grid = tiles + 1
    items = tiles + 1 + extra_items

    def meta(tile_offset):
        hdlr = bytes(4) + b"pict" + bytes(13)
        infos = struct.pack(">H", items)
        for item in range(1, items + 1):
            kind = b"hvc1" if item <= tiles else b"grid" if item == grid else b"Exif"
            infos += full(b"infe", 2, struct.pack(">HH4s", item, 0, kind) + b"\0")
        dimg = struct.pack(">HH", grid, tiles) + b"".join(
            struct.pack(">H", item) for item in range(1, tiles + 1))
        associations = struct.pack(">I", grid)
        for item in range(1, grid + 1):
            associations += struct.pack(">H", item) + (
                bytes([1, 3]) if item == grid else bytes([2, 0x81, 2]))
        properties = box(b"ipco", hvcc + full(b"ispe", 0, struct.pack(">II", 64, 64)) +
                         full(b"ispe", 0, struct.pack(">II", 64 * columns, 64 * rows)))
        properties += full(b"ipma", 0, associations)
        locations = bytes([0x44, 0x40]) + struct.pack(">H", grid)
        for item in range(1, grid + 1):
            in_idat = item == grid
            locations += struct.pack(">HHHIHII", item, 1 if in_idat else 0, 0, 0, 1,
                                     0 if in_idat else tile_offset,
                                     8 if in_idat else len(tile))
        description = struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, 64 * columns,
                                  64 * rows)
        return full(b"meta", 0, full(b"hdlr", 0, hdlr) + full(b"pitm", 0,
                                                                struct.pack(">H", grid)) +
                    full(b"iinf", 0, infos) + full(b"iref", 0, box(b"dimg", dimg)) +
                    box(b"iprp", properties) + full(b"iloc", 1, locations) +
                    box(b"idat", description))

    ftyp = box(b"ftyp", b"heic\0\0\0\0mif1heic")
    offset = len(ftyp) + len(meta(0)) + 8
    return ftyp + meta(offset) + box(b"mdat", tile)


def j2k_claiming(width, height, components):
    """rgb.j2k with its SIZ segment replaced: one tile of the whole image."""
    fixture = open(os.path.join(IMAGES, "rgb.j2k"), "rb").read()
    assert fixture[2:4] == b"\xff\x51"
    old_length = struct.unpack(">H", fixture[4:6])[0]
    old_components = struct.unpack(">H", fixture[40:42])[0]
    component = fixture[42:45]  # precision, subsampling of the first
    siz = struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, width, height, 0, 0, components)
    siz += component * components
    rest = fixture[4 + old_length:]
    assert old_length == 38 + 3 * old_components
    return fixture[:2] + b"\xff\x51" + struct.pack(">H", len(siz) + 2) + siz + rest


STORE = """
import sys, quorvane
with quorvane.TagFile(sys.argv[1], edit=True) as tags:
    tags.add_cover(quorvane.Cover(open(sys.argv[2], "rb").read()))
    tags.save()
"""

DECODE = """
import sys, quorvane
try:
    image = quorvane.Image.from_bytes(open(sys.argv[1], "rb").read())
    print(len(image.rgba or b""), "bytes of pixels", file=sys.stderr)
except ValueError as refused:
    print("refused:", refused, file=sys.stderr)
"""


def main():
    tool = sys.argv[1]
    module = sys.argv[2]
    song = os.path.join(DATA, "audio.m4a")
    python = [sys.executable, "-c"]
    env = dict(os.environ, PYTHONPATH=module)
    # Each cover, whether `set --artwork` stores it and whether the decode gives its
    # pixels. Past the limits both refuse. The codestreams keep the small fixture's
    # data, so they do not decode in full: the tool refuses to store such a cover, the
    # decode within the limits gives what there is.
    covers = {
        "heic grid 100x100 tiles": ("grid.heic", heic_grid(100, 100), False, False),
        "j2k 7071x7071 RGBA": ("big.j2k", j2k_claiming(7071, 7071, 4), False, False),
        "heic grid 16x16 tiles": ("grid16.heic", heic_grid(16, 16), True, True),
        "j2k 5000x5000 RGBA": ("within.j2k", j2k_claiming(5000, 5000, 4), False, True),
    }
    print("Target: every command within the 1 GiB / 20 s cap; a cover past the limits"
          " refused by `set --artwork` and by the decode, one within them decoded (and"
          " stored when it decodes in full); `show` of a file holding any of them exits 0.")
    with tempfile.TemporaryDirectory(prefix="quorvane-hostile-covers.") as tmp:
        for what, (name, data, stores, decodes) in covers.items():
            cover = os.path.join(tmp, name)
            with open(cover, "wb") as out:
                out.write(data)
            target = os.path.join(tmp, "song.m4a")
            shutil.copyfile(song, target)
            # The cover stored as it is, for `show` to read it back.
            stored = os.path.join(tmp, "stored.m4a")
            shutil.copyfile(song, stored)
            subprocess.run(python + [STORE, stored, cover], env=env, check=True)
            print(f"{what}: {len(data)} bytes")
            for label, args in (("set --artwork", [tool, "set", target, "--artwork", cover]),
                                ("show", [tool, "show", stored]),
                                ("Image.rgba()", python + [DECODE, cover])):
                code, elapsed, peak, err = run_capped(args, env)
                if label == "show":
                    ok = code == 0
                elif label == "set --artwork":
                    ok = code == 0 if stores else code > 0
                else:
                    ok = code == 0 and ("bytes of pixels" in err) == decodes
                print(f"  {label:14} exit {code:3}  {elapsed:6.2f} s  peak {peak:5} MiB  {err}:"
                      f" {verdict(ok)}")


if __name__ == "__main__":
    main()
