# Cross build for 32-bit ARM (Debian armhf: ARMv7-A, hard-float) with Debian's
# cross compiler and the :armhf library packages, which live in the multiarch
# directories /usr/lib/arm-linux-gnueabihf and /usr/include/arm-linux-gnueabihf.
# scripts/install-deps armhf installs all of it.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZORVA_ARMHF_TRIPLET arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${ZORVA_ARMHF_TRIPLET}-gcc-12)
set(CMAKE_CXX_COMPILER ${ZORVA_ARMHF_TRIPLET}-g++-12)
# simdjson has no fast kernels for 32-bit targets and says so in every file
# that includes it; the portable one is what armhf gets, as intended.
# -Wno-psabi: GCC notes that passing some structures changed in GCC 7.1, which
# matters only when linking with code built by a GCC older than that.
set(CMAKE_CXX_FLAGS_INIT "-DSIMDJSON_NO_PORTABILITY_WARNING -Wno-psabi")

# Multiarch: CMake searches <prefix>/lib/arm-linux-gnueabihf before <prefix>/lib
# and never the native x86_64-linux-gnu directories.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZORVA_ARMHF_TRIPLET})

# Debian's libsimdjson-dev is not multi-arch, so its armhf build cannot be
# installed next to the native one; install-deps unpacks it into this tree.
set(ZORVA_ARMHF_EXTRA /opt/zorva-armhf)
if(NOT EXISTS ${ZORVA_ARMHF_EXTRA}/usr/lib/${ZORVA_ARMHF_TRIPLET}/cmake/simdjson)
  message(FATAL_ERROR "armhf simdjson is missing from ${ZORVA_ARMHF_EXTRA}: run scripts/install-deps armhf")
endif()

# Libraries, headers and CMake packages: the cross toolchain's own tree, the
# extra tree, then the host root, whose multiarch directories hold the :armhf
# packages. Programs (pkg-config, the emulator) always come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVA_ARMHF_TRIPLET} ${ZORVA_ARMHF_EXTRA} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must read the armhf .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${ZORVA_ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs the armhf binaries through user-mode qemu. No -L prefix: the
# loader /lib/ld-linux-armhf.so.3 and every library then come from the
# multiarch :armhf packages, one consistent glibc. With -L /usr/arm-linux-gnueabihf
# qemu takes the cross toolchain's loader but falls back to the multiarch libc
# (another Debian revision), and threaded programs crash.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
