// The host's numeric classes as the conversion's element types (the one list of the ten, for the
// gateway and for the tests' stand-in host, which includes it against the same mex.h), and the
// messages of samples/host_messages.h raised as the host's errors and warnings.
#pragma once

#include <cstdint>

#include "host_messages.h"
#include "mex.h"
#include "sample_conversion.h"

// The element type of numeric class `id`; false for every other class.
inline bool sampleTypeOf(mxClassID id, SampleType& type) noexcept {
    switch (id) {
        case mxINT8_CLASS:
            type = SampleType::kInt8;
            return true;
        case mxUINT8_CLASS:
            type = SampleType::kUint8;
            return true;
        case mxINT16_CLASS:
            type = SampleType::kInt16;
            return true;
        case mxUINT16_CLASS:
            type = SampleType::kUint16;
            return true;
        case mxINT32_CLASS:
            type = SampleType::kInt32;
            return true;
        case mxUINT32_CLASS:
            type = SampleType::kUint32;
            return true;
        case mxINT64_CLASS:
            type = SampleType::kInt64;
            return true;
        case mxUINT64_CLASS:
            type = SampleType::kUint64;
            return true;
        case mxSINGLE_CLASS:
            type = SampleType::kSingle;
            return true;
        case mxDOUBLE_CLASS:
            type = SampleType::kDouble;
            return true;
        default:
            return false;
    }
}

// A real, full array of a numeric class, of element type `type`.
inline bool isRealNumeric(const mxArray* array, SampleType& type) noexcept {
    return sampleTypeOf(mxGetClassID(array), type) && !mxIsComplex(array) && !mxIsSparse(array);
}

// The rate `fs` gives in `rate`, or what is wrong with it. Only its first value counts; `value`
// holds that value, for the message.
inline RateFault hostRate(const mxArray* fs, int32_t& rate, double& value) {
    SampleType type = SampleType::kDouble;
    value = 0.0;
    if (!isRealNumeric(fs, type)) {
        return RateFault::kNotNumeric;
    }
    if (mxGetM(fs) == 0 || mxGetN(fs) == 0) {
        return RateFault::kEmpty;
    }
    value = mxGetScalar(fs);
    return checkRate(value, rate);
}

// A new real double rows x columns matrix, its values not cleared (the modules write every one);
// null when the host has no memory for it.
inline mxArray* newDoubles(std::size_t rows, std::size_t columns) {
    return mxCreateUninitNumericMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(columns),
                                       mxDOUBLE_CLASS, mxREAL);
}

// What a value of a class that is not numeric is, for messages.
inline HostValue hostValueOf(mxClassID id) noexcept {
    switch (id) {
        case mxCELL_CLASS:
            return HostValue::kCell;
        case mxSTRUCT_CLASS:
            return HostValue::kStruct;
        case mxLOGICAL_CLASS:
            return HostValue::kLogical;
        case mxCHAR_CLASS:
            return HostValue::kChar;
        case mxFUNCTION_CLASS:
            return HostValue::kFunctionHandle;
        default:
            return HostValue::kOtherClass;
    }
}

// What `array`, which is no real numeric array of one value, is instead.
inline HostValue givenValue(const mxArray* array) noexcept {
    SampleType type = SampleType::kDouble;
    if (!sampleTypeOf(mxGetClassID(array), type)) {
        return hostValueOf(mxGetClassID(array));
    }
    if (mxIsComplex(array)) {
        return HostValue::kComplex;
    }
    if (mxIsSparse(array)) {
        return HostValue::kSparse;
    }
    return mxGetM(array) == 0 || mxGetN(array) == 0 ? HostValue::kEmpty : HostValue::kSeveral;
}

// Raises `message` as the host's error, which does not return, or as its warning, which the user
// may have made an error: the caller has nothing alive that a long jump would skip.
inline void report(const HostMessage& message) {
    if (message.severity == Severity::kError) {
        mexErrMsgIdAndTxt(message.identifier, "%s", message.text);
    } else {
        mexWarnMsgIdAndTxt(message.identifier, "%s", message.text);
    }
}

// Raises each of a call's warnings in turn.
inline void report(const Warnings& warnings) {
    for (int i = 0; i < warnings.count; ++i) {
        report(warnings.message[i]);
    }
}
