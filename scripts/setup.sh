#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Only what is missing is installed; safe to run again. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format clang llvm
  libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libplist-dev libspng-dev libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev libgif-dev zlib1g-dev
  libtiff-dev libwebp-dev libheif-dev libopenjp2-7-dev liburing-dev
  libcli11-dev nlohmann-json3-dev
  ffmpeg atomicparsley python3 python3-mutagen python3-jsonschema libimage-exiftool-perl
  libtag1-dev imagemagick
  abigail-tools
  python3-dev pybind11-dev python3-pybind11 python3-pytest mypy
  doxygen time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
