"""Prints, as JSON, what mutagen reads from an MPEG-4 file, keyed by the
record's field names, plus the tags the record does not model."""
import json
import plistlib
import sys

import mutagen.mp4

TEXTS = {
    "name": "\xa9nam", "artist": "\xa9ART", "albumArtist": "aART", "album": "\xa9alb",
    "grouping": "\xa9grp", "composer": "\xa9wrt", "comments": "\xa9cmt", "genre": "\xa9gen",
    "releaseDate": "\xa9day", "tvShow": "tvsh", "tvNetwork": "tvnn", "tvEpisodeID": "tven",
    "shortDesc": "desc", "longDesc": "ldes", "lyrics": "\xa9lyr", "copyright": "cprt",
    "encodingTool": "\xa9too", "encodedBy": "\xa9enc", "purchaseDate": "purd",
    "keywords": "keyw", "category": "catg",
    "sortName": "sonm", "sortArtist": "soar", "sortAlbumArtist": "soaa", "sortAlbum": "soal",
    "sortComposer": "soco", "sortTVShow": "sosn", "xid": "xid ",
}
# Field, atom, width in bits. mutagen may read integers as signed.
NUMBERS = [
    ("tvSeason", "tvsn", 32), ("tvEpisode", "tves", 32), ("hdVideo", "hdvd", 8),
    ("mediaType", "stik", 8), ("rating", "rtng", 8), ("contentID", "cnID", 32),
    ("artistID", "atID", 32), ("playlistID", "plID", 64), ("genreID", "geID", 32),
    ("composerID", "cmID", 32), ("tempo", "tmpo", 16),
]


def raw_data(path, code):
    """The payload of the first data atom of an ilst item, through mutagen's
    atom parser (mutagen turns gnre into a genre name)."""
    with open(path, "rb") as f:
        atoms = mutagen.mp4.Atoms(f)
        try:
            ilst = atoms.path(b"moov", b"udta", b"meta", b"ilst")[-1]
        except KeyError:
            return None
        for item in ilst.children or []:
            if item.name != code:
                continue
            f.seek(item.offset + 8)
            body = f.read(item.length - 8)
            at = 0
            while at + 16 <= len(body):
                size = int.from_bytes(body[at:at + 4], "big")
                if size < 16 or at + size > len(body):
                    break
                if body[at + 4:at + 8] == b"data":
                    return body[at + 16:at + size]
                at += size
    return None


def main(path):
    tags = mutagen.mp4.MP4(path).tags or {}
    out = {}
    for field, atom in TEXTS.items():
        if atom in tags:
            out[field] = str(tags[atom][0])
    genre = raw_data(path, "\xa9gen".encode("latin-1"))
    out.pop("genre", None)
    if genre is not None:
        out["genre"] = genre.decode("utf-8")
    for field, atom, bits in NUMBERS:
        if atom in tags:
            out[field] = int(tags[atom][0]) & ((1 << bits) - 1)
    if "pcst" in tags:
        out["podcast"] = bool(tags["pcst"])
    gnre = raw_data(path, b"gnre")
    if gnre is not None:
        out["genreType"] = int.from_bytes(gnre, "big")
    if "covr" in tags:
        out["artwork"] = bytes(tags["covr"][0]).hex()
        out["artworkFormat"] = "png" if tags["covr"][0].imageformat == 14 else "other"
    if "trkn" in tags:
        out["track"] = list(tags["trkn"][0])
    if "disk" in tags:
        out["disk"] = list(tags["disk"][0])
    extc = tags.get("----:com.apple.iTunes:iTunEXTC")
    if extc:
        out["contentRating"] = bytes(extc[0]).decode("utf-8")
    movi = tags.get("----:com.apple.iTunes:iTunMOVI")
    if movi:
        credits = plistlib.loads(bytes(movi[0]))
        out["movieInfoKeys"] = sorted(credits)
        if "studio" in credits:
            out["studio"] = credits["studio"]
        for key in ("cast", "directors", "producers", "screenwriters"):
            if key in credits:
                out[key] = [entry["name"] for entry in credits[key]]
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
