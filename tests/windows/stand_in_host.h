// The stand-in host for Windows: libmx.dll and libmex.dll implement the host calls that the module
// imports, and export these few more through which the host program drives them. A real host is
// not needed to prove the module in a Windows loader, only its two libraries under their names.
#pragma once

#include <csetjmp>
#include <cstddef>

#include "mex.h"

#ifdef STAND_IN_BUILDING_LIBRARY
#define STAND_IN_API __declspec(dllexport)
#else
#define STAND_IN_API __declspec(dllimport)
#endif

extern "C" {

// libmx.dll

// A new rows x columns array of `id` whose values are left zero; sparse and complex arrays get the
// flag only, which is all the module may look at.
STAND_IN_API mxArray* standInCreateArray(mxClassID id, std::size_t rows, std::size_t columns,
                                         bool complex, bool sparse);
// An array whose dimensions claim more values than it has storage for (none, so that its data is
// a null pointer), to test that the module rejects it before it reads any.
STAND_IN_API mxArray* standInCreateUnreadableArray(mxClassID id, std::size_t rows,
                                                   std::size_t columns);
// Marks an array complex or sparse, or neither; its values stay as they are.
STAND_IN_API void standInMarkArray(mxArray* array, bool complex, bool sparse);
STAND_IN_API void standInDestroyArray(mxArray* array);
// Arrays and host memory blocks alive.
STAND_IN_API int standInLiveHostObjects(void);
// Releases every block obtained with mxMalloc, as the host does when a call ends.
STAND_IN_API void standInEndCall(void);
// Makes the next mxCreateDoubleMatrix leave through the error jump, as a host that runs out of
// memory does.
STAND_IN_API void standInFailNextCreate(void);

// libmex.dll

// Where the error calls leave to: a jmp_buf of the host program, armed before each call.
STAND_IN_API void standInSetErrorJump(std::jmp_buf* jump);
// The name that mexFunctionName returns.
STAND_IN_API void standInSetFunctionName(const char* name);
// Whether mexWarnMsgIdAndTxt leaves like an error, as when the user made warnings errors.
STAND_IN_API void standInSetWarningsAreErrors(bool errors);
// The last error's identifier and text.
STAND_IN_API const char* standInErrorId(void);
STAND_IN_API const char* standInErrorText(void);
// Warnings raised since the last standInClearMessages, and the last one's identifier.
STAND_IN_API int standInWarningCount(void);
STAND_IN_API const char* standInWarningId(void);
STAND_IN_API void standInClearMessages(void);
}
