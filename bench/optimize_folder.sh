#!/usr/bin/env bash
# `quorvane optimize` and `quorvane set --optimize` of 200 small files in one folder of
# 100,000 entries, with -j 1 and the default -j: the cost of looking for stale temporary
# files in the folder. Targets, for each command: the folder listed once per run
# (strace), and the default -j no slower than -j 1.
# Usage: bench/optimize_folder.sh [BUILD_DIR] [ENTRIES]
set -euo pipefail
shopt -s inherit_errexit  # a failed run inside $(...) stops the script
cd "$(dirname "$0")/.."
build=${1:-build}
entries=${2:-100000}
tool=$(realpath "$build/tools/quorvane/quorvane")
work=$(mktemp -d -t quorvane-optimize-folder.XXXXXX)
trace=$(mktemp -t quorvane-optimize-folder.XXXXXX.strace)
trap 'rm -rf "$work" "$trace"' EXIT
python3 - "$work" "$((entries - 200))" <<'PY'
import sys
for i in range(int(sys.argv[2])):
    open(f"{sys.argv[1]}/other-{i:06d}.txt", "w").close()
PY
fresh() {
  for i in $(seq 0 199); do cp tests/data/many-tags-mutagen.m4a "$work/song-$i.m4a"; done
  sync -f "$work"
}
getdents() {  # the getdents64 calls of a command
  strace -f -qq -c -e trace=getdents64 -o "$trace" "$@" >/dev/null
  awk '$NF == "getdents64" { print $4 }' "$trace"
}
met() { python3 -c "print('met' if $1 else 'NOT met')"; }
one=$(getdents python3 -c 'import os, sys; os.listdir(sys.argv[1])' "$work")
for command in "optimize" "set --optimize --name Bench"; do
  declare -A took=()
  for jobs in "-j 1" ""; do
    fresh
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    "$tool" $command -q $jobs "$work"/song-*.m4a
    end=$(date +%s%N)
    took[${jobs:-default}]=$(((end - start) / 1000000))
    echo "$command ${jobs:-(default -j)}, 200 files in a folder of $entries entries:" \
      "${took[${jobs:-default}]} ms"
  done
  fresh
  # shellcheck disable=SC2086
  calls=$(getdents "$tool" $command -q -j 1 "$work"/song-*.m4a)
  echo "  getdents64 calls of a -j 1 run: ${calls:-0}, of one listing: ${one:-0};" \
    "target: one listing: $(met "${calls:-0} <= ${one:-0}")"
  echo "  the default -j against -j 1: ${took[default]} / ${took[-j 1]} ms;" \
    "target: no slower: $(met "${took[default]} <= 1.1 * ${took[-j 1]}")"
done
