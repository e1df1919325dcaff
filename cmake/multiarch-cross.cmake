# What a cross build with Debian's cross compiler and a foreign
# architecture's :ARCH library packages needs, whatever the architecture.
# A toolchain file sets, then includes this:
#   ZORVA_CROSS_ARCH      Debian's name of the architecture (armhf, arm64)
#   ZORVA_CROSS_TRIPLET   its multiarch triplet (arm-linux-gnueabihf, ...)
#   ZORVA_CROSS_EMULATOR  the user-mode qemu that runs its programs
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZORVA_CROSS_TRIPLET}-gcc-12)
set(CMAKE_CXX_COMPILER ${ZORVA_CROSS_TRIPLET}-g++-12)

# Multiarch: CMake searches <prefix>/lib/<triplet> before <prefix>/lib
# when this is set.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZORVA_CROSS_TRIPLET})

# Debian's libsimdjson-dev is not multi-arch, so its foreign build cannot be
# installed beside the native one: scripts/install-deps ARCH unpacks it here.
set(ZORVA_CROSS_EXTRA /opt/zorva-${ZORVA_CROSS_ARCH})
if(NOT EXISTS ${ZORVA_CROSS_EXTRA}/usr/lib/${ZORVA_CROSS_TRIPLET}/cmake/simdjson)
  message(FATAL_ERROR "${ZORVA_CROSS_ARCH} simdjson is missing from ${ZORVA_CROSS_EXTRA}: run scripts/install-deps ${ZORVA_CROSS_ARCH}")
endif()

# Libraries, headers and CMake packages: the cross toolchain's own tree, the
# extra tree, then the host root, whose multiarch directories hold the
# foreign packages. Programs (pkg-config, the emulator) always come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVA_CROSS_TRIPLET} ${ZORVA_CROSS_EXTRA} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must read the foreign architecture's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${ZORVA_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs the foreign binaries through user-mode qemu. No -L prefix: the
# loader and every library then come from the multiarch packages, one
# consistent glibc. With -L /usr/<triplet> qemu takes the cross toolchain's
# loader but falls back to the multiarch libc (another Debian revision), and
# threaded programs crash.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVA_CROSS_EMULATOR})
