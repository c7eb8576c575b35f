#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + AddressSanitizer) in build-fuzz and runs each one
# for a short while (FUZZ_SECONDS, default 20), starting from the seeds in tests/fuzz/seeds.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$ROOT/build-fuzz
SECONDS_EACH=${FUZZ_SECONDS:-20}
targets=(event_stream gemini_body signin_link token_payload refresh_answer)

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_FUZZ=ON -DVISTREL_BUILD_SHELL=OFF -DVISTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "${JOBS:-2}" --target "${targets[@]/#/fuzz_}"

for t in "${targets[@]}"; do
  corpus=$BUILD/corpus/$t
  mkdir -p "$corpus"
  log=$BUILD/fuzz_$t.log
  echo "fuzzing $t for ${SECONDS_EACH}s"
  if ! (cd "$BUILD" && "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 \
        -max_len=65536 -close_fd_mask=3 "$corpus" "$ROOT/tests/fuzz/seeds/$t" >"$log" 2>&1); then
    tail -n 60 "$log"
    echo "fuzz target $t failed; the input is in $BUILD" >&2
    exit 1
  fi
done
