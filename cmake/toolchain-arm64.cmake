# Cross build for 64-bit ARM (Debian arm64: ARMv8-A) with Debian's cross
# compiler and the :arm64 library packages, which live in the multiarch
# directories /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu.
# scripts/install-deps arm64 installs all of it.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZORVA_ARM64_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${ZORVA_ARM64_TRIPLET}-gcc-12)
set(CMAKE_CXX_COMPILER ${ZORVA_ARM64_TRIPLET}-g++-12)

# Multiarch: CMake searches <prefix>/lib/aarch64-linux-gnu before <prefix>/lib
# and never the native x86_64-linux-gnu directories.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZORVA_ARM64_TRIPLET})

# Debian's libsimdjson-dev is not multi-arch, so its arm64 build cannot be
# installed next to the native one; install-deps unpacks it into this tree.
set(ZORVA_ARM64_EXTRA /opt/zorva-arm64)
if(NOT EXISTS ${ZORVA_ARM64_EXTRA}/usr/lib/${ZORVA_ARM64_TRIPLET}/cmake/simdjson)
  message(FATAL_ERROR "arm64 simdjson is missing from ${ZORVA_ARM64_EXTRA}: run scripts/install-deps arm64")
endif()

# Libraries, headers and CMake packages: the cross toolchain's own tree, the
# extra tree, then the host root, whose multiarch directories hold the :arm64
# packages. Programs (pkg-config, the emulator) always come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVA_ARM64_TRIPLET} ${ZORVA_ARM64_EXTRA} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must read the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${ZORVA_ARM64_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# No -L prefix, as for armhf: the loader and every library come from the
# multiarch :arm64 packages, one consistent glibc.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
