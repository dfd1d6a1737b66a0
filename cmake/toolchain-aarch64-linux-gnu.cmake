# Cross-build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the programs run on an
# x86-64 machine under qemu-user (Debian qemu-user), which the tests use as their emulator.
#
#   cmake -S . -B build/aarch64 --toolchain cmake/toolchain-aarch64-linux-gnu.cmake
#
# g++ for aarch64 would contract a * b + c into a fused multiply-add wherever the language mode
# allows it: the project's own flags forbid it (cmake/exact_arithmetic.txt), as for every build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(aarch64_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${aarch64_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${aarch64_triplet}-g++)

set(aarch64_sysroot /usr/${aarch64_triplet})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${aarch64_sysroot})

set(CMAKE_FIND_ROOT_PATH ${aarch64_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
