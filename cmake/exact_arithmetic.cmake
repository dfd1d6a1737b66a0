# The interface target mfcc39_exact_arithmetic: the flags of cmake/exact_arithmetic.txt for this
# compiler and processor, which every target that computes features carries (the extraction
# passes them on to whatever links it). The toolchain files name no such flag of their own.

# The flags of FAMILY (gnu or msvc) on PROCESSOR (x86_32 or another) from the list, into OUT.
function(mfcc39_exact_flags family processor out)
    file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/exact_arithmetic.txt rules REGEX "^[a-z]")
    set(flags)
    foreach(rule IN LISTS rules)
        string(REGEX REPLACE "[ \t]+" ";" fields "${rule}")
        list(POP_FRONT fields rule_family rule_processor)
        if(rule_family STREQUAL family AND
           (rule_processor STREQUAL "any" OR rule_processor STREQUAL processor))
            list(APPEND flags ${fields})
        endif()
    endforeach()
    set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(MSVC)
    set(mfcc39_compiler_family msvc)
else()
    set(mfcc39_compiler_family gnu)
endif()
# The processor is named i686 by cross toolchains, x86 by Windows itself, and AMD64 for a 32-bit
# build on 64-bit Windows: the pointer size tells the 32-bit build.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND
   CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI][3-6]86|[xX]86|[xX]86_64|AMD64|amd64)$")
    set(mfcc39_processor x86_32)
else()
    set(mfcc39_processor other)
endif()
mfcc39_exact_flags(${mfcc39_compiler_family} ${mfcc39_processor} mfcc39_exact_flags)

# For C++ alone: the list names the language's standard, and no C computes features.
add_library(mfcc39_exact_arithmetic INTERFACE)
target_compile_options(mfcc39_exact_arithmetic INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX>:${mfcc39_exact_flags}>")

# Every rule of the list as CMake reads it, for the test that holds the other readers to it:
# one line per family and processor, then the flags.
set(mfcc39_exact_table)
foreach(family gnu msvc)
    foreach(processor x86_32 other)
        mfcc39_exact_flags(${family} ${processor} flags)
        list(JOIN flags " " flags)
        string(APPEND mfcc39_exact_table "${family} ${processor} ${flags}\n")
    endforeach()
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/exact_arithmetic_cmake.txt "${mfcc39_exact_table}")
