#!/usr/bin/env bash
# Configures, builds and tests the library in one build directory.
#
#   bash scripts/test.sh [BUILD_DIR [CMAKE_OPTION...]]
#
# BUILD_DIR defaults to build/ in the source tree; further arguments go to the configure step,
# e.g. -DZQ_SANITIZE=ON or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake.
# Installs the Debian packages of the native build first when they are missing (scripts/deps.sh:
# as root, else it says what to run). Builds with every core, or with CMAKE_BUILD_PARALLEL_LEVEL
# jobs when that is set. The test programs run through CTest; CTEST_PARALLEL_LEVEL, when set,
# runs several of them at once. Fails when a step fails or when no test ran.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
if [[ $# -gt 0 ]]; then shift; fi
bash "$root/scripts/deps.sh" native

configure=(cmake -S "$root" -B "$build")
# Ninja when it is there, for a first configure only: an existing build tree keeps its generator.
if [[ ! -f $build/CMakeCache.txt ]] && command -v ninja >/dev/null 2>&1; then
  configure+=(-G Ninja)
fi

"${configure[@]}" "$@"
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
ctest --test-dir "$build" --output-on-failure --no-tests=error
