"""Prints, as JSON, what the peers read of an MPEG-4 file's chapters and media:
"ffprobe": [[start ms, end ms, title], ...] (ffprobe -show_chapters),
"mutagen": [[start ms, title], ...] (mutagen's MP4Chapters, which reads chpl),
"packets": the framemd5 lines of the audio and video packets (ffmpeg, stream copy)."""
import json
import subprocess
import sys

from mutagen.mp4 import MP4


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_chapters", "-of", "json", path],
                         check=True, capture_output=True).stdout
    return [[round(float(c["start_time"]) * 1000), round(float(c["end_time"]) * 1000),
             c.get("tags", {}).get("title", "")] for c in json.loads(out)["chapters"]]


def mutagen(path):
    chapters = MP4(path).chapters
    return [[round(c.start * 1000), c.title] for c in chapters] if chapters else []


def packets(path):
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a?",
                          "-map", "0:v?", "-c", "copy", "-f", "framemd5", "-"],
                         check=True, capture_output=True).stdout.decode()
    return [line for line in out.splitlines() if not line.startswith("#")]


if __name__ == "__main__":
    path = sys.argv[1]
    json.dump({"ffprobe": ffprobe(path), "mutagen": mutagen(path), "packets": packets(path)},
              sys.stdout, ensure_ascii=False)
