# Cross-build for 32-bit Windows with Debian's MinGW-w64 i686 toolchain (win32 threads, msvcrt).
#
#   cmake -S . -B build/windows --toolchain cmake/toolchain-mingw-i686.cmake
#
# The project gives this processor SSE2 arithmetic instead of the i686 default x87, whose extended
# precision changes results (cmake/exact_arithmetic.txt).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
