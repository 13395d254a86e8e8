"""Prints, as JSON, every item mutagen reads from an MPEG-4 file: its key (the
code, "----:mean:name" for freeform items) and its list of values. Texts stay
texts, integers integers, booleans booleans, pairs lists; covers and freeform
values become {"type": data type code, "hex": the bytes}.
Given several files, prints {path: items, or null where mutagen fails}."""
import json
import sys

from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm


def value(v):
    if isinstance(v, MP4Cover):
        return {"type": int(v.imageformat), "hex": bytes(v).hex()}
    if isinstance(v, MP4FreeForm):
        return {"type": int(v.dataformat), "hex": bytes(v).hex()}
    if isinstance(v, (bool, int, str)):
        return v
    if isinstance(v, tuple):
        return list(v)
    return repr(v)


def items(path):
    tags = MP4(path).tags or {}
    out = {}
    for key, values in tags.items():
        out[key] = value(values) if isinstance(values, bool) else [value(v) for v in values]
    return out


def main(paths):
    if len(paths) == 1:
        json.dump(items(paths[0]), sys.stdout, ensure_ascii=False)
        return
    out = {}
    for path in paths:
        try:
            out[path] = items(path)
        except Exception:  # mutagen refuses the file
            out[path] = None
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1:])
