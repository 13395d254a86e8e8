#!/usr/bin/env bash
# `quorvane optimize` and `quorvane set --optimize` of 200 small files in one folder of
# 100,000 entries, with -j 1 and the default -j: the cost of looking for stale temporary
# files in the folder.
# Usage: bench/optimize_folder.sh [BUILD_DIR] [ENTRIES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
entries=${2:-100000}
tool=$(realpath "$build/tools/quorvane/quorvane")
work=$(mktemp -d /tmp/quorvane-optimize-folder.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$((entries - 200))" <<'PY'
import sys
for i in range(int(sys.argv[2])):
    open(f"{sys.argv[1]}/other-{i:06d}.txt", "w").close()
PY
fresh() {
  for i in $(seq 0 199); do cp tests/data/many-tags-mutagen.m4a "$work/song-$i.m4a"; done
  sync -f "$work"
}
for command in "optimize" "set --optimize --name Bench"; do
  for jobs in "-j 1" ""; do
    fresh
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    "$tool" $command -q $jobs "$work"/song-*.m4a
    end=$(date +%s%N)
    echo "$command ${jobs:-(default -j)}, 200 files in a folder of $entries entries:" \
      "$(((end - start) / 1000000)) ms"
  done
done
