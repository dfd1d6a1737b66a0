// The tests' side of the stand-in host: arrays to pass in, a call of mexFunction, and what the
// call did through the host.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mex.h"

namespace stand_in {

// How the host's error call leaves the gateway.
enum class Exit {
    kThrow,     // an exception derived from std::exception, as some hosts do
    kLongJump,  // a long jump past the gateway's frames: anything they still hold is lost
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

struct ArrayDeleter {
    void operator()(mxArray* array) const noexcept;
};
// An array the test owns.
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A rows x columns array of `cls` holding `bytes` (column after column, in the class's own type).
Array makeArray(mxClassID cls, std::size_t rows, std::size_t columns, const void* bytes,
                std::size_t byteCount);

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

// A rows x columns array of a class whose values the gateway must not read (cell, struct, ...).
Array makeOpaque(mxClassID cls, std::size_t rows, std::size_t columns);

// An array that claims its size but holds no values: reading them raises "standIn:unreadable".
Array makeUnreadable(mxClassID cls, std::size_t rows, std::size_t columns);

// The array marked complex or sparse (its values stay as they are).
Array markComplex(Array array);
Array markSparse(Array array);

std::size_t rowsOf(const mxArray* array);
std::size_t columnsOf(const mxArray* array);
// Value i of a double array, column after column.
double valueOf(const mxArray* array, std::size_t i);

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
    int allocationsLeft = 0;  // non-throwing allocations still live after the call
};

// Calls mexFunction with `inputs` and room for max(outputs, 1) outputs. The host releases every
// array it made and all host memory when the call ends, except output 1 after a return.
Outcome call(const std::vector<const mxArray*>& inputs, int outputs = 1,
             const Options& options = Options());

}  // namespace stand_in
