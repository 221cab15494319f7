#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything with tests and runs them.
#   scripts/test.sh                       Release build in build/, every test
#   scripts/test.sh --sanitize address,undefined [--build-dir DIR] [--label LABEL] [--type TYPE]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
build_dir=""
label=""
build_type="Release"
target=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --label) label="$2"; shift 2 ;;
    --type) build_type="$2"; shift 2 ;;
    --target) target="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$build_dir" ]; then
  if [ -n "$sanitize" ]; then build_dir="build-${sanitize//,/-}"; else build_dir="build"; fi
fi

bash scripts/deps.sh
# Benchmarks are built (and so kept compiling) by the plain build only.
benchmarks=ON
if [ -n "$sanitize" ]; then benchmarks=OFF; fi
# Sanitizer builds keep assertions and debug checks but optimise lightly: -O0 would make the
# instrumented tests several times slower.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DGLENT_BUILD_TESTS=ON -DGLENT_BUILD_BENCHMARKS="$benchmarks" -DGLENT_SANITIZE="$sanitize"
if [ -n "$target" ]; then
  cmake --build "$build_dir" --parallel "$(nproc)" --target $target
else
  cmake --build "$build_dir" --parallel "$(nproc)"
fi

ctest_args=(--test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 600)
if [ -n "$label" ]; then ctest_args+=(-L "$label"); fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp}"
ctest "${ctest_args[@]}"
