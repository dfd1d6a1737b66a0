// libmex.dll of the stand-in host: the module's name, errors and warnings. An error leaves the
// module by a long jump to the host program, which is how a host abandons a call without unwinding
// the module's frames.
#define STAND_IN_BUILDING_LIBRARY
#include <cstdarg>
#include <cstdio>
#include <string>

#include "stand_in_host.h"

namespace {

constexpr std::size_t kTextCapacity = 1024;  // room for any message the module composes

struct Host {
    std::jmp_buf* errorJump = nullptr;
    std::string name = "mfcc39";
    bool warningsAreErrors = false;
    char errorId[kTextCapacity] = "";
    char errorText[kTextCapacity] = "";
    int warnings = 0;
    char warningId[kTextCapacity] = "";
};

Host& host() {
    static Host instance;
    return instance;
}

void recordError(const char* id, const char* format, std::va_list arguments) {
    std::snprintf(host().errorId, kTextCapacity, "%s", id);
    std::vsnprintf(host().errorText, kTextCapacity, format, arguments);
}

[[noreturn]] void leave() {
    std::longjmp(*host().errorJump, 1);
}

}  // namespace

extern "C" {

STAND_IN_API void standInSetErrorJump(std::jmp_buf* jump) {
    host().errorJump = jump;
}

STAND_IN_API void standInSetFunctionName(const char* name) {
    host().name = name;
}

STAND_IN_API void standInSetWarningsAreErrors(bool errors) {
    host().warningsAreErrors = errors;
}

STAND_IN_API const char* standInErrorId(void) {
    return host().errorId;
}

STAND_IN_API const char* standInErrorText(void) {
    return host().errorText;
}

STAND_IN_API int standInWarningCount(void) {
    return host().warnings;
}

STAND_IN_API const char* standInWarningId(void) {
    return host().warningId;
}

STAND_IN_API void standInClearMessages(void) {
    host().errorId[0] = '\0';
    host().errorText[0] = '\0';
    host().warnings = 0;
    host().warningId[0] = '\0';
}

STAND_IN_API const char* mexFunctionName(void) {
    return host().name.c_str();
}

STAND_IN_API void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    recordError(id, format, arguments);
    va_end(arguments);
    leave();
}

STAND_IN_API void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    if (host().warningsAreErrors) {
        recordError(id, format, arguments);
        va_end(arguments);
        leave();
    }
    va_end(arguments);
    ++host().warnings;
    std::snprintf(host().warningId, kTextCapacity, "%s", id);
}
}
