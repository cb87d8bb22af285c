# Cross build for 64-bit ARM Linux on a Debian host, with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 packages of the dependencies installed beside the host's
# through multi-architecture support (dpkg --add-architecture arm64). Test programs run under
# qemu-aarch64 (Debian's qemu-user) as CMake's cross-compiling emulator, so `ctest` works as on
# the host. Needs the packages that .ci/run installs for its cross stage.
#
#   cmake -S . -B build-arm64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake \
#         -DZQ_BUILD_BENCH=OFF -DZQ_BUILD_TOOLS=OFF

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZQ_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZQ_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZQ_CROSS_TRIPLET}-g++)

# Debian keeps the arm64 libraries in the multiarch directories of the host's own tree
# (/usr/lib/aarch64-linux-gnu, /usr/include/aarch64-linux-gnu); the architecture-independent
# headers of those packages are the ones in /usr/include. The cross compiler's own runtime lives
# in /usr/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZQ_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${ZQ_CROSS_TRIPLET} /)
# Programs (protoc above all) are the host's; libraries, headers and package files are searched
# only in the target's paths. Within "/" the library architecture confines library searches to
# the aarch64 multiarch directories.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu
                      /usr/include/x86_64-linux-gnu)

# protoc generates architecture-independent code: the host's compiler of the same protobuf
# version serves the cross build.
set(Protobuf_PROTOC_EXECUTABLE /usr/bin/protoc CACHE FILEPATH "Host protobuf compiler")

# The test programs run on the arm64 C library and compiler run-time of the multiarch packages
# (libc6:arm64, libstdc++6:arm64, libgomp1:arm64), whose loader is /lib/ld-linux-aarch64.so.1.
# No "-L /usr/aarch64-linux-gnu": that would pair the cross toolchain's loader with the multiarch
# C library that the shared loader cache names, and such a mixed process hangs at start-up.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 CACHE STRING "Runs aarch64 programs on the build host")

# Debian's libopencv-calib3d-dev:arm64 cannot be installed beside the host's: its dependency
# chain (features2d, highgui, imgcodecs) reaches packages that are not multi-arch. Only the
# run-time package is installed then, and the library is named by its versioned file; the
# headers are the host's, which are architecture-independent.
if(NOT DEFINED ZQ_OPENCV_calib3d_LIBRARY
   AND NOT EXISTS /usr/lib/${ZQ_CROSS_TRIPLET}/libopencv_calib3d.so)
  file(GLOB ZQ_CROSS_CALIB3D /usr/lib/${ZQ_CROSS_TRIPLET}/libopencv_calib3d.so.4??)
  if(ZQ_CROSS_CALIB3D)
    list(GET ZQ_CROSS_CALIB3D 0 ZQ_CROSS_CALIB3D)
    set(ZQ_OPENCV_calib3d_LIBRARY ${ZQ_CROSS_CALIB3D} CACHE FILEPATH "OpenCV calib3d (arm64)")
  endif()
endif()
