#!/usr/bin/env bash
# Installs the Debian 12 packages a build needs, when they are missing.
#
#   bash scripts/deps.sh [SET...]        SET: native (default), clang, cross
#
#   native  the host compiler, CMake, Ninja, protobuf, OpenCV, GoogleTest, Google Benchmark
#   clang   Debian's newest clang with its sanitizer and libFuzzer run-times and LLVM's OpenMP
#   cross   the AArch64 cross compiler, qemu-user and the arm64 libraries (multi-architecture)
#
# Already installed: does nothing. Missing and running as root: apt-get installs them in one
# transaction. Missing and not root: says what to run and fails. scripts/demo.sh,
# scripts/test.sh and .ci/run all come through here.
set -euo pipefail

# The clang that the clang, fuzzing and ThreadSanitizer builds use (the newest Debian 12 offers).
ZQ_CLANG_VERSION=${ZQ_CLANG_VERSION:-16}

native_packages=(
  g++ cmake ninja-build pkg-config
  protobuf-compiler libprotobuf-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-calib3d-dev libopencv-imgcodecs-dev
  libgtest-dev libbenchmark-dev
)
# llvm-N brings the symbolizer that turns the sanitizers' stack traces into function names.
clang_packages=(
  "clang-$ZQ_CLANG_VERSION" "libclang-rt-$ZQ_CLANG_VERSION-dev" "libomp-$ZQ_CLANG_VERSION-dev"
  "llvm-$ZQ_CLANG_VERSION"
)
# The arm64 side: Debian's cross compiler, qemu-user to run the tests, and the arm64 libraries.
# libopencv-calib3d-dev:arm64 cannot be installed beside the amd64 one (its dependency chain
# reaches packages that are not multi-arch), so calib3d comes as its run-time package and the
# toolchain file names the versioned library; the OpenCV headers are architecture-independent.
# The tests run on the multiarch C and C++ run-times (libc6, libstdc++6, libgomp1 :arm64).
cross_packages=(
  g++-aarch64-linux-gnu qemu-user
  libc6:arm64 libstdc++6:arm64 libgomp1:arm64
  libopencv-core-dev:arm64 libopencv-imgproc-dev:arm64 libopencv-calib3d406:arm64
  libprotobuf-dev:arm64 libgtest-dev:arm64
)

# Prints the packages that are not installed. A name without an architecture means the host's
# (every package above is architecture-specific): unqualified, dpkg would also count an arm64
# copy of a multi-arch library.
missing_packages() {
  local p q status host_arch
  host_arch=$(dpkg --print-architecture)
  for p in "$@"; do
    q=$p
    [[ $q == *:* ]] || q=$q:$host_arch
    status=$(dpkg-query -W -f='${db:Status-Status}' "$q" 2>/dev/null || true)
    [[ $status == installed ]] || echo "$p"
  done
}

sets=("$@")
[[ ${#sets[@]} -gt 0 ]] || sets=(native)
wanted=()
cross=0
for s in "${sets[@]}"; do
  case $s in
    native) wanted+=("${native_packages[@]}") ;;
    clang) wanted+=("${clang_packages[@]}") ;;
    cross) wanted+=("${cross_packages[@]}"); cross=1 ;;
    *) echo "deps.sh: unknown set '$s' (native, clang, cross)" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "[deps] no dpkg here: install by hand what scripts/deps.sh lists (${sets[*]})" >&2
  exit 0
fi
if [[ $cross == 1 ]]; then
  if [[ $(dpkg --print-architecture) != amd64 ]]; then
    echo "[deps] the AArch64 cross build runs from an amd64 host; this is $(dpkg --print-architecture)" >&2
    exit 1
  fi
fi

mapfile -t missing < <(missing_packages "${wanted[@]}")
if [[ $cross == 1 ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  missing+=("(architecture arm64)")
fi
if [[ ${#missing[@]} -eq 0 ]]; then
  echo "[deps] every package of ${sets[*]} is installed"
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  {
    echo "[deps] missing Debian packages: ${missing[*]}"
    echo "[deps] run as root (or install them yourself), then run this again:"
    [[ $cross == 1 ]] && echo "    dpkg --add-architecture arm64"
    echo "    apt-get update && apt-get install --no-install-recommends ${wanted[*]}"
  } >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [[ $cross == 1 ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
echo "[deps] installing: ${missing[*]}"
apt-get -o DPkg::Lock::Timeout=600 -q update
# Every set in one transaction, so that apt keeps the shared (multi-arch) libraries of both
# architectures at one version.
apt-get -o DPkg::Lock::Timeout=600 -q -y install --no-install-recommends "${wanted[@]}"
mapfile -t missing < <(missing_packages "${wanted[@]}")
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "[deps] still missing after the install: ${missing[*]}" >&2
  exit 1
fi
