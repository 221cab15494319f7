#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything with tests and runs them.
#   scripts/test.sh             Release build with g++ in build/, every test
# Options (CI combines them, see .ci/run):
#   --compiler gcc|clang        the compiler (default gcc)
#   --sanitize LIST             sanitizers for the whole build, e.g. address,undefined or thread
#   --fuzz                      libFuzzer instrumentation (clang): the fuzz targets become libFuzzer
#                               programs whose tests (label "fuzzing") fuzz from their corpus
#   --type TYPE                 CMake build type (default Release)
#   --build-dir DIR             default build/, or build-<compiler>-<sanitizers> for other builds
#   --target T                  build only T (and what it needs)
#   --label L / --exclude-label L   run only the tests with / without label L
# ccache is used when it is installed; its cache outlives the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler="gcc"
sanitize=""
fuzz=OFF
build_dir=""
label=""
exclude_label=""
build_type="Release"
target=""
while [ $# -gt 0 ]; do
  case "$1" in
    --compiler) compiler="$2"; shift 2 ;;
    --sanitize) sanitize="$2"; shift 2 ;;
    --fuzz) fuzz=ON; shift ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --label) label="$2"; shift 2 ;;
    --exclude-label) exclude_label="$2"; shift 2 ;;
    --type) build_type="$2"; shift 2 ;;
    --target) target="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
case "$compiler" in
  gcc) cc=gcc; cxx=g++ ;;
  clang) cc=clang; cxx=clang++ ;;
  *) echo "unknown compiler $compiler (gcc or clang)" >&2; exit 2 ;;
esac
if [ -z "$build_dir" ]; then
  build_dir="build"
  if [ "$compiler" != gcc ]; then build_dir="build-$compiler"; fi
  if [ -n "$sanitize" ]; then build_dir="${build_dir}-${sanitize//,/-}"; fi
fi

bash scripts/deps.sh

cmake_args=(-S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type"
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
  -DGLENT_BUILD_TESTS=ON -DGLENT_SANITIZE="$sanitize" -DGLENT_LIBFUZZER="$fuzz")
# Benchmarks are built (and so kept compiling) by the plain build only.
if [ -n "$sanitize" ] || [ "$fuzz" = ON ]; then
  cmake_args+=(-DGLENT_BUILD_BENCHMARKS=OFF)
else
  cmake_args+=(-DGLENT_BUILD_BENCHMARKS=ON)
fi
# Sanitizer builds keep assertions and debug checks but optimise the code under test lightly: -O0
# would make the instrumented tests several times slower. Line tables are all the sanitizers'
# reports need (g++'s -g1 holds them and function names; full debug information costs a third
# more compile time).
if [ "$compiler" = clang ]; then
  cmake_args+=(-DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1")
else
  cmake_args+=(-DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1")
fi
if command -v ccache > /dev/null; then
  cmake_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the checkout's parent are hashed relative to the build folder, so that clones
  # side by side (CI's fresh clones) share the cache. The test programs use precompiled headers,
  # which ccache caches only with these relaxations.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$PWD")}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
cmake "${cmake_args[@]}"
if [ -n "$target" ]; then
  cmake --build "$build_dir" --parallel "$(nproc)" --target $target
else
  cmake --build "$build_dir" --parallel "$(nproc)"
fi

# Two test programs per core: much of the suite waits rather than computes (editor frames paced by
# the clock, an X server, the command-line host and other child processes, threads meeting), so one
# per core leaves the cores half idle (on two cores about 100 s of processor time in 200 s for the
# plain build; with two per core the same run takes some 115 s, the sanitizer build's 310 s instead
# of 435 s). Fuzzers run for a fixed time, so they keep a core each: sharing one would halve the
# inputs each of them tries.
jobs=$((2 * $(nproc)))
if [ "$label" = fuzzing ]; then jobs=$(nproc); fi
ctest_args=(--test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 600)
if [ -n "$label" ]; then ctest_args+=(-L "$label"); fi
if [ -n "$exclude_label" ]; then ctest_args+=(-LE "$exclude_label"); fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp}"
ctest "${ctest_args[@]}"
