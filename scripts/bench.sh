#!/usr/bin/env bash
# Builds the benchmarks in Release, prepares the files under a scratch folder
# in /tmp (1,000 small copies of a fixture per program; sparse 1 MiB, 4 GiB
# and 1 GiB files), runs our engine and TagLib side by side, prints the
# figures against their targets, and removes the files. Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
export QUORVANE_BENCH_DIR=${QUORVANE_BENCH_DIR:-$(mktemp -d /tmp/quorvane-bench.XXXXXX)}
trap 'rm -rf "$QUORVANE_BENCH_DIR"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target container_bench taglib_compare file_bench edit_bench commit_bench optimize_bench cover_bench batch_bench >/dev/null

# Covers (ImageMagick): a 1500x1500 JPEG for the 1,000 files with a cover,
# and a 3000x3000 picture in every format the decoders read.
(
  cd "$QUORVANE_BENCH_DIR"
  convert -size 1500x1500 -seed 7 plasma:fractal -depth 8 -blur 0x1 -quality 90 cover-1500.jpg
  convert -size 3000x3000 -seed 7 plasma:fractal -depth 8 -blur 0x1 cover-3000.ppm
  for f in jpg png gif bmp tif webp; do convert cover-3000.ppm -quality 90 cover-3000.$f & done
  convert cover-3000.ppm -colorspace CMYK -quality 90 cover-3000.cmyk.jpg &
  convert cover-3000.ppm -quality 40 cover-3000.jp2 &
  convert cover-3000.ppm -quality 60 cover-3000.heic &
  convert cover-3000.ppm -quality 60 cover-3000.avif &
  wait
  rm cover-3000.ppm
)

/usr/bin/python3 - "$QUORVANE_BENCH_DIR" tests/data <<'PY'
import os, shutil, struct, sys
out, data = sys.argv[1], sys.argv[2]
small = os.path.join(data, "many-tags-mutagen.m4a")
for sub in ("small-ours", "small-taglib", "small-edit", "small-batch", "small-barriers",
            "small-batch-taglib"):
    os.makedirs(os.path.join(out, sub))
    for i in range(1000):
        shutil.copyfile(small, os.path.join(out, sub, "%d.m4a" % i))

def boxes(raw):
    pos = 0
    while pos + 8 <= len(raw):
        size, kind = struct.unpack(">I4s", raw[pos:pos + 8])
        yield kind, pos, size
        pos += size

# Moov after a huge mdat (64-bit size): reading must seek past the media.
raw = open(os.path.join(data, "moov-last.mp4"), "rb").read()
parts = {k: raw[p:p + s] for k, p, s in boxes(raw)}
media = parts[b"mdat"][8:]
for name, payload in (("read-1m.mp4", 1 << 20), ("read-4g.mp4", 4 << 30)):
    with open(os.path.join(out, name), "wb") as f:
        # ftyp 28 + free 8 + mdat header 8 == ftyp 28 + 64-bit mdat header 16:
        # the chunk offsets stay right.
        f.write(parts[b"ftyp"] + struct.pack(">I4sQ", 1, b"mdat", 16 + payload) + media)
        f.truncate(len(parts[b"ftyp"]) + 16 + payload)
        f.seek(0, 2)
        f.write(parts[b"moov"])

# Moov first, then a 1 GiB mdat: a commit that grows it must not shift media.
raw = open(os.path.join(data, "faststart.mp4"), "rb").read()
mdat = next(p for k, p, s in boxes(raw) if k == b"mdat")
for name in ("grow-ours.mp4", "grow-taglib.mp4"):
    with open(os.path.join(out, name), "wb") as f:
        f.write(raw[:mdat] + struct.pack(">I4s", 8 + (1 << 30), b"mdat") + raw[mdat + 8:])
        f.truncate(mdat + 8 + (1 << 30))
PY

json=$QUORVANE_BENCH_DIR/json
mkdir -p "$json"
run() { "$build/bench/$1" --benchmark_filter="$2" --benchmark_out="$json/$3.json" \
  --benchmark_out_format=json >&2; }
# Reads of the big and the small file in separate processes, so that each
# max RSS is its own.
run container_bench 'ReadFetchOne/1MiB' read-1m
run container_bench 'ReadFetchOne/4GiB' read-4g
run container_bench 'ReadFetchSmallFiles|GrowMetadata|TitleChange' ours
run taglib_compare '.' taglib
run edit_bench '.' edit

/usr/bin/python3 - "$json" <<'PY'
import json, os, re, sys
results = {}
for name in os.listdir(sys.argv[1]):
    for b in json.load(open(os.path.join(sys.argv[1], name)))["benchmarks"]:
        results[re.sub(r"/(iterations|min_time):[0-9.]+", "", b["name"])] = b

def ms(name):
    b = results[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale

def check(ok):
    return "met" if ok else "NOT met"

rows = []
ours, tl = ms("ReadFetchSmallFiles"), ms("TagLibReadSmallFiles")
rows.append(("(a) Read+Fetch 1,000 small files", "%.1f ms (%.1f us/file)" % (ours, ours),
             "%.1f ms (%.1f us/file)" % (tl, tl), "%.1fx faster" % (tl / ours), ">= 4x",
             check(tl / ours >= 4)))
small, big = results["ReadFetchOne/1MiB"], results["ReadFetchOne/4GiB"]
t1, t4 = ms("ReadFetchOne/1MiB"), ms("ReadFetchOne/4GiB")
rows.append(("(b) Read+Fetch 4 GiB vs 1 MiB: time", "%.1f us" % (t4 * 1e3), "%.1f us" % (t1 * 1e3),
             "%.2fx" % (t4 / t1), "<= 1.5x", check(t4 / t1 <= 1.5)))
h1, h4 = small["peak_heap_bytes"], big["peak_heap_bytes"]
rows.append(("(b) peak heap", "%d B" % h4, "%d B" % h1, "%.2fx" % (h4 / h1), "<= 1.5x",
             check(h4 <= 1.5 * h1)))
r1, r4 = small["max_rss_kb"], big["max_rss_kb"]
rows.append(("(b) max RSS of the process", "%d KiB" % r4, "%d KiB" % r1, "%.2fx" % (r4 / r1),
             "<= 1.5x", check(r4 <= 1.5 * r1)))
rows.append(("(b) bytes read per Read+Fetch (4 GiB)", "%d B" % big["read_bytes"],
             "%d B" % small["read_bytes"], "", "<= 64 KB", check(big["read_bytes"] <= 64000)))
g, tg = results["GrowMetadata100KB"], results["TagLibGrowMetadata100KB"]
worst = g["worst_written_minus_2moov"]
rows.append(("(c) grow metadata by 100 KB, 1 GiB file: bytes written per save",
             "%d B (moov %d B)" % (g["written_bytes"], g["moov_bytes"]),
             "%d B" % tg["written_bytes"], "worst save: 2 x moov %+d B" % worst,
             "<= 2 x moov + 64 KiB", check(worst <= 65536)))
go, gt = ms("GrowMetadata100KB"), ms("TagLibGrowMetadata100KB")
rows.append(("(c) same save: time", "%.2f ms" % go, "%.1f ms" % gt, "%.0fx faster" % (gt / go),
             ">= 20x", check(gt / go >= 20)))
for name, label in (("TitleChangeSmallFiles/barriers", "with barriers"),
                    ("TitleChangeSmallFiles/no_barriers", "MP4_MODIFY_NO_BARRIERS")):
    o, t = ms(name), ms("TagLibTitleChangeSmallFiles")
    rows.append(("(d) title change, 1,000 small files, " + label,
                 "%.1f ms (%.1f us/file)" % (o, o), "%.1f ms (%.1f us/file)" % (t, t),
                 "%.2fx TagLib's time" % (o / t), "no slower than TagLib", check(o <= t)))
ours, tl = ms("EditReadSmallFiles"), ms("TagLibReadSmallFiles")
rows.append(("(e) edit API: open + read a title, 1,000 small files", "%.1f ms (%.1f us/file)" % (ours, ours),
             "%.1f ms (%.1f us/file)" % (tl, tl), "%.1fx faster" % (tl / ours), "", ""))
mem, disk = ms("EditReadSmallFilesFromMemory"), ms("EditReadSmallFiles")
rows.append(("(e) edit API: the same reads from memory (TagFile::openMemory) vs from disk",
             "%.1f ms (%.1f us/file)" % (mem, mem), "disk: %.1f ms" % disk,
             "%.1fx faster" % (disk / mem), ">= 2x", check(disk / mem >= 2)))
ours = ms("EditListSmallFiles")
rows.append(("(e) edit API: open + list every item, 1,000 small files", "%.1f ms (%.1f us/file)" % (ours, ours),
             "%.1f ms (%.1f us/file)" % (tl, tl), "%.1fx faster" % (tl / ours), "", ""))
for name, label in (("EditTitleSaveSmallFiles/barriers", "with barriers"),
                    ("EditTitleSaveSmallFiles/no_barriers", "MP4_MODIFY_NO_BARRIERS")):
    o, t = ms(name), ms("TagLibTitleChangeSmallFiles")
    rows.append(("(e) edit API: one-item save, 1,000 small files, " + label,
                 "%.1f ms (%.1f us/file)" % (o, o), "%.1f ms (%.1f us/file)" % (t, t),
                 "%.2fx TagLib's time" % (o / t), "", ""))
print("(b) compares our read of the 4 GiB file (ours) with our read of the 1 MiB file.")
print()
print("| measurement | ours | TagLib, or (b) the 1 MiB file | ratio | target | |")
print("|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
PY

# Covers: each benchmark in a process of its own, so each peak RSS is its own.
echo
echo "| covers | ours | TagLib | ratio | decodes per file | encodes per file | peak RSS ours / TagLib |"
echo "|---|---|---|---|---|---|---|"
for pair in "RecordReadCovers TagLibReadCovers" "RecordReadWriteCovers TagLibReadWriteCovers"; do
  set -- $pair
  run cover_bench "^$1\$" "$1"
  run cover_bench "^$2\$" "$2"
  /usr/bin/python3 - "$json/$1.json" "$json/$2.json" <<'PY'
import json, sys
ours, tl = (json.load(open(p))["benchmarks"][0] for p in sys.argv[1:3])
per = lambda b: b["real_time"] / 1000  # ms per 1,000 files -> ms per file
print("| %s | %.3f ms/file | %.3f ms/file | %.2fx | %g | %s | %d / %d KiB |" % (
    ours["name"].split("/")[0], per(ours), per(tl), per(ours) / per(tl), ours["decodes"],
    ours.get("encodes", "-"), ours["peak_rss_kib"], tl["peak_rss_kib"]))
PY
done
echo
echo "| 3000x3000 cover | decode time | peak RSS | file |"
echo "|---|---|---|---|"
for f in jpg cmyk_jpg png gif bmp tif webp heic avif jp2; do
  run cover_bench "^DecodeCover/$f\$" "decode-$f"
  /usr/bin/python3 - "$json/decode-$f.json" <<'PY'
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
print("| %s | %.1f ms | %d KiB | %d KiB |" % (b["name"].split("/")[1], b["real_time"],
                                              b["peak_rss_kib"], b["file_kib"]))
PY
done

# The record on a 1 MiB and a 4 GiB file, and a 1500x1500 cover encoded as PNG.
echo
"$build/bench/file_bench"

# Batch saves: 1,000 durable one-field saves in one call beside TagLib's non-durable
# saves, and the barrier rounds shared by syncfs or by every file's fdatasync.
echo
run batch_bench '.' batch
/usr/bin/python3 - "$json/batch.json" <<'PY'
import json, sys
b = {x["name"].split("/min_time")[0]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
ours, tl = b["BatchTitleSaveSmallFiles"]["real_time"], b["TagLibTitleChangeSmallFiles"]["real_time"]
print("| 1,000 one-field saves | ours, durable, one call | TagLib, not durable | ratio | target | |")
print("|---|---|---|---|---|---|")
print("| TagFile::saveAll | %.1f ms | %.1f ms | %.1fx faster | >= 2x | %s |" % (
    ours, tl, tl / ours, "met" if tl / ours >= 2 else "NOT met"))
for name in ("each_file_fdatasync", "syncfs"):
    x = b["BatchBarriers/" + name]
    print("| barriers by %s | %.1f ms | fdatasync %g, syncfs %g per batch | | | |" % (
        name, x["real_time"], x["fdatasync"], x["syncfs"]))
PY

# A durable save per commit kind: time and fdatasync count.
echo
"$build/bench/commit_bench"
# MP4Optimize on the sample, a dense 256 MiB and a sparse 4 GiB file: time,
# bytes written, and the padding it leaves after the moov.
echo
"$build/bench/optimize_bench"

# The Python module beside mutagen, on 1,000 small files of its own.
echo
mkdir "$QUORVANE_BENCH_DIR/python"
PYTHONPATH="$build/python/module" /usr/bin/python3 bench/python_vs_mutagen.py \
  "$QUORVANE_BENCH_DIR/python" tests/data/many-tags-mutagen.m4a
