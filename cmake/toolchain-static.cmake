# The static build (scripts/build-static): Debian's compiler for the target
# (the native one for amd64), static archives only, found in the multiarch
# directories or, for mipsel, in the tree install-deps unpacks.
#
#   -DZORVA_STATIC_TRIPLET=arm-linux-gnueabihf -DZORVA_STATIC_SYSROOT=/
set(CMAKE_SYSTEM_NAME Linux)
if(ZORVA_STATIC_TRIPLET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
elseif(ZORVA_STATIC_TRIPLET MATCHES "^aarch64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
elseif(ZORVA_STATIC_TRIPLET MATCHES "^arm")
  set(CMAKE_SYSTEM_PROCESSOR arm)
elseif(ZORVA_STATIC_TRIPLET MATCHES "^mips")
  set(CMAKE_SYSTEM_PROCESSOR mips)
endif()
# The try-compiles of a toolchain file see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORVA_STATIC_TRIPLET ZORVA_STATIC_SYSROOT ZORVA_STATIC_LIBC)

set(CMAKE_C_COMPILER ${ZORVA_STATIC_TRIPLET}-gcc-12)
set(CMAKE_CXX_COMPILER ${ZORVA_STATIC_TRIPLET}-g++-12)
# simdjson's portable kernel on 32-bit targets, as in the armhf build;
# -Wno-psabi: see toolchain-armhf.cmake.
set(CMAKE_CXX_FLAGS_INIT "-DSIMDJSON_NO_PORTABILITY_WARNING -Wno-psabi -ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
# A cross build links Debian's C library for the target (libc6-dev, with
# the release's updates) rather than the copy the cross toolchain carries,
# which is the release's first: -B for its start files, -L for its archives,
# both searched before the toolchain's own.
if(ZORVA_STATIC_LIBC)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -B${ZORVA_STATIC_LIBC}/ -L${ZORVA_STATIC_LIBC}")
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${ZORVA_STATIC_TRIPLET})

# The host's root last, for what is the same on every architecture
# (utfcpp's headers and CMake package).
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVA_STATIC_TRIPLET} ${ZORVA_STATIC_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only, and names their paths
# inside the tree they were unpacked to.
set(ENV{PKG_CONFIG_LIBDIR} "${ZORVA_STATIC_SYSROOT}/usr/lib/${ZORVA_STATIC_TRIPLET}/pkgconfig:${ZORVA_STATIC_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ZORVA_STATIC_SYSROOT}")
# 32-bit MIPS has no 64-bit atomic instructions, and armel's ARMv5TE none at
# all: GCC's library provides them.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "mips" OR ZORVA_STATIC_TRIPLET STREQUAL "arm-linux-gnueabi")
  set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-latomic")
endif()
