#!/usr/bin/env bash
# Builds the library and the demo in build/ (or BUILD_DIR) and runs the demo on a simulated
# scene; any arguments go to the demo (see tools/zq_demo.cpp), which writes its files into the
# current directory. Builds with every core, or with CMAKE_BUILD_PARALLEL_LEVEL jobs when that is
# set. Installs the Debian packages the build needs first when they are missing (scripts/deps.sh:
# as root, else it says what to run).
# The configure and build steps are quiet when they succeed; when one fails, its whole output
# (compiler errors included, which Ninja prints on standard output) goes to standard error.
#
#   bash scripts/demo.sh [DEMO_ARGUMENT...]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/deps.sh" native >&2

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Runs a command with its output kept aside; shows that output and stops when it fails.
quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "demo.sh: this step failed: $*" >&2
    exit 1
  fi
}

configure=(cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release)
if [[ ! -f $build/CMakeCache.txt ]] && command -v ninja >/dev/null 2>&1; then
  configure+=(-G Ninja)
fi
echo "demo.sh: building zq_demo in $build (a few minutes the first time)" >&2
quietly "${configure[@]}"
quietly cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target zq_demo
"$build/tools/zq_demo" "$@"
