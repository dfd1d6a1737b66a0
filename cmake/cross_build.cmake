# A cross-build of the project as a build tree of its own inside the Linux build.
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
