# What `cmake --install` puts where, for every component this configure built, and the Debian
# package that CPack makes of the same (cpack -G DEB):
#
#   bin/mfcc39                                   the command
#   share/man/man1/mfcc39.1.gz                   its manual page, made from its --help
#   share/bash-completion/completions/mfcc39     its completion, made from its --help
#   lib/mfcc39/matlab/                           the MATLAB and Octave functions and modules, and in
#                                                private/ their helpers and a link to the command
#   lib/libmfcc39_features.so.MAJOR              the extraction, with its C interface
#   lib/libmfcc39_corpus.so.MAJOR                the corpus engine
#   include/mfcc39/                              their public headers
#   lib/cmake/mfcc39/, lib/pkgconfig/            find_package(mfcc39), pkg-config mfcc39 and
#                                                mfcc39-corpus
#   share/doc/mfcc39/                            copyright and changelog, where Debian has them
#
# (lib is CMAKE_INSTALL_LIBDIR, but for the functions' folder, whose path users type.)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The folder of the host-language functions: a fixed path under the prefix, documented in the
# README and the manual page. Compiled modules live in it, so it is under lib/, not share/.
set(mfcc39_host_folder lib/mfcc39/matlab)
set(mfcc39_include_folder ${CMAKE_INSTALL_INCLUDEDIR}/mfcc39)
set(mfcc39_package_folder ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${mfcc39_package_folder})

# The linker script that exports from a shared library the functions its public headers declare
# and nothing else: every function that a header declares at its top level and the members of
# every class it defines there (not those it only names), by name (C++'s mangled prefixes
# _Z<length><name> and _ZN<length><name>, C's plain name).
function(mfcc39_export_script out)
    set(patterns)
    foreach(header IN LISTS ARGN)
        file(READ ${header} text)
        string(REGEX MATCHALL "\n[A-Za-z_][^\n;{}=()#]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\\(" found
            "${text}")
        foreach(declaration IN LISTS found)
            string(REGEX REPLACE ".*[ *&]([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" name "${declaration}")
            string(LENGTH ${name} length)
            list(APPEND patterns "${name}" "_Z${length}${name}*")
        endforeach()
        string(REGEX MATCHALL "\n(class|struct) [A-Za-z_][A-Za-z0-9_]*[^;{\n]*{" found
            "${text}")
        foreach(declaration IN LISTS found)
            string(REGEX REPLACE "^\n[a-z]+ ([A-Za-z0-9_]+).*$" "\\1" name "${declaration}")
            string(LENGTH ${name} length)
            list(APPEND patterns "_ZN${length}${name}*")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES patterns)
    list(JOIN patterns ";\n        " patterns)
    file(CONFIGURE OUTPUT ${out} CONTENT "{\n    global:\n        ${patterns};\n    local:\n        *;\n};\n")
endfunction()

# mfcc39_shared_library(NAME FROM COMPONENT [ON LIBRARY]): libmfcc39_NAME, made of the objects of
# COMPONENT and everything it builds on (but what the shared library mfcc39_LIBRARY_shared already
# holds, which it links instead), with a SONAME of the major version, exporting what their public
# headers declare, as mfcc39::NAME of find_package(mfcc39).
function(mfcc39_shared_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FROM;ON" "")
    mfcc39_component_closure(${arg_FROM} components)
    set(links)
    if(arg_ON)
        mfcc39_component_closure(${arg_ON} held)
        list(REMOVE_ITEM components ${held})
        set(links mfcc39_${arg_ON}_shared)
    endif()
    set(objects)
    set(headers)
    set(libraries)
    foreach(component IN LISTS components)
        list(APPEND objects $<TARGET_OBJECTS:mfcc39_${component}>)
        mfcc39_component_headers(${component} own)
        list(APPEND headers ${own})
        mfcc39_component_links(${component} own)
        list(FILTER own INCLUDE REGEX "^PkgConfig::")
        list(APPEND libraries ${own})
    endforeach()
    set(target mfcc39_${name}_shared)
    add_library(${target} SHARED ${objects})
    target_link_libraries(${target} PUBLIC ${links} PRIVATE ${libraries} Threads::Threads)
    target_compile_features(${target} INTERFACE cxx_std_17)
    foreach(header IN LISTS headers)
        get_filename_component(folder ${header} DIRECTORY)
        target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${folder}>)
    endforeach()
    target_include_directories(${target} INTERFACE
        $<INSTALL_INTERFACE:${mfcc39_include_folder}>)
    set(script ${mfcc39_package_folder}/libmfcc39_${name}.map)
    mfcc39_export_script(${script} ${headers})
    target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,--no-undefined)
    # Beside the libraries it links, in whatever prefix they are installed.
    set_target_properties(${target} PROPERTIES OUTPUT_NAME mfcc39_${name} EXPORT_NAME ${name}
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} LINK_DEPENDS ${script}
        INSTALL_RPATH "$ORIGIN" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
    install(TARGETS ${target} EXPORT mfcc39 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(FILES ${headers} DESTINATION ${mfcc39_include_folder})
    set_property(GLOBAL APPEND PROPERTY mfcc39_shared_headers ${headers})
endfunction()

# The extraction with its C interface, which needs nothing but the C++ library; and where the
# engine is built, the corpus engine on it.
mfcc39_shared_library(features FROM c_api)
if(MFCC39_WITH_ENGINE)
    mfcc39_shared_library(corpus FROM corpus ON features)
endif()
install(EXPORT mfcc39 NAMESPACE mfcc39:: FILE mfcc39Targets.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mfcc39)
configure_package_config_file(${PROJECT_SOURCE_DIR}/package/mfcc39Config.cmake.in
    ${mfcc39_package_folder}/mfcc39Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mfcc39)
write_basic_package_version_file(${mfcc39_package_folder}/mfcc39ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${mfcc39_package_folder}/mfcc39Config.cmake
    ${mfcc39_package_folder}/mfcc39ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/mfcc39)
# pkg-config files that find the prefix from where they lie, as the CMake package does.
file(RELATIVE_PATH mfcc39_pc_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" mfcc39_pc_prefix "${mfcc39_pc_prefix}")
set(mfcc39_pc_files mfcc39)
if(MFCC39_WITH_ENGINE)
    list(APPEND mfcc39_pc_files mfcc39-corpus)
endif()
foreach(pc IN LISTS mfcc39_pc_files)
    configure_file(${PROJECT_SOURCE_DIR}/package/${pc}.pc.in ${mfcc39_package_folder}/${pc}.pc
        @ONLY)
    install(FILES ${mfcc39_package_folder}/${pc}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The command, and its manual page and completion, made from its own --help whenever it is
# rebuilt.
find_program(GZIP gzip REQUIRED)
if(TARGET mfcc39_command)
    install(TARGETS mfcc39_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    string(TIMESTAMP mfcc39_manual_date "%Y-%m-%d" UTC)
    set(manual ${PROJECT_SOURCE_DIR}/package/manual)
    set(page ${mfcc39_package_folder}/mfcc39.1)
    set(completion ${mfcc39_package_folder}/mfcc39.bash)
    add_custom_command(OUTPUT ${page} ${page}.gz ${completion}
        COMMAND sh ${manual}/from_help.sh $<TARGET_FILE:mfcc39_command> manual ${page}
            ${manual}/mfcc39.1.in ${PROJECT_VERSION} ${mfcc39_manual_date}
        COMMAND ${GZIP} -9 -n -f -k ${page}
        COMMAND sh ${manual}/from_help.sh $<TARGET_FILE:mfcc39_command> completion ${completion}
        DEPENDS mfcc39_command ${manual}/from_help.sh ${manual}/from_help.awk
            ${manual}/mfcc39.1.in
        VERBATIM)
    add_custom_target(mfcc39_manual ALL DEPENDS ${page} ${page}.gz ${completion})
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME mfcc39)
endif()

# The functions and modules of MATLAB and Octave in one folder, the command linked into its
# private/ where the functions look for it first.
file(GLOB mfcc39_functions CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/functions/*.m)
file(GLOB mfcc39_private_functions CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/functions/private/*.m)
set(mfcc39_host_modules)
foreach(module mfcc39 mfcc39_matlab)
    if(TARGET ${module})
        string(REPLACE mfcc39 mfcc39_rules rules ${module})
        install(TARGETS ${module} LIBRARY DESTINATION ${mfcc39_host_folder})
        install(TARGETS ${rules} LIBRARY DESTINATION ${mfcc39_host_folder}/private)
        list(APPEND mfcc39_host_modules ${module})
    endif()
endforeach()
if(mfcc39_host_modules)
    install(FILES ${PROJECT_SOURCE_DIR}/gateway/mfcc39.m ${mfcc39_functions}
        DESTINATION ${mfcc39_host_folder})
    install(FILES ${mfcc39_private_functions} DESTINATION ${mfcc39_host_folder}/private)
    if(TARGET mfcc39_command)
        file(RELATIVE_PATH mfcc39_command_link /prefix/${mfcc39_host_folder}/private
            /prefix/${CMAKE_INSTALL_BINDIR}/mfcc39)
        install(CODE "
            set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${mfcc39_host_folder}/private/mfcc39\")
            message(STATUS \"Installing: \${link} -> ${mfcc39_command_link}\")
            file(CREATE_LINK ${mfcc39_command_link} \${link} SYMBOLIC)
            list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${link})")
    endif()
endif()

# Where Debian has them: the copyright, in its machine-readable form with the project's licence,
# and the changelog, both for the package and for any other installation.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE mfcc39_licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" mfcc39_copyright "${mfcc39_licence}")
set(mfcc39_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" mfcc39_licence "${mfcc39_licence}")
string(STRIP "${mfcc39_licence}" mfcc39_licence)
string(REGEX REPLACE "\n\n" "\n.\n" mfcc39_licence "${mfcc39_licence}")
string(REGEX REPLACE "\n" "\n " mfcc39_licence " ${mfcc39_licence}")
configure_file(${PROJECT_SOURCE_DIR}/package/debian/copyright.in
    ${mfcc39_package_folder}/copyright @ONLY)
add_custom_command(OUTPUT ${mfcc39_package_folder}/changelog.gz
    COMMAND ${GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/package/debian/changelog
        > ${mfcc39_package_folder}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/package/debian/changelog)
add_custom_target(mfcc39_changelog ALL DEPENDS ${mfcc39_package_folder}/changelog.gz)
install(FILES ${mfcc39_package_folder}/copyright ${mfcc39_package_folder}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: mfcc39_X.Y.Z_ARCH.deb of everything above, installed under /usr, its
# dependencies found by dpkg-shlibdeps in the binaries, its maintainer who signed the latest
# entry of package/debian/changelog.
file(STRINGS ${PROJECT_SOURCE_DIR}/package/debian/changelog mfcc39_signature
    REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" mfcc39_maintainer "${mfcc39_signature}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mfcc39)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${mfcc39_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "39 speech features per 10 ms frame, defined bit for bit")
set(CPACK_PACKAGE_DESCRIPTION "A speech front end: 12 liftered mel-frequency cepstra, a normalised
log energy, and their deltas and accelerations, for every frame of about 20 ms,
the frames about 10 ms apart, the same to the bit on every machine, thread
count and job split.
.
This package holds the command mfcc39, which turns whole corpora into feature
files on every core, with its manual page and bash completion; the functions
and modules for GNU Octave and MATLAB, in /usr/lib/mfcc39/matlab; and the
extraction and the corpus engine as shared libraries for C and C++, with their
headers, a CMake package and pkg-config files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS octave)
# The libraries' cache is brought up to date by dpkg's trigger, once for all packages installed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/package/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
