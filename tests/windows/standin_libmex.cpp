// libmex.dll of the stand-in host: the module's name, errors and warnings. An error leaves the
// module by a long jump to the host program, which is how a host abandons a call without unwinding
// the module's frames.
#define STANDIN_BUILDING_LIBRARY
#include <cstdarg>
#include <cstdio>
#include <string>

#include "standin.h"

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

STANDIN_API void standinSetErrorJump(std::jmp_buf* jump) {
    host().errorJump = jump;
}

STANDIN_API void standinSetFunctionName(const char* name) {
    host().name = name;
}

STANDIN_API void standinSetWarningsAreErrors(bool errors) {
    host().warningsAreErrors = errors;
}

STANDIN_API const char* standinErrorId(void) {
    return host().errorId;
}

STANDIN_API const char* standinErrorText(void) {
    return host().errorText;
}

STANDIN_API int standinWarningCount(void) {
    return host().warnings;
}

STANDIN_API const char* standinWarningId(void) {
    return host().warningId;
}

STANDIN_API void standinClearMessages(void) {
    host().errorId[0] = '\0';
    host().errorText[0] = '\0';
    host().warnings = 0;
    host().warningId[0] = '\0';
}

STANDIN_API const char* mexFunctionName(void) {
    return host().name.c_str();
}

STANDIN_API void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    recordError(id, format, arguments);
    va_end(arguments);
    leave();
}

STANDIN_API void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) {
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
