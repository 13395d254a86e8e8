#!/usr/bin/env bash
# Stream properties, timed: (a) `show --json` of 1,000 small files with the properties
# and without (--no-properties); (b) the C API reading tags and properties of the same
# 1,000 files, beside TagLib reading tags and audio properties and beside ffprobe
# (a process per file, as a host that runs it does); (c) the C API on a 4 GiB movie
# (sparse mdat) beside the same movie with a 1 MiB mdat.
# Targets: (a) within 1.2x; (b) at least 3x faster than TagLib and 20x faster than
# ffprobe; (c) within 1.2x.
# Usage: bench/properties_bench.sh [BUILD_DIR]; a Release build is best.
set -euo pipefail
shopt -s inherit_errexit  # a failed run inside $(...) stops the script
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/tools/quorvane/quorvane
ours=$build/bench/properties_read
theirs=$build/bench/taglib_properties_read
work=$(mktemp -d -t quorvane-properties-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# 1,000 files: copies of the MPEG-4 fixtures in turn (audio, video, both).
mapfile -t sources < <(ls tests/data/properties/*.m4a tests/data/properties/*.mp4)
mkdir -p "$work/small"
for i in $(seq 0 999); do
  cp "${sources[$((i % ${#sources[@]}))]}" "$work/small/$i.mp4"
done
ls "$work"/small/*.mp4 >"$work/small.list"

mapfile -t files <"$work/small.list"
# Median wall time of 11 interleaved runs of each pair, in ms.
PYTHONPATH=bench python3 - "$tool" "${files[@]}" <<'PY'
import statistics, subprocess, sys, time
from bench_files import verdict
tool, files = sys.argv[1], sys.argv[2:]
def run(extra):
    start = time.perf_counter()
    subprocess.run([tool, "show", "--json"] + extra + files, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000
for jobs in (["-j", "1"], []):
    with_, without = [], []
    for _ in range(11):
        with_.append(run(jobs))
        without.append(run(jobs + ["--no-properties"]))
    a, b = statistics.median(with_), statistics.median(without)
    print(f"(a) show --json {' '.join(jobs) or '(default -j)'}, 1,000 files: {a:.1f} ms with"
          f" properties, {b:.1f} ms without ({a / b:.2f}x; target <= 1.2x: {verdict(a / b <= 1.2)})")
PY

# Best round of each program, three times in turn; the median of the three.
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
# "X.Yx; target OP N: met" for the ratio A / B.
against() { python3 -c "r = $1 / $2; print(f'{r:.2f}x; target $3 $4: ' + ('met' if r $3 $4 else 'NOT met'))"; }
api_runs=() tags_runs=() taglib_runs=()
for _ in 1 2 3; do
  api_runs+=("$("$ours" "$work/small.list")")
  tags_runs+=("$(QUORVANE_ONLY_TAGS=1 "$ours" "$work/small.list")")
  if [ -x "$theirs" ]; then taglib_runs+=("$("$theirs" "$work/small.list")"); fi
done
api=$(median "${api_runs[@]}")
tags=$(median "${tags_runs[@]}")
echo "(b) C API tags + properties: ${api} us/file (tags alone: ${tags} us/file)"
if [ -x "$theirs" ]; then
  taglib=$(median "${taglib_runs[@]}")
  echo "    TagLib tags + audio properties: ${taglib} us/file" \
    "($(against "$taglib" "$api" '>=' 3) our time)"
fi
# ffprobe on the first 100 files (every fixture in turn): a process each, so its time
# per file is what 1,000 would give.
start=$(date +%s%N)
for f in "${files[@]::100}"; do ffprobe -v error -show_format -show_streams -of json "$f" >/dev/null; done
end=$(date +%s%N)
probe=$(python3 -c "print(f'{($end - $start) / 1000 / 100:.1f}')")
echo "    ffprobe -show_format -show_streams (100 files): ${probe} us/file" \
  "($(against "$probe" "$api" '>=' 20) our time)"

# A 4 GiB movie: the small one's media box given a 64-bit size and 4 GiB of holes; and
# beside it the same with 1 MiB of holes, so that only the size differs.
PYTHONPATH=bench python3 - tests/data/properties/h264-rotated.mp4 "$work" <<'PY'
import sys
from bench_files import sparse_mdat
sparse_mdat(sys.argv[1], sys.argv[2] + "/large.mp4", 4 << 30)
sparse_mdat(sys.argv[1], sys.argv[2] + "/small.mp4", 1 << 20)
PY
for i in $(seq 1000); do echo "$work/large.mp4"; done >"$work/large.list"
for i in $(seq 1000); do echo "$work/small.mp4"; done >"$work/one.list"
large_runs=() small_runs=()
for _ in 1 2 3; do
  large_runs+=("$("$ours" "$work/large.list")")
  small_runs+=("$("$ours" "$work/one.list")")
done
large=$(median "${large_runs[@]}")
small=$(median "${small_runs[@]}")
echo "(c) C API tags + properties, 4 GiB movie: ${large} us; the same with a 1 MiB mdat: ${small} us" \
  "($(against "$large" "$small" '<=' 1.2); $(du -h --apparent-size "$work/large.mp4" | cut -f1) file," \
  "$(du -h "$work/large.mp4" | cut -f1) on disk)"
