#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds a small host program
# against it twice: with pkg-config and with find_package.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install build --prefix "$prefix" >/dev/null
symbols=$(nm -D --defined-only "$prefix"/lib*/libquorvane.so)
grep -q QuorvaneVersionString <<<"$symbols"
# the tool's manual page and completion come with it
test -s "$prefix/share/man/man1/quorvane.1"
test -s "$prefix/share/bash-completion/completions/quorvane"

cat >"$work/host.cpp" <<'CPP'
#include <quorvane/quorvane.h>
#include <cstdio>
int main() {
  auto record = quorvane::MP4Metadata::init();
  record->setName(quorvane::makeText("host"));
  auto copy = record->metadataCopy();
  std::printf("%s %g %d\n", copy->name()->c_str(), QuorvaneVersionNumber,
              copy->isEqualToMetadata(record) ? 1 : 0);
  return copy->isEqualToMetadata(record) ? 0 : 1;
}
CPP

libdir=$(dirname "$(find "$prefix" -name libquorvane.so | head -n1)")
export PKG_CONFIG_PATH="$libdir/pkgconfig"
g++ -std=c++20 "$work/host.cpp" -o "$work/host-pc" $(pkg-config --cflags --libs quorvane)
LD_LIBRARY_PATH="$libdir" "$work/host-pc"

mkdir -p "$work/cm"
cat >"$work/cm/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(host CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Quorvane 1 REQUIRED)
add_executable(host ../host.cpp)
target_link_libraries(host PRIVATE Quorvane::Quorvane)
CM
cmake -S "$work/cm" -B "$work/cm/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cm/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cm/build/host"
echo "install check passed"
