// The Python extension mfcc39._core: features(wave, fs) over numpy arrays, and the frame geometry.
//
// The rules are the host module's: the same conversion of every element type, the same checks in
// the same order, the same messages. The extraction runs with the GIL released, straight from the
// array's own values, into a block that the result array then owns: nothing is widened or copied.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <new>
#include <string>
#include <vector>

#include "host_messages.h"
#include "mfcc39.h"
#include "sample_conversion.h"
#include "value_features.h"

namespace py = pybind11;

namespace {
// Most samples one call takes: the extraction counts them in a signed 32-bit integer.
constexpr ssize_t kMaxSampleCount = INT32_MAX;

// How the values of each numpy dtype that has samples are read: its kind and item size, the
// element type, and the dtype they are read in (float16 widens exactly to float32).
struct DtypeEntry {
    char kind;
    ssize_t itemSize;
    SampleType type;
    const char* readAs;
};
constexpr DtypeEntry kDtypes[] = {
    {'i', 1, SampleType::kInt8, "int8"},      {'i', 2, SampleType::kInt16, "int16"},
    {'i', 4, SampleType::kInt32, "int32"},    {'i', 8, SampleType::kInt64, "int64"},
    {'u', 1, SampleType::kUint8, "uint8"},    {'u', 2, SampleType::kUint16, "uint16"},
    {'u', 4, SampleType::kUint32, "uint32"},  {'u', 8, SampleType::kUint64, "uint64"},
    {'f', 2, SampleType::kSingle, "float32"}, {'f', 4, SampleType::kSingle, "float32"},
    {'f', 8, SampleType::kDouble, "float64"},
};
[[noreturn]] void raise(PyObject* type, const std::string& text) {
    PyErr_SetString(type, text.c_str());
    throw py::error_already_set();
}

// An array's values as the conversion reads them: native byte order, C-contiguous.
struct Values {
    py::array array;
    SampleType type;
};

// The table's entry for an array's dtype; null for a dtype without samples (bool, complex, long
// double, strings, objects ...).
const DtypeEntry* entryFor(const py::array& array) {
    const py::dtype dtype = array.dtype();
    for (const DtypeEntry& entry : kDtypes) {
        if (entry.kind == dtype.kind() && entry.itemSize == dtype.itemsize()) {
            return &entry;
        }
    }
    return nullptr;
}

// The array in the entry's dtype, native and contiguous; copied only when it is not already.
Values readable(const py::array& array, const DtypeEntry& entry) {
    const py::module_ numpy = py::module_::import("numpy");
    py::array values = numpy.attr("ascontiguousarray")(array, numpy.attr("dtype")(entry.readAs));
    return Values{values, entry.type};
}

std::string dtypeName(const py::array& array) {
    return py::str(array.dtype().attr("name"));
}

// Only the first value of fs counts, truncated toward zero.
int32_t readRate(const py::object& fs) {
    const py::array array = py::module_::import("numpy").attr("asarray")(fs);
    const DtypeEntry* entry = entryFor(array);
    MessageText text;
    if (entry == nullptr) {
        rateMessage(kPythonSyntax, RateFault::kNotNumeric, dtypeName(array).c_str(), 0.0, text);
        raise(PyExc_TypeError, text);
    }
    if (array.size() == 0) {
        rateMessage(kPythonSyntax, RateFault::kEmpty, "", 0.0, text);
        raise(PyExc_ValueError, text);
    }
    const py::array first = array.attr("ravel")()[py::slice(0, 1, 1)];
    const Values values = readable(first, *entry);
    const double value = sampleValue(values.array.data(), values.type, 0);
    int32_t rate = 0;
    const RateFault fault = checkRate(value, rate);
    if (fault != RateFault::kNone) {
        rateMessage(kPythonSyntax, fault, "", value, text);
        raise(PyExc_ValueError, text);
    }
    return rate;
}

Values readWave(const py::object& wave) {
    const py::array array = py::module_::import("numpy").attr("asarray")(wave);
    const DtypeEntry* entry = entryFor(array);
    MessageText text;
    if (entry == nullptr) {
        waveKindMessage(kPythonSyntax, dtypeName(array).c_str(), text);
        raise(PyExc_TypeError, text);
    }
    if (array.ndim() > 1) {
        const std::string shape = py::str(array.attr("shape"));
        raise(PyExc_ValueError,
              "wave must be one-dimensional, one sample per element, but has shape " + shape +
                  ": pick a channel, e.g. wave[:, 0] for the first of a samples x channels "
                  "array, or read a file's channel with mfcc39.read(path, channel)");
    }
    // Before any copy: a broadcast view may stand for more values than memory holds.
    if (array.size() > kMaxSampleCount) {
        tooLongMessage(text);
        raise(PyExc_ValueError, text);
    }
    return readable(array.attr("reshape")(-1), *entry);
}

// Raises a warning of the module's category; an exception when the user made it an error.
void warn(const char* category, const char* text) {
    const py::object type = py::module_::import("mfcc39._core").attr(category);
    if (PyErr_WarnEx(type.ptr(), text, 1) != 0) {
        throw py::error_already_set();
    }
}

py::array features(const py::object& wave, const py::object& fs) {
    const int32_t rate = readRate(fs);
    const Values values = readWave(wave);
    const auto count = static_cast<int32_t>(values.array.size());
    const int32_t frames = featureFrameCount(count, rate);  // >= 0: the rate is valid
    const auto size = static_cast<std::size_t>(frames) * kFeaturesPerFrame;
    FeatureMatrix block;
    if (frames > 0) {
        block.reset(new (std::nothrow) float[size]);
        if (!block) {
            MessageText text;
            outOfMemoryMessage(text);
            raise(PyExc_MemoryError, text);
        }
    }
    SampleScan found{};
    int32_t result = 0;
    {
        const py::gil_scoped_release released;
        result = computeFeaturesFromValues(values.array.data(), values.type, count, rate,
                                           block.get(), found);
    }
    MessageText text;
    if (result == kFeaturesSourceFailed) {
        invalidValueMessage(kPythonSyntax, found.firstInvalid,
                            sampleValue(values.array.data(), values.type, found.firstInvalid),
                            text);
        raise(PyExc_ValueError, text);
    }
    if (result == kFeaturesPathUnavailable) {
        pathUnavailableMessage(text);
        raise(PyExc_RuntimeError, text);
    }
    if (result < 0) {  // the rate and the path are valid, so only memory can have run out
        outOfMemoryMessage(text);
        raise(PyExc_MemoryError, text);
    }
    const std::vector<ssize_t> shape{frames, kFeaturesPerFrame};
    py::array_t<float> matrix;
    if (frames == 0) {
        matrix = py::array_t<float>(shape);
    } else {
        // The capsule takes the block over only once it exists, so that nothing leaks.
        const py::capsule owner(block.get(),
                                [](void* data) { delete[] static_cast<float*>(data); });
        float* data = block.release();
        matrix = py::array_t<float>(shape, data, owner);
    }
    // Last, once the result exists: the user may have made the warning an error. The two
    // exclude each other: a wave within -1 ... 1 has no value to wrap.
    if (found.wraps) {
        sampleWrapMessage(kPythonSyntax, text);
        warn("SampleWrapWarning", text);
    } else if (found.unscaled) {
        silentWaveMessage(kPythonSyntax, text);
        warn("SilentWaveWarning", text);
    }
    return matrix;
}

py::tuple frameGeometry(const py::object& fs) {
    int32_t window = 0;
    int32_t shift = 0;
    featureFrameGeometry(readRate(fs), window, shift);  // the rate is valid
    return py::make_tuple(window, shift);
}

constexpr const char* kFeaturesDoc = R"(features(wave, fs) -> numpy.ndarray

The 39 features of every 10 ms frame of a wave, as a float32 array of shape
(T, 39), C-contiguous, one row per frame:

    columns  0 ... 11   c1 ... c12, liftered mel-frequency cepstra
    column   12         the log energy, normalised over the call (1.0 for the
                        loudest frame, floored 50 dB below it)
    columns 13 ... 25   deltas of columns 0 ... 12
    columns 26 ... 38   accelerations (deltas of the deltas)

Frames are 20 ms long and start every 10 ms, in whole samples derived from
the rate (mfcc39.frames gives where each starts). A wave shorter than one
frame gives an array of shape (0, 39).

wave: a 1-D array of any real numeric dtype (int8 ... int64, uint8 ...
    uint64, float16 ... float64), or anything numpy.asarray turns into one.
    Each value is truncated toward zero, and only its low 8 bits count: the
    low byte, read as signed, is the top byte of a 16-bit sample, so -128 ...
    127 span the whole range and other values wrap (128 acts as -128).
    mfcc39.read returns a file's samples in this form; pass 16-bit audio x
    as x // 256 and float audio y in -1 ... 1 as
    numpy.clip(numpy.floor(y * 128), -128, 127).
fs: the sampling rate in hertz, 100 ... 10 000 000; truncated toward zero.

The values are bit for bit those of the MATLAB and Octave module. The
extraction runs with the GIL released, so threads extract in parallel.

Raises:
    ValueError: fs outside 100 ... 10 000 000 Hz or empty; wave not 1-D (pick
        a channel); a value that is NaN, infinite or outside the signed
        32-bit range after truncation; more than 2**31 - 1 values.
    TypeError: fs or wave not real numbers (complex, bool, strings, objects).
    MemoryError: no memory for the features.

Warns:
    SampleWrapWarning: some value lies outside -128 ... 127 and wraps.
    SilentWaveWarning: every value lies within -1 ... 1 and some is a
        fraction: floating-point audio passed unscaled, which truncates to
        nearly all zeros.
    The result is computed all the same.

Example:
    >>> import numpy, mfcc39
    >>> wave = numpy.zeros(16000, dtype=numpy.int8)
    >>> mfcc39.features(wave, 16000).shape
    (99, 39)
)";

constexpr const char* kGeometryDoc = R"(frame_geometry(fs) -> (window, shift)

Samples per frame and from one frame start to the next at fs, truncated
toward zero; ValueError or TypeError for a bad fs, as features gives.
)";

constexpr const char* kSampleWrapDoc =
    "Some value of a wave lies outside -128 ... 127, so only its low 8 bits count and it wraps: "
    "almost always a wave passed at the wrong scale. The features are computed all the same.";
// A warning category of the module's own, under the name users import it by.
void addWarning(py::module_& module, const char* name, const char* doc) {
    const std::string qualified = std::string("mfcc39.") + name;
    PyObject* category =
        PyErr_NewExceptionWithDoc(qualified.c_str(), doc, PyExc_UserWarning, nullptr);
    if (category == nullptr) {
        throw py::error_already_set();
    }
    module.add_object(name, py::reinterpret_steal<py::object>(category));
}
constexpr const char* kSilentWaveDoc =
    "Every value of a wave lies within -1 ... 1 and some is a fraction: floating-point audio "
    "passed without scaling, whose samples nearly all truncate to zero. The features are "
    "computed all the same.";
}  // namespace

PYBIND11_MODULE(_core, module) {
    py::options options;
    options.disable_function_signatures();
    module.doc() = "The compiled half of mfcc39: features and the frame geometry.";
    module.def("features", &features, py::arg("wave"), py::arg("fs"), kFeaturesDoc);
    module.def("frame_geometry", &frameGeometry, py::arg("fs"), kGeometryDoc);
    addWarning(module, "SampleWrapWarning", kSampleWrapDoc);
    addWarning(module, "SilentWaveWarning", kSilentWaveDoc);
    module.attr("__version__") = MFCC39_VERSION;
}
