# Cross-build for 32-bit Windows with Debian's MinGW-w64 i686 toolchain (win32 threads, msvcrt).
#
#   cmake -S . -B build/windows --toolchain cmake/toolchain-mingw-i686.cmake
#
# The features are defined bit for bit, so the arithmetic is pinned here as well as in the project:
# SSE2 instead of the i686 default x87 (whose extended precision changes results) and no fused
# multiply-adds.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triplet i686-w64-mingw32)
set(mingw_arithmetic_flags "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
