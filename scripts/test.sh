#!/usr/bin/env bash
# Sets up a fresh machine and runs the whole test suite:
#   unit and integration tests (plain, then under AddressSanitizer + UBSan), page logic under node,
#   the Debian package (built, validated, installed and removed), end-to-end tests of the real
#   application under an X server, and a short run of each fuzz target.
source "$(dirname "$0")/common.sh"
install_everything

echo "== build"
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== unit and integration tests"
ctest --test-dir "$ROOT/build" -LE e2e -j "$JOBS" --output-on-failure

echo "== unit and integration tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DVISTREL_SANITIZE=ON -DVISTREL_BUILD_SHELL=OFF -DVISTREL_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ROOT/build-asan" -LE e2e -j "$JOBS" --output-on-failure

if [ -d "$ROOT/tests/pages" ]; then
  echo "== page logic"
  (cd "$ROOT" && node --test tests/pages/)
fi

echo "== Debian package"
bash "$ROOT/tests/package/check.sh" "$ROOT/build"

if [ -x "$ROOT/tests/e2e/run.sh" ]; then
  echo "== end to end"
  "$ROOT/tests/e2e/run.sh" "$ROOT/build"
fi

if [ -x "$ROOT/tests/fuzz/run.sh" ]; then
  echo "== fuzzing"
  "$ROOT/tests/fuzz/run.sh"
fi
echo "== all tests passed"
