#!/usr/bin/env bash
# Builds the library and the demo in build/ (or BUILD_DIR) and runs the demo on a simulated
# scene; any arguments go to the demo (see tools/zq_demo.cpp). Installs the Debian packages the
# build needs first when they are missing (scripts/deps.sh: as root, else it says what to run).
#
#   bash scripts/demo.sh [DEMO_ARGUMENT...]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/deps.sh" native >&2

configure=(cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release)
if [[ ! -f $build/CMakeCache.txt ]] && command -v ninja >/dev/null 2>&1; then
  configure+=(-G Ninja)
fi
"${configure[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zq_demo >/dev/null
"$build/tools/zq_demo" "$@"
