# A cross-build of the project as a build tree of its own inside the Linux build, and its
# googletest programs as tests of the Linux build.
include(ExternalProject)

# Builds the project with cmake/TOOLCHAIN into BINARY_DIR as target NAME, in Release and under the
# Linux build's warnings policy, on every build of the Linux tree; the remaining arguments are the
# programs it makes that tests run, which Ninja must know are made there.
function(mfcc39_add_cross_build name toolchain binary_dir)
    ExternalProject_Add(${name}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${binary_dir}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
            -DCMAKE_BUILD_TYPE=Release -DMFCC39_WERROR=${MFCC39_WERROR}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${ARGN})
endfunction()

# The googletest program PROGRAM of a cross-build as the tests NAME_0 ... NAME_3, each running one
# of googletest's shards of it under the emulator command that the remaining arguments give, so
# that a slow emulation runs on several processors and each shard's result shows in this tree's
# ctest. The tests' names are appended to the variable OUT.
function(mfcc39_add_gtest_shards name program out)
    set(shards 4)
    math(EXPR last_shard "${shards} - 1")
    set(tests ${${out}})
    foreach(shard RANGE ${last_shard})
        add_test(NAME ${name}_${shard} COMMAND ${ARGN} ${program})
        set_property(TEST ${name}_${shard} APPEND PROPERTY ENVIRONMENT
            GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard})
        list(APPEND tests ${name}_${shard})
    endforeach()
    set(${out} ${tests} PARENT_SCOPE)
endfunction()
