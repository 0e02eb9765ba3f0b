#!/usr/bin/env bash
# Builds the server's fuzz targets with clang's libFuzzer, ASan and UBSan, and runs each for
# SECONDS (default 60) from the committed seed corpus. New inputs go to the build folder, a
# crash to build-fuzz/fuzz-artifacts/ and a non-zero exit.
#   tests/server/fuzz/run.sh [SECONDS] [TARGET…]
set -euo pipefail
cd "$(dirname "$0")/../../.."
SECONDS_EACH=${1:-60}
shift || true
BUILD=${ZF_FUZZ_DIR:-build-fuzz}
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(form bill_lines decimal request_path)

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZF_FUZZ=ON -DZF_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" --target "${TARGETS[@]/#/fuzz_}"

mkdir -p "$BUILD/fuzz-artifacts"
rc=0
for t in "${TARGETS[@]}"; do
  echo "== fuzz_$t (${SECONDS_EACH}s)"
  mkdir -p "$BUILD/fuzz-corpus/$t"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=0 \
    "$BUILD/tests/server/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -rss_limit_mb=2048 \
    -artifact_prefix="$BUILD/fuzz-artifacts/$t-" "$BUILD/fuzz-corpus/$t" "tests/server/fuzz/corpus/$t" \
    2>"$BUILD/fuzz-artifacts/$t.log" || rc=1
  grep -E "^#[0-9]+ +DONE|stat::number_of_executed_units|SUMMARY" "$BUILD/fuzz-artifacts/$t.log" || true
done
exit $rc
