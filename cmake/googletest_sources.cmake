# googletest in a cross-build, built for the target from the sources that Debian's googletest
# package installs and not held to the project's warnings, with GoogleTest's CMake functions; the
# unit tests are on, as the Linux build that makes this tree decided.
set(MFCC39_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "googletest's sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(googletest_options -w)
if(WIN32)
    # googletest's port for MinGW's win32 threads, for googletest and the tests alike.
    set(mingw_port -iquote${PROJECT_SOURCE_DIR}/tests/support/googletest_mingw)
    add_compile_options(${mingw_port})
    list(APPEND googletest_options ${mingw_port})
endif()
get_directory_property(project_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${googletest_options}")
add_subdirectory(${MFCC39_GOOGLETEST_SOURCES} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${project_options}")

include(GoogleTest)
set(MFCC39_WITH_TESTS ON)
