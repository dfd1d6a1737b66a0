# The optional components of the build, each decided once here: ON where everything it needs is
# found, otherwise OFF with the reason, and the configure ends with a summary of them all
# (mfcc39_component_summary). Each has a cache setting MFCC39_<NAME>: AUTO (the default) builds it
# where it can, ON makes a missing need fatal, OFF leaves it out. MFCC39_REQUIRE_ALL, which
# scripts/test.sh and CI set, makes every AUTO a fatal ON, so that CI proves everything.

option(MFCC39_REQUIRE_ALL "Fail the configure when an optional component cannot be built" OFF)
set_property(GLOBAL PROPERTY mfcc39_component_lines "")

# mfcc39_component(NAME "what it is" [NEEDS VAR "what provides it" ...] [NOT_HERE "reason"]
#                  [BEYOND_CI])
# Sets MFCC39_WITH_<NAME> in the caller's scope. NEEDS names pairs: a variable that must be true,
# and what to install when it is not (printed as the reason). NOT_HERE gives a reason why the
# component does not apply to this configuration at all, which is never fatal. BEYOND_CI marks a
# component that no machine here can have (MATLAB), which MFCC39_REQUIRE_ALL does not ask for.
function(mfcc39_component name description)
    cmake_parse_arguments(PARSE_ARGV 2 arg "BEYOND_CI" "NOT_HERE" "NEEDS")
    set(setting MFCC39_${name})
    # A build tree of an older version may hold a variable of this name for another purpose.
    get_property(type CACHE ${setting} PROPERTY TYPE)
    if(type STREQUAL "INTERNAL")
        unset(${setting} CACHE)
    endif()
    set(${setting} AUTO CACHE STRING "${description}: AUTO, ON or OFF")
    set_property(CACHE ${setting} PROPERTY STRINGS AUTO ON OFF)
    set(request ${${setting}})
    string(TOUPPER "${request}" request)
    if(request MATCHES "^(ON|YES|TRUE|Y|1)$")
        set(request ON)
    elseif(request MATCHES "^(OFF|NO|FALSE|N|0)$")
        set(request OFF)
    elseif(NOT request STREQUAL "AUTO")
        message(FATAL_ERROR "${setting} is '${${setting}}': it must be AUTO, ON or OFF")
    endif()
    if(request STREQUAL "AUTO" AND MFCC39_REQUIRE_ALL AND NOT arg_BEYOND_CI)
        set(request ON)
    endif()

    set(missing)
    while(arg_NEEDS)
        list(POP_FRONT arg_NEEDS variable provider)
        if(NOT ${variable})
            list(APPEND missing "${provider}")
        endif()
    endwhile()
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing ", " missing)

    if(request STREQUAL "OFF")
        set(state OFF)
        set(reason "turned off (-D${setting}=OFF)")
    elseif(arg_NOT_HERE)
        set(state OFF)
        set(reason "${arg_NOT_HERE}")
    elseif(missing)
        if(request STREQUAL "ON")
            message(FATAL_ERROR "${description} cannot be built: missing ${missing}"
                " (-D${setting}=OFF leaves it out)")
        endif()
        set(state OFF)
        set(reason "missing ${missing}")
    else()
        set(state ON)
        set(reason "")
    endif()
    set(MFCC39_WITH_${name} ${state} PARENT_SCOPE)
    # NAME, then what it is, then why it is off.
    set(label "${name}")
    string(LENGTH "${label}" length)
    math(EXPR padding "15 - ${length}")
    string(REPEAT " " ${padding} gap)
    string(APPEND label "${gap}${description}")
    if(state)
        set(line "  ON   ${label}")
    else()
        string(LENGTH "${label}" length)
        math(EXPR padding "52 - ${length}")
        if(padding LESS 1)
            set(padding 1)
        endif()
        string(REPEAT " " ${padding} gap)
        set(line "  OFF  ${label}${gap}${reason}")
    endif()
    set_property(GLOBAL APPEND PROPERTY mfcc39_component_lines "${line}")
endfunction()

# The summary, once every component is decided.
function(mfcc39_component_summary)
    get_property(lines GLOBAL PROPERTY mfcc39_component_lines)
    message(STATUS "mfcc39 components (MFCC39_<NAME>=AUTO|ON|OFF; MFCC39_REQUIRE_ALL=ON makes any "
                   "missing one fatal):")
    foreach(line IN LISTS lines)
        message(STATUS "${line}")
    endforeach()
endfunction()
