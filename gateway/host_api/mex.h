// The host interface as the gateway uses it, declared by this project for every build that does
// not compile against a host's own headers: the stand-in host, the gateway's unit tests and the
// Windows modules. It matches the classic 32-bit host ABI: sizes are size_t, every call is a plain
// C function with an undecorated name and the default (cdecl) calling convention, and the class
// numbers are the host's own.
#pragma once

#include <cstddef>

extern "C" {

// A host array; only the host knows its layout.
typedef struct mxArrayOpaque mxArray;

// Element counts and dimensions.
typedef std::size_t mwSize;

// The class of a host array; the numbers are part of the ABI.
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxLOGICAL_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxVOID_CLASS = 5,
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13,
    mxINT64_CLASS = 14,
    mxUINT64_CLASS = 15,
    mxFUNCTION_CLASS = 16
} mxClassID;

// Whether a new numeric array has an imaginary part.
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

// The module's entry point, called by the host once per invocation.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// The name under which the host invoked the module.
const char* mexFunctionName(void);
// Reports a printf-style error under `id` and abandons the call: it does not return.
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);
// Reports a printf-style warning under `id`. Returns, unless the user made the warning an error.
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...);

// Rows of an array.
std::size_t mxGetM(const mxArray* array);
// Columns of an array (the product of every dimension after the first).
std::size_t mxGetN(const mxArray* array);
// The array's real values, rows x columns of them in its class, stored column after column.
void* mxGetData(const mxArray* array);
// The array's class.
mxClassID mxGetClassID(const mxArray* array);
// Whether the array has an imaginary part.
bool mxIsComplex(const mxArray* array);
// Whether the array is stored sparse.
bool mxIsSparse(const mxArray* array);
// The first real value of a non-empty numeric array, as a double.
double mxGetScalar(const mxArray* array);
// A new rows x columns numeric array of class `classid` whose values are yet to be written.
mxArray* mxCreateUninitNumericMatrix(mwSize rows, mwSize columns, mxClassID classid,
                                     mxComplexity complexity);
// Memory the host releases itself when the call ends, however it ends.
void* mxMalloc(std::size_t size);
}
