#!/usr/bin/env bash
# Builds and runs every test: the normal build, the ABI check of the library it
# makes, an ASan+UBSan build of the whole suite, a ThreadSanitizer build of every
# threading test, a short fuzz run, and the host programs of the README built
# against the installed library. The last line counts what ctest passed, failed
# and skipped; the exit status is non-zero when anything failed. With CI=true a
# test skipped for a missing tool fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

bash scripts/setup.sh

echo "== format"
unformatted=$(git ls-files '*.c' '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done)
if [ -n "$unformatted" ]; then
  echo "not clang-formatted:"; echo "$unformatted"; exit 1
fi

passed=0 failed=0 skipped=0
# Runs ctest on the build folder $1 and adds its results (from ctest's JUnit
# file) to the totals. A failing run does not stop the script: the closing line
# and the exit status say it.
run_ctest() {
  local dir=$1; shift
  local status=0 counts p f s
  rm -f "$dir/ctest.xml"
  ctest --test-dir "$dir" --output-on-failure --output-junit "$PWD/$dir/ctest.xml" "$@" 2>&1 |
    tee "$dir/ctest.log" || status=$?
  counts=$(python3 scripts/ctest-results.py "$dir/ctest.xml") || counts="0 1 0"
  read -r p f s <<<"$counts"
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  echo "$dir: $p passed, $f failed, $s skipped"
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
}

echo "== build and test"
# The Python module is required here, built for Debian's interpreter (the one
# pybind11 and pytest were installed for), whatever python3 comes first on PATH.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j "$jobs"
run_ctest build -j "$jobs"

echo "== API reference"
cmake --build build --target docs

echo "== ABI"
bash scripts/check-abi.sh build/libquorvane.so

# The README's scripts/run.sh builds the tool as Release, where the optimiser warns
# otherwise than in the builds above.
echo "== Release build of the tool"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF \
  -DQUORVANE_BENCH=OFF >/dev/null
cmake --build build-release -j "$jobs" --target quorvane_cli >/dev/null
build-release/tools/quorvane/quorvane --version

echo "== ASan+UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_BENCH=OFF \
  -DQUORVANE_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 run_ctest build-asan -j "$jobs"

# Every test program whose tests start threads, and the tool's end-to-end tests
# when the tool does: found by what the sources call, so a new threading test is
# covered without a list to keep.
echo "== ThreadSanitizer"
threads='std::(thread|jthread|async)|pthread_create'
tsan_targets=() tsan_labels=()
for dir in $(grep -rlE "$threads" tests --include='*_test.cpp' | cut -d/ -f2 | sort -u); do
  tsan_targets+=("${dir}_tests"); tsan_labels+=("$dir")
done
if grep -rqE "$threads" tools --include='*.cpp' 2>/dev/null; then
  tsan_targets+=(cli_test_programs); tsan_labels+=(cli)
fi
echo "TSan runs: ${tsan_labels[*]}"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_BENCH=OFF \
  -DQUORVANE_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"
label_regex=$(IFS='|'; echo "^(${tsan_labels[*]})\$")
TSAN_OPTIONS="halt_on_error=1 exitcode=66" run_ctest build-tsan -j "$jobs" -L "$label_regex"

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz (short run)"
  bash scripts/fuzz.sh 20
fi

echo "== install and build the README's hosts"
bash scripts/check-install.sh

# Every ctest run's results (main, ASan+UBSan, TSan), as the last line.
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
