# Cross-build for 64-bit Windows with Debian's MinGW-w64 x86_64 toolchain (win32 threads, msvcrt).
#
#   cmake -S . -B build/windows64 --toolchain cmake/toolchain-mingw-x86_64.cmake
#
# The features are defined bit for bit, so the arithmetic is pinned here as well as in the project:
# no fused multiply-adds (x86-64 computes in SSE2 already). Windows is LLP64: long is 32 bits, which
# the code never relies on.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
set(mingw_arithmetic_flags "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
