#!/usr/bin/env bash
# Every benchmark under bench/, each printing its figures against its target. Builds
# in Release (build-bench), makes every file in one scratch folder in /tmp (TMPDIR
# points there, so the programs' own temporary files land in it too) and removes it
# at the end. Not a test.
#
#   scripts/bench.sh         the default run (about 10 minutes on a quiet machine)
#   scripts/bench.sh --all   also the long ones: a 1 GB movie's chapters beside an
#                            ffmpeg remux, a 200 MiB title (1.26 GB of JSON), the
#                            manifest limits, and the start-up table's full rounds
set -euo pipefail
cd "$(dirname "$0")/.."
all=0
case "${1:-}" in
  "") ;;
  --all) all=1 ;;
  *) echo "usage: scripts/bench.sh [--all]" >&2; exit 2 ;;
esac
build=build-bench
scratch=$(mktemp -d /tmp/quorvane-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export QUORVANE_BENCH_DIR=$scratch TMPDIR=$scratch
export PYTHONPATH=$PWD/bench${PYTHONPATH:+:$PYTHONPATH}
tool=$PWD/$build/tools/quorvane/quorvane
module=$PWD/$build/python/module
started=$(date +%s)
section() { echo; echo "## $1"; echo; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF \
  -DQUORVANE_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" -j "${QUORVANE_BENCH_JOBS:-3}" >/dev/null

# Covers (ImageMagick): a 1500x1500 JPEG for the 1,000 files with a cover, and a
# 3000x3000 picture in every format the decoders read.
/usr/bin/python3 -c 'import sys, bench_files; bench_files.cover_jpeg(sys.argv[1])' \
  "$scratch/cover-1500.jpg"
(
  cd "$scratch"
  convert -size 3000x3000 -seed 7 plasma:fractal -depth 8 -blur 0x1 cover-3000.ppm
  for f in jpg png gif bmp tif webp; do convert cover-3000.ppm -quality 90 cover-3000.$f & done
  convert cover-3000.ppm -colorspace CMYK -quality 90 cover-3000.cmyk.jpg &
  convert cover-3000.ppm -quality 40 cover-3000.jp2 &
  convert cover-3000.ppm -quality 60 cover-3000.heic &
  convert cover-3000.ppm -quality 60 cover-3000.avif &
  wait
  rm cover-3000.ppm
)

# 1,000 small files per program; a moov behind a 1 MiB and a 4 GiB mdat (sparse, 64-bit
# size); a moov in front of a 1 GiB mdat, for the saves that grow it by 100 KB each.
/usr/bin/python3 - "$scratch" <<'PY'
import os, sys
from bench_files import DATA, copies, moov_first_sparse, sparse_mdat
out = sys.argv[1]
for sub in ("ours", "taglib", "edit", "batch", "barriers", "batch-taglib"):
    copies(os.path.join(DATA, "many-tags-mutagen.m4a"), os.path.join(out, "small-" + sub))
for name, holes in (("read-1m.mp4", 1 << 20), ("read-4g.mp4", 4 << 30)):
    sparse_mdat(os.path.join(DATA, "moov-last.mp4"), os.path.join(out, name), holes)
for name in ("grow-ours.mp4", "grow-taglib.mp4"):
    moov_first_sparse(os.path.join(out, name))
PY

json=$scratch/json
run() {  # PROGRAM FILTER TABLE NAME: one program's run, its JSON kept for TABLE
  mkdir -p "$json/$3"
  "$build/bench/$1" --benchmark_filter="$2" --benchmark_out="$json/$3/$4.json" \
    --benchmark_out_format=json >/dev/null 2>"$json/$4.stderr" ||
    { cat "$json/$4.stderr" >&2; return 1; }
  [ -s "$json/$3/$4.json" ] || { echo "$1: no benchmark matches $2" >&2; return 1; }
}
tables() { /usr/bin/python3 bench/bench_tables.py "$1" "$json/$1"; }

section "Our engine, the edit API and TagLib on the same files"
# Reads of the big and the small file in separate processes, so that each max RSS is
# its own.
run container_bench 'ReadFetchOne/1MiB' engine read-1m
run container_bench 'ReadFetchOne/4GiB' engine read-4g
run container_bench 'ReadFetchSmallFiles|GrowMetadata|TitleChange' engine ours
run taglib_compare '.' engine taglib
run edit_bench '.' engine edit
tables engine

section "Covers (cover_bench)"
# Each benchmark in a process of its own, so that each peak RSS is its own.
for b in RecordReadCovers TagLibReadCovers RecordReadWriteCovers TagLibReadWriteCovers; do
  run cover_bench "^$b(/|\$)" covers "$b"
done
tables covers
echo
for f in jpg cmyk_jpg png gif bmp tif webp heic avif jp2; do
  run cover_bench "^DecodeCover/$f\$" decodes "$f"
done
tables decodes

section "The record on a 1 MiB and a 4 GiB file (file_bench)"
run file_bench '.' record record
tables record

section "Batch saves (batch_bench)"
run batch_bench '.' batch batch
tables batch

section "A durable save per commit kind (commit_bench)"
run commit_bench '.' commit commit
tables commit

section "MP4Optimize (optimize_bench)"
run optimize_bench '.' optimize optimize
tables optimize

section "The Python module beside mutagen (bench/python_vs_mutagen.py)"
mkdir "$scratch/python"
PYTHONPATH="$module:$PYTHONPATH" /usr/bin/python3 bench/python_vs_mutagen.py \
  "$scratch/python" tests/data/many-tags-mutagen.m4a
rm -rf "$scratch/python"

section "Stream properties (bench/properties_bench.sh)"
bash bench/properties_bench.sh "$build"

section "Whole processes: start-up, reads and saves (bench/process_table.py)"
if [ "$all" = 1 ]; then
  /usr/bin/python3 bench/process_table.py now="$build"
else
  /usr/bin/python3 bench/process_table.py --quick now="$build"
fi

section "The tool over 1,000 small files (bench/tool-batch.sh)"
bash bench/tool-batch.sh "$tool"

section "optimize in a folder of 100,000 entries (bench/optimize_folder.sh)"
bash bench/optimize_folder.sh "$build"

section "Hostile chapter references (bench/hostile_chapter_refs.py)"
/usr/bin/python3 bench/hostile_chapter_refs.py "$tool"

section "Hostile covers (bench/hostile_covers.py)"
/usr/bin/python3 bench/hostile_covers.py "$tool" "$module"

section "Chapter files at the size limit: peak memory (bench/chapter_file_memory.sh)"
bash bench/chapter_file_memory.sh "$tool"

section "Many new QuickTime keys in one set --from-json (bench/quicktime-keys.sh)"
bash bench/quicktime-keys.sh "$tool"

section "Many items set one by one on one handle, at a count and 4x it (bench/many_items.cpp)"
mkdir -p "$scratch/many-items"
"$build/bench/many_items" tests/data "$scratch/many-items"

section "A large title (bench/large_value.py)"
if [ "$all" = 1 ]; then
  /usr/bin/python3 bench/large_value.py "$tool"
else
  /usr/bin/python3 bench/large_value.py "$tool" 20
fi

if [ "$all" = 1 ]; then
  section "100 chapters on a 1 GB movie (bench/chapters_remux.sh)"
  bash bench/chapters_remux.sh "$tool"

  section "Manifests and batches at the limits (bench/manifest-limits.sh)"
  bash bench/manifest-limits.sh "$tool"
fi

echo
echo "All benchmarks ran in $(($(date +%s) - started)) s (the build included)."
