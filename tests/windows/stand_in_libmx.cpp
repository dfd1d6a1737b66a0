// libmx.dll of the stand-in host: arrays and host memory.
#define STAND_IN_BUILDING_LIBRARY
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host_classes.h"
#include "stand_in_host.h"

namespace {

// What an mxArray is in this host; the module sees only the opaque pointer.
struct Array {
    mxClassID id;
    // Dimensions as claimed at creation. Nothing ties them to the size of values, so a reader must
    // not assume rows * columns elements exist.
    std::size_t rows;
    std::size_t columns;
    // Only a flag: no imaginary part is stored, whatever its value.
    bool complex;
    bool sparse;
    std::vector<unsigned char> values;  // empty for an unreadable array
};

// Valid only for pointers that came from handle. The const_cast lets the read-only accessors and
// the functions that change an array share one conversion.
Array* of(const mxArray* array) {
    return reinterpret_cast<Array*>(const_cast<mxArray*>(array));
}

mxArray* handle(Array* array) {
    return reinterpret_cast<mxArray*>(array);
}

// What the library holds across calls: the host is a process-wide object by nature.
struct Host {
    int liveArrays = 0;
    std::vector<void*> callMemory;  // mxMalloc blocks of the current call
    bool failNextCreate = false;
};

Host& host() {
    static Host instance;
    return instance;
}

// If sampleTypeOf recognises the class, the size is that of the matching C++ type; the lambda uses
// its argument for the type alone. Otherwise char and logical take 1 byte and anything else 8.
std::size_t elementSize(mxClassID id) {
    SampleType type = SampleType::kDouble;
    if (sampleTypeOf(id, type)) {
        return withSampleType(type, [](auto zero) { return sizeof zero; });
    }
    return id == mxCHAR_CLASS || id == mxLOGICAL_CLASS ? 1 : 8;
}

template <typename T>
double first(const Array* array) {
    T value;
    // The storage is raw bytes, so the element is copied out rather than read through a cast
    // pointer, which would break the aliasing rules. The caller must have ruled out empty values.
    std::memcpy(&value, array->values.data(), sizeof value);
    return static_cast<double>(value);
}

Array* newArray(mxClassID id, std::size_t rows, std::size_t columns) {
    Array* array = new Array{id, rows, columns, false, false, {}};
    // resize zero-fills the new bytes: a 2 x 3 array of 8-byte elements gets 48 zeros, and one
    // with a zero dimension gets no storage.
    array->values.resize(rows * columns * elementSize(id));
    ++host().liveArrays;
    return array;
}

}  // namespace

extern "C" {

STAND_IN_API mxArray* standInCreateArray(mxClassID id, std::size_t rows, std::size_t columns,
                                         bool complex, bool sparse) {
    Array* array = newArray(id, rows, columns);
    array->complex = complex;
    array->sparse = sparse;
    return handle(array);
}

STAND_IN_API mxArray* standInCreateUnreadableArray(mxClassID id, std::size_t rows,
                                                   std::size_t columns) {
    // Bypasses newArray so that values stays empty under nonzero dimensions. The count must
    // therefore be raised here, since standInDestroyArray lowers it for these arrays too.
    ++host().liveArrays;
    return handle(new Array{id, rows, columns, false, false, {}});
}

STAND_IN_API void standInMarkArray(mxArray* array, bool complex, bool sparse) {
    of(array)->complex = complex;
    of(array)->sparse = sparse;
}

STAND_IN_API void standInDestroyArray(mxArray* array) {
    if (array != nullptr) {
        --host().liveArrays;
        delete of(array);
    }
}

// Zero means that every array was destroyed and every mxMalloc block released.
STAND_IN_API int standInLiveHostObjects(void) {
    return host().liveArrays + static_cast<int>(host().callMemory.size());
}

STAND_IN_API void standInEndCall(void) {
    for (void* block : host().callMemory) {
        std::free(block);
    }
    // Without this the next standInEndCall would free the same blocks again.
    host().callMemory.clear();
}

STAND_IN_API void standInFailNextCreate(void) {
    host().failNextCreate = true;
}

STAND_IN_API std::size_t mxGetM(const mxArray* array) {
    return of(array)->rows;
}

STAND_IN_API std::size_t mxGetN(const mxArray* array) {
    return of(array)->columns;
}

STAND_IN_API void* mxGetData(const mxArray* array) {
    Array* a = of(array);
    // An array with a zero dimension gives null too, not just an unreadable one.
    return a->values.empty() ? nullptr : a->values.data();
}

STAND_IN_API double* mxGetPr(const mxArray* array) {
    return static_cast<double*>(mxGetData(array));
}

STAND_IN_API mxClassID mxGetClassID(const mxArray* array) {
    return of(array)->id;
}

STAND_IN_API bool mxIsComplex(const mxArray* array) {
    return of(array)->complex;
}

STAND_IN_API bool mxIsSparse(const mxArray* array) {
    return of(array)->sparse;
}

STAND_IN_API bool mxIsNumeric(const mxArray* array) {
    // Relies on the numeric classes being contiguous in the enumeration, from double to uint64.
    return of(array)->id >= mxDOUBLE_CLASS && of(array)->id <= mxUINT64_CLASS;
}

STAND_IN_API double mxGetScalar(const mxArray* array) {
    const Array* a = of(array);
    if (a->values.empty()) {
        return 0.0;
    }
    SampleType type = SampleType::kDouble;
    if (sampleTypeOf(a->id, type)) {
        // The first element is converted to double, so 64-bit integers beyond 2^53 may be rounded.
        return withSampleType(type, [a](auto zero) { return first<decltype(zero)>(a); });
    }
    return first<uint8_t>(a);  // char and logical
}

STAND_IN_API mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize columns, mxComplexity complexity) {
    if (host().failNextCreate) {
        // Cleared before the error is raised, because that call does not return; otherwise later
        // creations would fail as well.
        host().failNextCreate = false;
        mexErrMsgIdAndTxt("standIn:outOfMemory", "the stand-in host refused the result");
    }
    Array* array = newArray(mxDOUBLE_CLASS, rows, columns);
    array->complex = complexity == mxCOMPLEX;
    return handle(array);
}

STAND_IN_API void* mxMalloc(std::size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) {
        host().callMemory.push_back(block);
    }
    return block;
}
}
