# What the native build finds, and which optional components it builds: every tool and library
# that a component needs is looked for here and nowhere else, and each component is decided once
# (cmake/components.cmake). The subfolders build what MFCC39_WITH_<NAME> turns on and use the
# tools found here.
include(${PROJECT_SOURCE_DIR}/cmake/components.cmake)
# A tool counts as installed when it is on PATH (as for the user's shell), not merely in one of
# CMake's system folders: a PATH without it turns its component off.

# An instrumented build cannot be loaded into an uninstrumented host or run under another one.
if(MFCC39_SANITIZE)
    set(instrumented "not in an instrumented build (MFCC39_SANITIZE)")
else()
    set(instrumented "")
endif()
if(BUILD_TESTING)
    set(no_tests "")
else()
    set(no_tests "BUILD_TESTING is OFF")
endif()
# The other platforms' builds serve their tests alone.
if(instrumented)
    set(no_platform_tests "${instrumented}")
else()
    set(no_platform_tests "${no_tests}")
endif()

# Debian's Python, which has Debian's numpy and pybind11: a python3 earlier on PATH may not.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module)

# Unit tests.
find_package(GTest QUIET)
mfcc39_component(TESTS "unit tests" NEEDS GTest_FOUND "googletest, libgtest-dev"
    NOT_HERE "${no_tests}")

# The Octave module and the tests that run in Octave.
find_program(MKOCTFILE mkoctfile NO_CMAKE_SYSTEM_PATH)
find_program(OCTAVE_CLI octave-cli NO_CMAKE_SYSTEM_PATH)
find_program(SOX sox NO_CMAKE_SYSTEM_PATH)
# The first python3 on the path may be one without scipy: take one that has it.
function(mfcc39_has_scipy result candidate)
    execute_process(COMMAND ${candidate} -c "import numpy, scipy.io.wavfile"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()
find_program(PYTHON3_WITH_SCIPY NAMES python3 VALIDATOR mfcc39_has_scipy NO_CMAKE_SYSTEM_PATH)
mfcc39_component(OCTAVE "Octave module" NEEDS MKOCTFILE "mkoctfile (octave-dev)"
    NOT_HERE "${instrumented}")
if(MFCC39_WITH_OCTAVE)
    execute_process(COMMAND ${MKOCTFILE} -p OCTINCLUDEDIR
        OUTPUT_VARIABLE OCTAVE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
endif()
mfcc39_component(OCTAVE_TESTS "tests in Octave" NEEDS MFCC39_WITH_OCTAVE "the Octave module"
    OCTAVE_CLI "octave-cli (octave)" SOX "sox" PYTHON3_WITH_SCIPY "python3-scipy, python3-numpy"
    NOT_HERE "${no_tests}")
find_program(VALGRIND valgrind NO_CMAKE_SYSTEM_PATH)
mfcc39_component(MEMCHECK "memcheck of the Octave module" NEEDS
    MFCC39_WITH_OCTAVE_TESTS "the tests in Octave" VALGRIND "valgrind"
    Python3_Interpreter_FOUND "python3" NOT_HERE "${no_tests}")
# The corpus engine and the command mfcc39 link the libraries that cmake/components.txt names for
# the command: libsndfile decodes, libmatio writes MAT-files, OpenSSL's libcrypto digests,
# libutf8proc folds names as file systems do, CLI11 parses the command's options. Each is found
# through pkg-config, as PkgConfig::<name>; the Debian package that provides it is named when it
# is missing.
set(mfcc39_provider_sndfile libsndfile1-dev)
set(mfcc39_provider_matio libmatio-dev)
set(mfcc39_provider_libcrypto libssl-dev)
set(mfcc39_provider_libutf8proc libutf8proc-dev)
set(mfcc39_provider_CLI11 libcli11-dev)
find_package(PkgConfig QUIET)
find_package(Threads QUIET)
set(engine_needs PkgConfig_FOUND "pkg-config")
mfcc39_component_libraries(command engine_libraries)
foreach(library IN LISTS engine_libraries)
    if(PkgConfig_FOUND)
        pkg_check_modules(${library} QUIET IMPORTED_TARGET ${library})
    endif()
    if(DEFINED mfcc39_provider_${library})
        list(APPEND engine_needs ${library}_FOUND "${mfcc39_provider_${library}}")
    else()
        list(APPEND engine_needs ${library}_FOUND "${library} (pkg-config)")
    endif()
endforeach()
mfcc39_component(ENGINE "corpus engine and the command mfcc39" NEEDS ${engine_needs}
    Threads_FOUND "a thread library")
foreach(daemon munged slurmctld slurmd sbatch sinfo)
    find_program(MFCC39_${daemon} ${daemon} NO_CMAKE_SYSTEM_PATH)
endforeach()
mfcc39_component(SLURM "one-node Slurm array test" NEEDS
    MFCC39_WITH_ENGINE "the corpus engine" SOX "sox" MFCC39_munged "munge"
    MFCC39_slurmctld "slurm-wlm" MFCC39_slurmd "slurm-wlm" MFCC39_sbatch "slurm-client"
    MFCC39_sinfo "slurm-client" NOT_HERE "${no_tests}")

# The MATLAB module, when a MATLAB is installed (Matlab_ROOT_DIR chooses one).
if(NOT MFCC39_SANITIZE AND NOT MFCC39_MATLAB STREQUAL "OFF")
    find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
endif()
mfcc39_component(MATLAB "MATLAB module" NEEDS Matlab_FOUND "MATLAB (-DMatlab_ROOT_DIR=...)"
    NOT_HERE "${instrumented}" BEYOND_CI)

# The Python package.
if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
endif()
mfcc39_component(PYTHON "Python package" NEEDS Python3_FOUND "python3-dev"
    pybind11_FOUND "pybind11-dev, python3-pybind11" NOT_HERE "${instrumented}")
function(mfcc39_python_has result modules)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import ${modules}"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
        set(${result} TRUE PARENT_SCOPE)
    else()
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()
if(MFCC39_WITH_PYTHON)
    mfcc39_python_has(MFCC39_PYTEST "pytest, numpy, scipy, soundfile")
    mfcc39_python_has(MFCC39_PIP_VENV "setuptools, wheel, venv, pip")
endif()
mfcc39_component(PYTHON_TESTS "tests in Python" NEEDS MFCC39_WITH_PYTHON "the Python package"
    MFCC39_PYTEST "python3-pytest, python3-numpy, python3-scipy, python3-soundfile" SOX "sox"
    MFCC39_PIP_VENV "python3-pip, python3-venv, python3-setuptools, python3-wheel"
    NOT_HERE "${no_tests}")

# The command mfcc39 against outside readers and real faults, in pytest on Debian's Python: numpy
# and scipy read the outputs back, sox and soundfile write the audio files (the decoding tests
# also need Octave's reading, from the tests in Octave).
if(MFCC39_WITH_ENGINE AND Python3_Interpreter_FOUND)
    mfcc39_python_has(MFCC39_ENGINE_PYTEST "pytest, numpy, scipy.io, soundfile")
endif()
mfcc39_component(ENGINE_TESTS "tests of the command mfcc39" NEEDS
    MFCC39_WITH_ENGINE "the corpus engine" Python3_Interpreter_FOUND "python3"
    MFCC39_ENGINE_PYTEST "python3-pytest, python3-numpy, python3-scipy, python3-soundfile"
    SOX "sox" NOT_HERE "${no_tests}")

# The installed tree (cmake --install into a prefix of the test's own), checked as a new user
# would use it: the command, its manual page and completion against its --help, the functions in
# Octave after one addpath, and programs in C and C++ built against the libraries through
# find_package and pkg-config.
find_program(MAN man NO_CMAKE_SYSTEM_PATH)
find_program(MFCC39_C_COMPILER NAMES cc gcc NO_CMAKE_SYSTEM_PATH)
mfcc39_component(INSTALL_TESTS "tests of the installed tree" NEEDS
    MFCC39_WITH_ENGINE_TESTS "the tests of the command mfcc39" MAN "man-db"
    MFCC39_C_COMPILER "gcc" NOT_HERE "${no_tests}")
# The Debian package that cpack makes, held to lintian, and installed in a fresh Debian 12 root
# made by debootstrap from Debian's archive, in which the test runs as root.
# cpack finds the package's dependencies with dpkg-shlibdeps, and its libraries with file.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps NO_CMAKE_SYSTEM_PATH)
find_program(MFCC39_FILE file NO_CMAKE_SYSTEM_PATH)
find_program(LINTIAN lintian NO_CMAKE_SYSTEM_PATH)
mfcc39_component(DEBIAN_PACKAGE "Debian package and its test" NEEDS
    MFCC39_WITH_INSTALL_TESTS "the tests of the installed tree" MFCC39_WITH_OCTAVE
    "the Octave module" DPKG_SHLIBDEPS "dpkg-dev" MFCC39_FILE "file" LINTIAN "lintian"
    NOT_HERE "${no_tests}")
find_program(DEBOOTSTRAP debootstrap NO_CMAKE_SYSTEM_PATH)
find_program(UNSHARE unshare NO_CMAKE_SYSTEM_PATH)
execute_process(COMMAND id -u OUTPUT_VARIABLE mfcc39_user OUTPUT_STRIP_TRAILING_WHITESPACE)
if(no_tests)
    set(not_root "${no_tests}")
elseif(NOT mfcc39_user STREQUAL "0")
    set(not_root "needs root, for debootstrap and chroot")
else()
    set(not_root "")
endif()
mfcc39_component(FRESH_ROOT "the package in a fresh Debian 12 root" NEEDS
    MFCC39_WITH_DEBIAN_PACKAGE "the Debian package test" DEBOOTSTRAP "debootstrap"
    UNSHARE "util-linux" NOT_HERE "${not_root}")

# The other platforms' builds, proven under wine and qemu-user, which build googletest from its
# sources for their unit tests.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
    set(MFCC39_GOOGLETEST_SOURCES_FOUND TRUE)
endif()
find_program(MFCC39_MINGW_CXX i686-w64-mingw32-g++ NO_CMAKE_SYSTEM_PATH)
find_program(MFCC39_MINGW64_CXX x86_64-w64-mingw32-g++ NO_CMAKE_SYSTEM_PATH)
find_program(MFCC39_windows_OBJDUMP i686-w64-mingw32-objdump NO_CMAKE_SYSTEM_PATH)
find_program(MFCC39_windows64_OBJDUMP x86_64-w64-mingw32-objdump NO_CMAKE_SYSTEM_PATH)
find_program(WINE wine NO_CMAKE_SYSTEM_PATH)
find_program(WINESERVER wineserver NO_CMAKE_SYSTEM_PATH)
mfcc39_component(WINDOWS "Windows builds under wine" NEEDS
    MFCC39_WITH_TESTS "the unit tests" MFCC39_MINGW_CXX "g++-mingw-w64-i686-win32"
    MFCC39_MINGW64_CXX "g++-mingw-w64-x86-64-win32"
    MFCC39_windows_OBJDUMP "binutils-mingw-w64-i686"
    MFCC39_windows64_OBJDUMP "binutils-mingw-w64-x86-64" WINE "wine, wine32:i386, wine64"
    WINESERVER "wine" MFCC39_GOOGLETEST_SOURCES_FOUND "googletest (its sources)"
    NOT_HERE "${no_platform_tests}")
find_program(MFCC39_AARCH64_CXX aarch64-linux-gnu-g++ NO_CMAKE_SYSTEM_PATH)
find_program(MFCC39_AARCH64_OBJDUMP aarch64-linux-gnu-objdump NO_CMAKE_SYSTEM_PATH)
find_program(QEMU_AARCH64 qemu-aarch64 NO_CMAKE_SYSTEM_PATH)
find_program(CLANG_CXX clang++ NO_CMAKE_SYSTEM_PATH)
mfcc39_component(AARCH64 "aarch64 builds under qemu" NEEDS
    MFCC39_WITH_TESTS "the unit tests" MFCC39_AARCH64_CXX "g++-aarch64-linux-gnu"
    MFCC39_AARCH64_OBJDUMP "binutils-aarch64-linux-gnu" QEMU_AARCH64 "qemu-user" CLANG_CXX "clang"
    MFCC39_GOOGLETEST_SOURCES_FOUND "googletest (its sources)" NOT_HERE "${no_platform_tests}")
mfcc39_component(CLANG "clang build (scripts/test.sh)" NEEDS CLANG_CXX "clang")

# The C library's cos, sin and log against a multiple-precision reference.
find_path(MPFR_INCLUDE_DIR mpfr.h)
find_library(MPFR_LIBRARY mpfr)
find_library(GMP_LIBRARY gmp)
mfcc39_component(C_LIBRARY "C-library studies" NEEDS MPFR_INCLUDE_DIR "libmpfr-dev"
    MPFR_LIBRARY "libmpfr-dev" GMP_LIBRARY "libgmp-dev" NOT_HERE "${no_tests}")

# libFuzzer, with clang's runtime (scripts/fuzz.sh builds the targets in a tree of their own).
if(CLANG_CXX)
    execute_process(COMMAND ${CLANG_CXX} -print-resource-dir OUTPUT_VARIABLE clang_resources
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(GLOB fuzzer_runtime "${clang_resources}/lib/linux/libclang_rt.fuzzer-*.a")
    if(fuzzer_runtime)
        set(MFCC39_LIBFUZZER_FOUND TRUE)
    endif()
endif()
mfcc39_component(FUZZING "fuzzing (scripts/fuzz.sh)" NEEDS CLANG_CXX "clang"
    MFCC39_LIBFUZZER_FOUND "libclang-rt-14-dev")

find_package(benchmark QUIET)
mfcc39_component(BENCHMARKS "benchmarks" NEEDS benchmark_FOUND "libbenchmark-dev")

find_program(CLANG_FORMAT clang-format NO_CMAKE_SYSTEM_PATH)
mfcc39_component(FORMAT_CHECK "format check" NEEDS CLANG_FORMAT "clang-format"
    NOT_HERE "${no_tests}")
