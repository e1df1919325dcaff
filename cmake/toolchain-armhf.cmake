# Cross build for 32-bit ARM (Debian armhf: ARMv7-A, hard-float) with Debian's
# cross compiler and the :armhf library packages, which live in the multiarch
# directories /usr/lib/arm-linux-gnueabihf and /usr/include/arm-linux-gnueabihf.
# scripts/install-deps armhf installs all of it.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZORVA_CROSS_ARCH armhf)
set(ZORVA_CROSS_TRIPLET arm-linux-gnueabihf)
set(ZORVA_CROSS_EMULATOR qemu-arm)
# simdjson has no fast kernels for 32-bit targets and says so in every file
# that includes it; the portable one is what armhf gets, as intended.
# -Wno-psabi: GCC notes that passing some structures changed in GCC 7.1, which
# matters only when linking with code built by a GCC older than that.
set(CMAKE_CXX_FLAGS_INIT "-DSIMDJSON_NO_PORTABILITY_WARNING -Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/multiarch-cross.cmake)
