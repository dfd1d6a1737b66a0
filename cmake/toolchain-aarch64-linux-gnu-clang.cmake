# Cross-build for 64-bit ARM Linux with clang, against the same Debian sysroot and GNU runtime as
# toolchain-aarch64-linux-gnu.cmake: the nearest this machine comes to Clang on arm64 elsewhere
# (Apple Clang on Apple silicon), whose default contracts a * b + c into fused multiply-adds.
#
#   cmake -S . -B build/aarch64-clang --toolchain cmake/toolchain-aarch64-linux-gnu-clang.cmake
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-aarch64-linux-gnu.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${aarch64_triplet})
set(CMAKE_CXX_COMPILER_TARGET ${aarch64_triplet})
