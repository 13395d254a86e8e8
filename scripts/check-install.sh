#!/usr/bin/env bash
# Installs the library from build/ into a scratch prefix and builds the host
# programs of the README's "Using the library" exactly as it writes them: the
# code blocks marked <!-- check-install: NAME --> are taken from README.md as
# they stand. "install" blocks run in the source tree, "run" blocks run in
# order in one shell in the hosts' folder, every other NAME is a file put
# there. Each run block must end by printing the title its host set or read.
# Nothing from the caller's environment helps: no LD_LIBRARY_PATH, no compiler
# flags, no search paths but those the README sets.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
title="The Title"

unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
hosts=$scratch/hosts
blocks=$scratch/blocks
mkdir -p "$hosts" "$blocks"

# Each marked block becomes blocks/NNN-NAME.
awk -v out="$blocks" '
  function fail(msg) { print "check-install: README.md line " NR ": " msg > "/dev/stderr"; bad = 1; exit 1 }
  match($0, /^<!-- check-install: [^ ]+ -->$/) {
    if (name != "") fail("marker without a code block")
    name = substr($0, 21, length($0) - 24); next
  }
  name != "" && !inside { if ($0 !~ /^```/) fail("marker not followed by a code block")
    inside = 1; file = sprintf("%s/%03d-%s", out, ++n, name); printf "" > file; next }
  inside && /^```$/ { close(file); inside = 0; name = ""; next }
  inside { print > file }
  END { if (!bad && (inside || name != "")) { print "check-install: README.md: unclosed block" > "/dev/stderr"; exit 1 } }
' README.md
ls "$blocks" | grep -q -- '-install$' || { echo "check-install: README.md has no install block" >&2; exit 1; }
ls "$blocks" | grep -q -- '-run$' || { echo "check-install: README.md has no run block" >&2; exit 1; }

runs=0
{
  echo "set -euo pipefail"
  echo "prefix='$prefix'"
} >"$scratch/run.sh"
for block in "$blocks"/*; do
  name=${block##*/[0-9][0-9][0-9]-}
  case $name in
    install) prefix=$prefix bash -euo pipefail "$block" >/dev/null ;;
    run)
      runs=$((runs + 1))
      cat "$block" >>"$scratch/run.sh"
      echo "echo '@@ end of block $runs'" >>"$scratch/run.sh"
      ;;
    *) cp "$block" "$hosts/$name" ;;
  esac
done

# The tool's manual page and completion come with it.
test -s "$prefix/share/man/man1/quorvane.1"
test -s "$prefix/share/bash-completion/completions/quorvane"

# The C interface's module must not hand a C compiler a C++ flag.
if PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name quorvane-c.pc)") \
  pkg-config --cflags quorvane-c | grep -q -- '-std=c++'; then
  echo "check-install: quorvane-c.pc carries a C++ flag" >&2
  exit 1
fi

cp samples/sample.m4v "$hosts/movie.m4v"
cp tests/data/cover.jpg "$hosts/cover.jpg"
if ! (cd "$hosts" && bash "$scratch/run.sh") >"$scratch/out" 2>"$scratch/err"; then
  cat "$scratch/out" "$scratch/err" >&2
  echo "check-install: the README's host commands failed" >&2
  exit 1
fi
last_lines=$(awk '/^@@ end of block/ { print prev } { prev = $0 }' "$scratch/out")
if [ "$(grep -c -x -F "$title" <<<"$last_lines")" -ne "$runs" ]; then
  cat "$scratch/out" >&2
  echo "check-install: not every host printed \"$title\"" >&2
  exit 1
fi

# The installed tool runs from the scratch prefix on its run-time path alone,
# and every program (and the Python module) loads the library of the prefix,
# not some other copy.
version=$("$prefix/bin/quorvane" --version)
programs=("$prefix/bin/quorvane")
while IFS= read -r program; do
  ldd "$program" 2>/dev/null | grep -q libquorvane && programs+=("$program")
done < <(find "$hosts" -type f -executable; find "$prefix" -name 'quorvane*.so')
for program in "${programs[@]}"; do
  loaded=$(ldd "$program" | awk '/libquorvane/ { print $3 }')
  case $loaded in
    "$prefix"/*) ;;
    *)
      echo "check-install: $program loads libquorvane from '$loaded', not from $prefix" >&2
      exit 1
      ;;
  esac
done
echo "install check passed: $runs host builds, ${#programs[@]} programs, $version"
