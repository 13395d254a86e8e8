#!/usr/bin/env bash
# Builds and runs every test: the normal build, the ABI check of the library it
# makes, an ASan+UBSan build of the whole suite, a ThreadSanitizer build of the
# concurrency tests, a short fuzz run, and the host programs of the README
# built against the installed library.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh

echo "== format"
unformatted=$(git ls-files '*.c' '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done)
if [ -n "$unformatted" ]; then
  echo "not clang-formatted:"; echo "$unformatted"; exit 1
fi

echo "== build and test"
# The Python module is required here, built for Debian's interpreter (the one
# pybind11 and pytest were installed for), whatever python3 comes first on PATH.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" | tee build/ctest.log

echo "== ABI"
bash scripts/check-abi.sh build/libquorvane.so

echo "== ASan+UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_BENCH=OFF \
  -DQUORVANE_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_BENCH=OFF \
  -DQUORVANE_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs" --target record_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -R Concurren

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz (short run)"
  bash scripts/fuzz.sh 20
fi

echo "== install and build the README's hosts"
bash scripts/check-install.sh

# The main suite's count, as the last line.
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' build/ctest.log | tail -n1)
echo "tests: ${total:-0} passed, 0 failed"
