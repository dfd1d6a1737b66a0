// The stand-in host: the host calls a module makes, over arrays of the tests' making, and a call
// of the module's mexFunction as a host makes it, with what the call did through the host. The
// one stand-in for every platform: linked into the test programs, and on Windows also the DLL
// stand_in_host.dll, to which the stand-ins of the host's two libraries, libmx.dll and
// libmex.dll, forward the calls that a module loaded at run time imports from them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mex.h"

// What the DLL exports; a program links to it as to any library.
#ifdef STAND_IN_HOST_DLL
#define STAND_IN_API __declspec(dllexport)
#else
#define STAND_IN_API
#endif

namespace stand_in {

// How the host's error call leaves the module.
enum class Exit {
    kThrow,     // an exception derived from std::exception, as some hosts do
    kLongJump,  // a long jump past the module's frames: anything they still hold is lost
};

// What the host's allocation of a new matrix does.
enum class ResultAllocation {
    kSucceeds,
    kReturnsNull,
    kLeaves,  // raises the host's own out-of-memory error
};

struct Options {
    Exit exit = Exit::kThrow;
    std::string name = "mfcc39";
    ResultAllocation resultAllocation = ResultAllocation::kSucceeds;
    bool hostMemoryFails = false;    // mxMalloc returns null
    bool warningsAreErrors = false;  // as after warning('error', id)
};

// The module a call runs.
struct Module {
    void (*entry)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
    // The heap blocks the module holds now, as the test program counts them.
    int (*heldBlocks)();
};

struct ArrayDeleter {
    STAND_IN_API void operator()(mxArray* array) const noexcept;
};
// An array the test owns.
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A rows x columns array of `cls` holding `bytes` (column after column, in the class's own type).
STAND_IN_API Array makeArray(mxClassID cls, std::size_t rows, std::size_t columns,
                             const void* bytes, std::size_t byteCount);

// A rows x columns array of T values of class `cls`.
template <typename T>
Array makeArray(mxClassID cls, std::size_t rows, std::size_t columns,
                const std::vector<T>& values) {
    return makeArray(cls, rows, columns, values.data(), values.size() * sizeof(T));
}

// A rows x columns double array.
inline Array makeDoubles(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
    return makeArray(mxDOUBLE_CLASS, rows, columns, values);
}

// A 1 x n double array.
inline Array makeRow(const std::vector<double>& values) {
    return makeDoubles(1, values.size(), values);
}

inline Array makeScalar(double value) {
    return makeDoubles(1, 1, {value});
}

// A rows x columns array of a class whose values the module must not read (cell, struct, ...).
STAND_IN_API Array makeOpaque(mxClassID cls, std::size_t rows, std::size_t columns);

// An array that claims its size but holds no values: reading them raises "standIn:unreadable".
STAND_IN_API Array makeUnreadable(mxClassID cls, std::size_t rows, std::size_t columns);

// The array marked complex or sparse (its values stay as they are).
STAND_IN_API Array markComplex(Array array);
STAND_IN_API Array markSparse(Array array);

STAND_IN_API std::size_t rowsOf(const mxArray* array);
STAND_IN_API std::size_t columnsOf(const mxArray* array);
// Value i of a double array, column after column.
STAND_IN_API double valueOf(const mxArray* array, std::size_t i);

// What one call did.
struct Outcome {
    bool returned = false;  // mexFunction came back by itself
    bool raised = false;    // it left through the host's error call
    std::string errorId;
    std::string errorFormat;
    std::string errorText;
    std::vector<std::string> warningIds;
    std::vector<std::string> warningFormats;
    std::vector<std::string> warningTexts;
    Array output;  // output 1, when the call returned
    int outputsSetBeyondFirst = 0;
    int arraysMade = 0;       // arrays the module had the host make
    int allocationsLeft = 0;  // blocks the module obtained in the call and still holds
};

// Calls the module's mexFunction with `inputs` and room for max(outputs, 1) outputs. The host
// releases every array it made and all host memory when the call ends, except output 1 after a
// return.
STAND_IN_API Outcome call(const Module& module, const std::vector<const mxArray*>& inputs,
                          int outputs = 1, const Options& options = Options());

}  // namespace stand_in
