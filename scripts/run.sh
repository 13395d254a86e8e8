#!/usr/bin/env bash
# Installs what is missing, builds the library and the tool, and shows them at
# work on the bundled sample: show it, change a copy, show the copy.
set -euo pipefail
cd "$(dirname "$0")/.."

# The package manager's and the build's output go to a log, shown only when a
# step fails.
mkdir -p build
log=$PWD/build/run.log
: >"$log"
step() {
  if ! "$@" >>"$log" 2>&1; then
    echo "failed: $* (the end of $log follows)" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}
echo "Installing what is missing and building the tool (log: $log)"
step bash scripts/setup.sh
step cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
step cmake --build build -j "$(nproc)" --target quorvane_cli
quorvane=$PWD/build/tools/quorvane/quorvane

echo
echo "\$ quorvane show samples/sample.m4v"
"$quorvane" show samples/sample.m4v

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp samples/sample.m4v "$work/copy.m4v"

echo
echo "\$ quorvane set copy.m4v --name \"The Second Episode\" --tv-episode 2 --tv-episode-id S01E02 --track 2/10 --add-artwork cover.jpg --cast \"Cy Newcomer\" --cast \"Di Guest\""
cp samples/cover.jpg "$work/cover.jpg"
(cd "$work" && "$quorvane" set -q copy.m4v --name "The Second Episode" --tv-episode 2 \
  --tv-episode-id S01E02 --track 2/10 --add-artwork cover.jpg --cast "Cy Newcomer" \
  --cast "Di Guest")

echo
echo "\$ quorvane show copy.m4v"
(cd "$work" && "$quorvane" show copy.m4v)

echo
echo "\$ quorvane show --items copy.m4v"
(cd "$work" && "$quorvane" show --items copy.m4v)

echo
echo "\$ quorvane artwork copy.m4v --export cover"
(cd "$work" && "$quorvane" artwork copy.m4v --export cover && cmp cover-2.jpg cover.jpg && echo "cover-2.jpg is cover.jpg, byte for byte")
