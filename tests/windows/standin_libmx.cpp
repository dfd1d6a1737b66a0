// libmx.dll of the stand-in host: arrays and host memory.
#define STANDIN_BUILDING_LIBRARY
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "standin.h"

namespace {

// What an mxArray is in this host; the module sees only the opaque pointer.
struct Array {
    mxClassID id;
    // mxGetM and mxGetN report these two unchanged, even for a hollow array that stores none of
    // the elements they promise.
    std::size_t rows;
    std::size_t columns;
    bool complex;
    bool sparse;
    std::vector<unsigned char> values;  // empty for a hollow array
};

Array* of(const mxArray* array) {
    return reinterpret_cast<Array*>(const_cast<mxArray*>(array));
}

mxArray* handle(Array* array) {
    return reinterpret_cast<mxArray*>(array);
}

// What the library holds across calls: the host is a process-wide object by nature.
struct Host {
    // Raised by newArray and standinCreateHollowArray, lowered by standinDestroyArray. It is a
    // plain int without locking, so calls must not run concurrently.
    int liveArrays = 0;
    // Owns the blocks until standinEndCall frees them.
    std::vector<void*> callMemory;  // mxMalloc blocks of the current call
    bool failNextCreate = false;
};

Host& host() {
    // Built on first use and shared by all the exported functions of this library.
    static Host instance;
    return instance;
}

std::size_t elementSize(mxClassID id) {
    switch (id) {
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
        case mxCHAR_CLASS:
        case mxLOGICAL_CLASS:
            return 1;
        case mxINT16_CLASS:
        case mxUINT16_CLASS:
            return 2;
        case mxINT32_CLASS:
        case mxUINT32_CLASS:
        case mxSINGLE_CLASS:
            return 4;
        // Covers double and both 64-bit integer classes, as well as any class not listed above.
        default:
            return 8;
    }
}

// Reads the leading sizeof(T) bytes as a T, so T must match the array's class and values must hold
// at least one element.
template <typename T>
double first(const Array* array) {
    T value;
    std::memcpy(&value, array->values.data(), sizeof value);
    return static_cast<double>(value);
}

Array* newArray(mxClassID id, std::size_t rows, std::size_t columns) {
    Array* array = new Array{id, rows, columns, false, false, {}};
    // The byte count is elements times element size: 3 x 4 int16 gives 3 * 4 * 2 = 24 bytes, all
    // zero.
    array->values.resize(rows * columns * elementSize(id));
    ++host().liveArrays;
    return array;
}

}  // namespace

extern "C" {

STANDIN_API mxArray* standinCreateArray(mxClassID id, std::size_t rows, std::size_t columns,
                                        bool complex, bool sparse) {
    Array* array = newArray(id, rows, columns);
    array->complex = complex;
    array->sparse = sparse;
    return handle(array);
}

STANDIN_API mxArray* standinCreateHollowArray(std::size_t rows, std::size_t columns) {
    ++host().liveArrays;
    // Always of class double, with no storage behind the dimensions: mxGetData returns null and
    // mxGetScalar 0.0.
    return handle(new Array{mxDOUBLE_CLASS, rows, columns, false, false, {}});
}

STANDIN_API void standinDestroyArray(mxArray* array) {
    // Null is ignored and leaves the count alone, so a caller may pass a handle that was never
    // created.
    if (array != nullptr) {
        --host().liveArrays;
        delete of(array);
    }
}

STANDIN_API int standinLiveHostObjects(void) {
    return host().liveArrays + static_cast<int>(host().callMemory.size());
}

// Ends the life of every mxMalloc block at once, so pointers to them must not be used afterwards.
// Arrays are untouched and need standinDestroyArray.
STANDIN_API void standinEndCall(void) {
    for (void* block : host().callMemory) {
        std::free(block);
    }
    host().callMemory.clear();
}

STANDIN_API void standinFailNextCreate(void) {
    // Stays set until mxCreateDoubleMatrix consumes it; standinCreateArray neither checks nor
    // clears it.
    host().failNextCreate = true;
}

STANDIN_API std::size_t mxGetM(const mxArray* array) {
    return of(array)->rows;
}

STANDIN_API std::size_t mxGetN(const mxArray* array) {
    return of(array)->columns;
}

STANDIN_API void* mxGetData(const mxArray* array) {
    Array* a = of(array);
    // Tests for emptiness explicitly because data() of an empty vector is not guaranteed to be
    // null.
    return a->values.empty() ? nullptr : a->values.data();
}

STANDIN_API double* mxGetPr(const mxArray* array) {
    // The class is not checked: for an array that is not double, the pointer is to bytes of
    // another type.
    return static_cast<double*>(mxGetData(array));
}

STANDIN_API mxClassID mxGetClassID(const mxArray* array) {
    return of(array)->id;
}

STANDIN_API bool mxIsComplex(const mxArray* array) {
    return of(array)->complex;
}

STANDIN_API bool mxIsSparse(const mxArray* array) {
    return of(array)->sparse;
}

STANDIN_API bool mxIsNumeric(const mxArray* array) {
    return of(array)->id >= mxDOUBLE_CLASS && of(array)->id <= mxUINT64_CLASS;
}

STANDIN_API double mxGetScalar(const mxArray* array) {
    const Array* a = of(array);
    if (a->values.empty()) {
        return 0.0;
    }
    // The class decides how the same bytes are read: a first byte of 255 gives -1.0 for int8 but
    // 255.0 for uint8, char or logical.
    switch (a->id) {
        case mxINT8_CLASS:
            return first<int8_t>(a);
        case mxUINT8_CLASS:
        case mxCHAR_CLASS:
        case mxLOGICAL_CLASS:
            return first<uint8_t>(a);
        case mxINT16_CLASS:
            return first<int16_t>(a);
        case mxUINT16_CLASS:
            return first<uint16_t>(a);
        case mxINT32_CLASS:
            return first<int32_t>(a);
        case mxUINT32_CLASS:
            return first<uint32_t>(a);
        case mxINT64_CLASS:
            return first<int64_t>(a);
        case mxUINT64_CLASS:
            return first<uint64_t>(a);
        case mxSINGLE_CLASS:
            return first<float>(a);
        default:
            return first<double>(a);
    }
}

STANDIN_API mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize columns, mxComplexity complexity) {
    if (host().failNextCreate) {
        // The error call leaves by a long jump, so the flag has to be reset first to fail one
        // creation only. No array has been made or counted at this point, so the jump leaks
        // nothing.
        host().failNextCreate = false;
        mexErrMsgIdAndTxt("standin:outOfMemory", "the stand-in host refused the result");
    }
    Array* array = newArray(mxDOUBLE_CLASS, rows, columns);
    // Marks the result complex without adding storage; the values stay zero until the caller fills
    // them.
    array->complex = complexity == mxCOMPLEX;
    return handle(array);
}

STANDIN_API void* mxMalloc(std::size_t size) {
    void* block = std::malloc(size);
    // A failed allocation is returned as null and not recorded, so the live count covers only
    // blocks that exist.
    if (block != nullptr) {
        host().callMemory.push_back(block);
    }
    return block;
}
}
