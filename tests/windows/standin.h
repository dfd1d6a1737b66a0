// The stand-in host for Windows: libmx.dll and libmex.dll implement the host calls that the module
// imports, and export these few more through which the host program drives them. A real host is
// not needed to prove the module in a Windows loader, only its two libraries under their names.
#pragma once

#include <csetjmp>
#include <cstddef>

#include "mex.h"

#ifdef STANDIN_BUILDING_LIBRARY
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif

extern "C" {

// libmx.dll

// A new rows x columns array of `id` whose values are left zero; sparse and complex arrays get the
// flag only, which is all the module may look at.
STANDIN_API mxArray* standinCreateArray(mxClassID id, std::size_t rows, std::size_t columns,
                                        bool complex, bool sparse);
// An array whose dimensions claim more values than it has storage for (none), to test that the
// module rejects it before it reads any.
STANDIN_API mxArray* standinCreateHollowArray(std::size_t rows, std::size_t columns);
STANDIN_API void standinDestroyArray(mxArray* array);
// Arrays and host memory blocks alive.
STANDIN_API int standinLiveHostObjects(void);
// Releases every block obtained with mxMalloc, as the host does when a call ends.
STANDIN_API void standinEndCall(void);
// Makes the next mxCreateDoubleMatrix leave through the error jump, as a host that runs out of
// memory does.
STANDIN_API void standinFailNextCreate(void);

// libmex.dll

// Where the error calls leave to: a jmp_buf of the host program, armed before each call.
STANDIN_API void standinSetErrorJump(std::jmp_buf* jump);
// The name that mexFunctionName returns.
STANDIN_API void standinSetFunctionName(const char* name);
// Whether mexWarnMsgIdAndTxt leaves like an error, as when the user made warnings errors.
STANDIN_API void standinSetWarningsAreErrors(bool errors);
// The last error's identifier and text.
STANDIN_API const char* standinErrorId(void);
STANDIN_API const char* standinErrorText(void);
// Warnings raised since the last standinClearMessages, and the last one's identifier.
STANDIN_API int standinWarningCount(void);
STANDIN_API const char* standinWarningId(void);
STANDIN_API void standinClearMessages(void);
}
