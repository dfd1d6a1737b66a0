# Cross-build for 64-bit Windows with Debian's MinGW-w64 x86_64 toolchain (win32 threads, msvcrt).
#
#   cmake -S . -B build/windows64 --toolchain cmake/toolchain-mingw-x86_64.cmake
#
# Windows is LLP64: long is 32 bits, which the code never relies on.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
