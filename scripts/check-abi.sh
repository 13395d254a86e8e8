#!/usr/bin/env bash
# Checks the ABI of libquorvane.so against the committed baseline
# abi/libquorvane.abi, and that it exports only public names.
#
#   bash scripts/check-abi.sh [LIB]           check (LIB: build/libquorvane.so)
#   bash scripts/check-abi.sh --update [LIB]  rewrite the baseline from LIB
#
# LIB must carry debug information (the RelWithDebInfo build of
# scripts/test.sh). After a deliberate change of the public interface:
#
#   cmake --build build && bash scripts/check-abi.sh --update
#
# and commit abi/libquorvane.abi with the change. Added functions and
# variables pass the check; a removed or changed one (a class that grows a
# member, a parameter of another type, a moved virtual function) fails it.
set -euo pipefail
cd "$(dirname "$0")/.."

update=false
if [ "${1:-}" = "--update" ]; then
  update=true
  shift
fi
lib=${1:-build/libquorvane.so}
baseline=abi/libquorvane.abi

if [ ! -f "$lib" ]; then
  echo "check-abi: $lib not found; build first" >&2
  exit 1
fi
if ! readelf -S "$lib" | grep -q '\.debug_info'; then
  echo "check-abi: $lib has no debug information (build RelWithDebInfo)" >&2
  exit 1
fi

# Every exported name is public and in version QUORVANE_1: C names MP4* and
# Quorvane*, C++ names in namespace quorvane outside its internal namespaces
# (lower-case, as namespaces are named), and the type information, virtual
# tables and thunks of its classes.
exports=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }')
versions=$(readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && $4 != "FILE" && NR > 3 { print $8 }')
names=$(sed 's/@@QUORVANE_1$//' <<<"$exports" | c++filt)
unversioned=$(grep -v '@@QUORVANE_1$' <<<"$versions" | grep -v '^QUORVANE_1$' || true)
public='^(MP4|Quorvane)[A-Za-z0-9_]*$|^((typeinfo( name)? for|vtable for|(non-)?virtual thunk to) )?quorvane::'
internal='^((typeinfo( name)? for|vtable for|(non-)?virtual thunk to) )?quorvane::[a-z_][A-Za-z0-9_]*::'
stray=$({
  grep -Ev "$public" <<<"$names"
  grep -E "$internal" <<<"$names"
} || true)
if [ -n "$unversioned" ] || [ -n "$stray" ]; then
  echo "check-abi: $lib exports names that are not public or not in QUORVANE_1:" >&2
  printf '%s\n' "$unversioned" "$stray" | sed '/^$/d' | head -n 40 >&2
  exit 1
fi
echo "check-abi: $(wc -l <<<"$exports") public names, all in QUORVANE_1"

# The baseline holds the types of the public headers that the exported
# functions reach; both sides are written the same way so that only the
# library differs.
describe() {
  abidw --no-corpus-path --no-comp-dir-path --short-locs \
    --headers-dir include --drop-private-types --out-file "$2" "$1"
}

if $update; then
  mkdir -p "$(dirname "$baseline")"
  describe "$lib" "$baseline"
  echo "check-abi: wrote $baseline"
  exit 0
fi

if [ ! -f "$baseline" ]; then
  echo "check-abi: no baseline $baseline; make one with --update" >&2
  exit 1
fi
current=$(mktemp)
report=$(mktemp)
trap 'rm -f "$current" "$report"' EXIT
describe "$lib" "$current"

# abidiff's exit status is a bit field: 1 error, 2 usage error, 4 the ABIs
# differ, 8 they differ incompatibly (a symbol removed, a virtual function
# moved). Added symbols are left out of the comparison, so any difference
# that remains is a removal or a change of something hosts already use.
status=0
abidiff --no-added-syms "$baseline" "$current" >"$report" 2>&1 || status=$?
if ((status & 3)); then
  cat "$report" >&2
  echo "check-abi: abidiff failed (status $status)" >&2
  exit 1
fi
if ((status & 12)); then
  cat "$report" >&2
  if ((status & 8)); then
    echo "check-abi: incompatible ABI change against $baseline" >&2
  else
    echo "check-abi: changed ABI against $baseline (a type or function hosts use)" >&2
  fi
  echo "check-abi: if the change is meant, see the header of $0 for --update" >&2
  exit 1
fi
echo "check-abi: ABI matches $baseline (additions allowed)"
