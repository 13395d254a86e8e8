"""Prints, as JSON, what ffprobe sees of the media of MPEG-4 files: for each path,
{"streams": [[index, type, codec, attached picture (a cover) or not]],
"packets": [[stream, pts, dts, duration, size, flags, md5 of the data, in media]]},
or null where ffprobe fails. A packet's position in the file is left out, so a file
whose media moved compares equal when the media is the same; "in media" says whether
its bytes lie wholly inside a top-level mdat box (a sample table of a file whose media
was cut off points at other boxes or past the end, whose bytes are not media)."""
import json
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ENTRIES = ("stream=index,codec_type,codec_name:stream_disposition=attached_pic:"
           "packet=stream_index,pts,dts,duration,size,pos,flags,data_hash")


def media_ranges(path):
    """The [begin, end) of the payload of every top-level mdat box."""
    with open(path, "rb") as f:
        data = f.read()
    ranges, at = [], 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            if at + 16 > len(data):
                break
            size, header = struct.unpack(">Q", data[at + 8:at + 16])[0], 16
        elif size == 0:
            size = len(data) - at
        if size < header or at + size > len(data):
            break
        if kind == b"mdat":
            ranges.append((at + header, at + size))
        at += size
    return ranges


def in_media(packet, ranges):
    try:
        pos, size = int(packet.get("pos")), int(packet.get("size"))
    except (TypeError, ValueError):
        return False
    return any(begin <= pos and pos + size <= end for begin, end in ranges)


def probe(path):
    run = subprocess.run(["ffprobe", "-v", "error", "-show_data_hash", "md5", "-show_entries",
                          ENTRIES, "-of", "json", path], capture_output=True)
    if run.returncode != 0:
        return None
    info = json.loads(run.stdout.decode("utf-8", errors="replace"))
    ranges = media_ranges(path)
    return {
        "streams": [[s.get("index"), s.get("codec_type"), s.get("codec_name"),
                     s.get("disposition", {}).get("attached_pic", 0)]
                    for s in info.get("streams", [])],
        "packets": [[p.get("stream_index"), p.get("pts"), p.get("dts"), p.get("duration"),
                     p.get("size"), p.get("flags"), p.get("data_hash"), in_media(p, ranges)]
                    for p in info.get("packets", [])],
    }


def main(paths):
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(probe, paths))
    json.dump(dict(zip(paths, results)), sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1:])
