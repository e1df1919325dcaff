# Cross build for 64-bit ARM (Debian arm64: ARMv8-A) with Debian's cross
# compiler and the :arm64 library packages, which live in the multiarch
# directories /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu.
# scripts/install-deps arm64 installs all of it.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZORVA_CROSS_ARCH arm64)
set(ZORVA_CROSS_TRIPLET aarch64-linux-gnu)
set(ZORVA_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/multiarch-cross.cmake)
