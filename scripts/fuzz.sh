#!/usr/bin/env bash
# Builds every libFuzzer target (clang, ASan+UBSan) in build-fuzz and runs
# each for SECONDS on a scratch copy of its seed corpus fuzz/corpus/<name>/.
# Fails when any target finds a crash, a leak or a timeout.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target quorvane_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
pids=()
names=()
for source in fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  name=${target%_fuzz}
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -r "fuzz/corpus/$name/." "$work/$name/corpus/"
  fi
  ASAN_OPTIONS=detect_leaks=1 "build-fuzz/fuzz/$target" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 \
    -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" >"$work/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

status=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" \
      | grep -o '[0-9]*$') runs, no crash"
  else
    status=1
    echo "fuzz $name: FAILED"
    tail -n 60 "$work/$name.log"
    for f in "$work/$name/artifacts/"*; do
      [ -e "$f" ] || continue
      mkdir -p build-fuzz/artifacts
      cp "$f" build-fuzz/artifacts/
      echo "reproducer kept: build-fuzz/artifacts/$(basename "$f")"
    done
  fi
done
exit $status
