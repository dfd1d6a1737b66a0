// The Python extension mfcc39._core: features(wave, fs), frames(count, fs) and convert(x, bits)
// over numpy arrays, and the module's warning categories. It needs nothing beyond the standard
// library and the extraction, so that the features of a wave in memory never depend on the
// corpus engine's libraries (those are mfcc39._engine's).
//
// The rules are the host module's: the same conversion of every element type, the same checks in
// the same order, the same messages (samples/host_messages.h in Python's spelling). The
// extraction runs with the GIL released, straight from the array's own values, into a block that
// the result array then owns: nothing is widened or copied.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "audio_conversion.h"
#include "host_messages.h"
#include "mfcc39.h"
#include "sample_conversion.h"
#include "value_features.h"

namespace py = pybind11;

namespace {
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

// The exception of each type of error.
PyObject* exceptionFor(ErrorType type) {
    switch (type) {
        case ErrorType::kValue:
            break;
        case ErrorType::kType:
            return PyExc_TypeError;
        case ErrorType::kMemory:
            return PyExc_MemoryError;
        case ErrorType::kEnvironment:
            return PyExc_RuntimeError;
    }
    return PyExc_ValueError;
}

// The module's category of a warning.
py::object categoryFor(const char* identifier) {
    for (std::size_t i = 0; i < kWarningKindCount; ++i) {
        if (std::strcmp(kWarningKinds[i].identifier, identifier) == 0) {
            return py::module_::import("mfcc39._core").attr(kWarningKinds[i].pythonCategory);
        }
    }
    return py::reinterpret_borrow<py::object>(PyExc_UserWarning);
}

// Raises `message`: an error as its exception, a warning of its category, which is an exception
// too when the user made it an error. Level 1 points a warning at the caller's line.
void report(const HostMessage& message) {
    if (message.severity == Severity::kError) {
        PyErr_SetString(exceptionFor(message.type), message.text);
        throw py::error_already_set();
    }
    if (PyErr_WarnEx(categoryFor(message.identifier).ptr(), message.text, 1) != 0) {
        throw py::error_already_set();
    }
}

// Raises each of a call's warnings in turn.
void report(const Warnings& warnings) {
    for (int i = 0; i < warnings.count; ++i) {
        report(warnings.message[i]);
    }
}

// An array's values as the conversion reads them: native byte order, C-contiguous.
struct Values {
    py::array array;
    SampleType type;
};

py::module_ numpyModule() {
    return py::module_::import("numpy");
}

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
    const py::module_ numpy = numpyModule();
    py::array values = numpy.attr("ascontiguousarray")(array, numpy.attr("dtype")(entry.readAs));
    return Values{values, entry.type};
}

// What a value that is not real numbers is, for a message: numpy's dtype for numpy's own arrays
// and scalars ("complex64", "<U5"), the Python type otherwise ("str", "bytes", "complex"), and
// for a sequence the Python type and what numpy made of its elements ("list of str").
std::string describe(const py::handle& value, const py::array& array) {
    const py::module_ numpy = numpyModule();
    if (py::isinstance(value, numpy.attr("ndarray")) ||
        py::isinstance(value, numpy.attr("generic"))) {
        return py::str(array.dtype());
    }
    const std::string type = py::str(py::type::handle_of(value).attr("__name__"));
    if (array.ndim() == 0) {
        return type;
    }
    const char* elements = pythonElementsName(array.dtype().kind());
    return type + " of " + (elements != nullptr ? elements : std::string(py::str(array.dtype())));
}

// fs as one number: a Python int of any size, or anything numpy.asarray makes one value of.
double rateValue(const py::object& fs) {
    if (PyLong_Check(fs.ptr()) && !PyBool_Check(fs.ptr())) {
        // numpy would make an int past 64 bits an object array, which is no rate but no type
        // error either: its value is out of range.
        const double value = PyLong_AsDouble(fs.ptr());
        if (value == -1.0 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            const bool negative = fs < py::int_(0);
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        return value;
    }
    const py::array array = numpyModule().attr("asarray")(fs);
    const DtypeEntry* entry = entryFor(array);
    if (entry == nullptr) {
        report(
            rateError(kPythonSyntax, "", RateFault::kNotNumeric, describe(fs, array).c_str(), 0.0));
    }
    if (array.size() == 0) {
        report(rateError(kPythonSyntax, "", RateFault::kEmpty, "", 0.0));
    }
    // Before any copy: a broadcast view may stand for more values than memory holds.
    if (array.size() > 1) {
        report(rateError(kPythonSyntax, "", RateFault::kSeveral, "",
                         static_cast<double>(array.size())));
    }
    const Values values = readable(array.attr("reshape")(1), *entry);
    return sampleValue(values.array.data(), values.type, 0);
}

// The rate, truncated toward zero.
int32_t readRate(const py::object& fs) {
    const double value = rateValue(fs);
    int32_t rate = 0;
    const RateFault fault = checkRate(value, rate);
    if (fault != RateFault::kNone) {
        report(rateError(kPythonSyntax, "", fault, "", value));
    }
    return rate;
}

Values readWave(const py::object& wave) {
    const py::array array = numpyModule().attr("asarray")(wave);
    const DtypeEntry* entry = entryFor(array);
    if (entry == nullptr) {
        report(waveKindError(kPythonSyntax, describe(wave, array).c_str()));
    }
    if (array.ndim() > 1) {
        std::vector<std::size_t> sizes(array.shape(), array.shape() + array.ndim());
        report(waveShapeError(kPythonSyntax, std::string(py::str(array.attr("shape"))).c_str(),
                              sizes.size(), sizes.data()));
    }
    // Before any copy: a broadcast view may stand for more values than memory holds.
    if (array.size() > kMostSamples) {
        report(tooLongError());
    }
    return readable(array.attr("reshape")(-1), *entry);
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
            report(outOfMemoryError());
        }
    }
    SampleScan found{};
    int32_t result = 0;
    {
        const py::gil_scoped_release released;
        result = computeFeaturesFromValues(values.array.data(), values.type, count, rate,
                                           block.get(), found);
    }
    if (result < 0) {
        report(featuresError(kPythonSyntax, result, found, values.array.data(), values.type));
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
    // Last, once the result exists: the user may have made a warning an error.
    Warnings warnings;
    featureWarnings(kPythonSyntax, found, static_cast<std::size_t>(count), 1, warnings);
    report(warnings);
    return matrix;
}

// An integer argument: anything with __index__ but a bool, which is a truth value rather than a
// number of frames or bits.
py::int_ indexOf(const py::object& value, const HostMessage& typeError) {
    if (PyBool_Check(value.ptr())) {
        report(typeError);
    }
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        report(typeError);
    }
    return py::reinterpret_steal<py::int_>(index);
}

py::tuple frames(const py::object& count, const py::object& fs) {
    const std::string type = py::str(py::type::handle_of(count).attr("__name__"));
    const py::int_ frameCount = indexOf(count, frameCountKindError(kPythonSyntax, type.c_str()));
    const int32_t rate = readRate(fs);
    // A count no call of features gives is a mistake, not a request for an empty answer.
    const int32_t most = featureFrameCount(kMostSamples, rate);
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(frameCount.ptr(), &overflow);
    if (overflow != 0 || value < 0 || value > most) {
        report(frameCountRangeError(kPythonSyntax, std::string(py::repr(frameCount)).c_str(), most,
                                    rate));
    }
    const auto frames = static_cast<int32_t>(value);
    int32_t window = 0;
    int32_t shift = 0;
    featureFrameGeometry(rate, window, shift);  // the rate is valid
    py::array_t<int64_t> first(static_cast<ssize_t>(frames));
    featureFrameStarts(rate, frames, kPythonSyntax.indexBase, first.mutable_data());
    return py::make_tuple(first, window, shift);
}

py::array convert(const py::object& x, const py::object& bits) {
    const py::array array = numpyModule().attr("asarray")(x);
    const DtypeEntry* entry = entryFor(array);
    if (entry == nullptr) {
        report(convertKindError(kPythonSyntax, describe(x, array).c_str()));
    }
    const bool depthGiven = !bits.is_none();
    int32_t depth = 0;
    if (depthGiven) {
        const py::int_ given = indexOf(bits, convertBitsError(kPythonSyntax, ErrorType::kType));
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(given.ptr(), &overflow);
        // Anything outside 1 ... 32 fails as such in the conversion; 0 stands for all of it.
        depth =
            overflow != 0 || value < 1 || value > kMostDepthBits ? 0 : static_cast<int32_t>(value);
    }
    const Values values = readable(array, *entry);
    py::array_t<int8_t> wave(std::vector<ssize_t>(array.shape(), array.shape() + array.ndim()));
    const auto count = static_cast<std::size_t>(values.array.size());
    Conversion conversion;
    {
        const py::gil_scoped_release released;
        conversion = convertAudio(values.array.data(), values.type, count, depthGiven, depth,
                                  wave.mutable_data());
    }
    if (conversion.fault != ConversionFault::kNone) {
        report(convertError(kPythonSyntax, conversion, values.type, depth));
    }
    Warnings warnings;
    convertWarnings(kPythonSyntax, conversion, warnings);
    report(warnings);
    return wave;
}

constexpr const char* kFeaturesDoc = R"(features(wave, fs)
--

The 39 features of every 10 ms frame of a wave.

Parameters
----------
wave : array_like
    One-dimensional samples of any real numeric dtype (int8 ... int64,
    uint8 ... uint64, float16 ... float64), or anything numpy.asarray
    turns into such an array. Each value is truncated toward zero, and
    only its low 8 bits count: the low byte, read as signed, is the top
    byte of a 16-bit sample, so -128 ... 127 span the whole range and
    other values wrap (128 acts as -128). `read` gives a file's samples in
    this form, and `convert` audio in memory.
fs : int or float
    The sampling rate in hertz, 100 ... 10 000 000, truncated toward zero:
    one number (a Python or numpy number, or an array of one element).

Returns
-------
numpy.ndarray
    float32 of shape (T, 39), C-contiguous, one row per frame:

    ========  ======================================================
    column    value
    ========  ======================================================
    0 ... 11  c1 ... c12, liftered mel-frequency cepstra
    12        the log energy, normalised over the call (1.0 for the
              loudest frame, floored 50 dB below it)
    13 ... 25 deltas of columns 0 ... 12
    26 ... 38 accelerations (deltas of the deltas)
    ========  ======================================================

    A wave shorter than one frame gives shape (0, 39).

Raises
------
ValueError
    fs outside 100 ... 10 000 000 Hz once truncated, or empty; wave not
    one-dimensional (pick a channel: the message names the axis that
    holds the samples, wave[0] for channels x samples); a value that is
    NaN, infinite or outside the signed 32-bit range once truncated; more
    than 2**31 - 1 values.
TypeError
    fs or wave not real numbers (complex, bool, str, bytes, objects); fs
    holding more than one number.
MemoryError
    No memory for the features.

Warns
-----
SampleWrapWarning
    Some value lies outside -128 ... 127 and wraps.
SilentWaveWarning
    Every value lies within -1 ... 1 and some is a fraction: floating-point
    audio passed unscaled, which truncates to nearly all zeros.
QuietAudioWarning
    The largest value is 12 of 128 or less (below -20 dBFS, a tenth of full
    scale): the wave uses few of the 256 levels, and its features describe
    mostly the rounding to 8 bits. Read files with normalise="peak".

See Also
--------
read : A file's channel in this convention.
convert : Audio in memory in this convention.
frames : Where each frame starts.

Notes
-----
Frames are 20 ms long and start every 10 ms, in whole samples derived
from the rate. The values are bit for bit those of the MATLAB and Octave
module. The extraction runs with the GIL released, so threads extract in
parallel, and the result owns the extraction's own block: nothing is
copied. A warning leaves the result as it is; warnings.filterwarnings
silences it or makes it an error.

Examples
--------
>>> import numpy, mfcc39
>>> wave = numpy.zeros(16000, dtype=numpy.int8)
>>> mfcc39.features(wave, 16000).shape
(99, 39)
)";

constexpr const char* kFramesDoc = R"(frames(count, fs)
--

Where the frames of a `features` result start.

Parameters
----------
count : int
    The number of frames, len(features(wave, fs)): 0 up to the most that
    one call gives at fs (from 2**31 - 1 samples).
fs : int or float
    The sampling rate in hertz, as `features` takes it.

Returns
-------
first : numpy.ndarray
    int64, `count` values: the 0-based index of each frame's first sample
    (frame t starts at first[t] / fs seconds).
window : int
    Samples per frame (20 ms, in whole samples).
shift : int
    Samples from one frame's start to the next (10 ms, in whole samples).

Raises
------
ValueError
    count negative or beyond the most frames one call gives; fs as
    `features` refuses it.
TypeError
    count not an integer (a bool neither); fs as `features` refuses it.

See Also
--------
features : The features whose frames these are.

Notes
-----
The sizes are the extraction's own. They derive from the sample period
10 000 000 / fs in 100 ns units, truncated: at 16 000 Hz window = 320 and
shift = 160; at 44 100 Hz 884 and 442, so frames there start 10.02 ms
apart.

Examples
--------
>>> import mfcc39
>>> first, window, shift = mfcc39.frames(3, 44100)
>>> first.tolist(), window, shift
([0, 442, 884], 884, 442)
)";

constexpr const char* kConvertDoc = R"(convert(x, bits=None)
--

Audio in memory to the 8-bit values that `features` takes.

Parameters
----------
x : array_like
    Audio samples of any shape and real numeric dtype. Without `bits`,
    each dtype has its rule:

    ==========================  ==========================================
    dtype                       value
    ==========================  ==========================================
    float16, float32, float64   audio in -1 ... 1:
                                min(max(floor(x * 128), -128), 127), so
                                values beyond -1 ... 1 clip
    int8, int16, int32          b-bit samples: floor(x / 2**(b - 8)), the
                                top 8 bits
    uint8, uint16, uint32       b-bit samples offset by 2**(b - 1), as
                                8-bit WAV data is stored:
                                floor((x - 2**(b - 1)) / 2**(b - 8))
    int64, uint64               only with `bits`
    ==========================  ==========================================

bits : int, optional
    The samples' depth, 1 ... 32. `x` then holds whole numbers of that
    many bits in any dtype: signed, unless the dtype is unsigned (then
    offset by 2**(bits - 1)). Give it for samples narrower than their
    dtype, such as 24-bit audio in int32 at 24-bit scale.

Returns
-------
numpy.ndarray
    int8 of x's shape, values -128 ... 127; one-dimensional, it is ready
    for features(wave, fs).

Raises
------
TypeError
    x not real numbers (complex, bool, str, objects); int64 or uint64
    without `bits`; `bits` not an integer.
ValueError
    x holds NaN (without `bits`); with `bits`, a value that is not a whole
    number of that depth; `bits` outside 1 ... 32.

Warns
-----
NarrowAudioWarning
    x is int32 without `bits` and every value lies within -2**23 ...
    2**23: 24-bit samples at 24-bit scale, whose top 8 bits are nearly
    all 0. Give bits=24. The result is as without the warning.

See Also
--------
read : The same rule for a file's channel.
features : The features of the result.

Notes
-----
The rule is the one `read` applies to files, and mfcc39_convert in
MATLAB and Octave to audio in memory. An index in a message counts over
x in C order, as x.ravel() gives its values.

Examples
--------
>>> import numpy, mfcc39
>>> mfcc39.convert(numpy.array([-32768, -1, 0, 256, 32767], numpy.int16))
array([-128,   -1,    0,    1,  127], dtype=int8)
>>> mfcc39.convert([-1.0, -0.004, 0.5, 1.0])
array([-128,   -1,   64,  127], dtype=int8)
)";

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
}  // namespace

PYBIND11_MODULE(_core, module) {
    py::options options;
    options.disable_function_signatures();
    module.doc() =
        "The compiled half of mfcc39 that needs nothing beyond the standard library: features, "
        "frames, convert and the warning categories.";
    module.def("features", &features, py::arg("wave"), py::arg("fs"), kFeaturesDoc);
    module.def("frames", &frames, py::arg("count"), py::arg("fs"), kFramesDoc);
    module.def("convert", &convert, py::arg("x"), py::arg("bits") = py::none(), kConvertDoc);
    for (std::size_t i = 0; i < kWarningKindCount; ++i) {
        if (kWarningKinds[i].pythonCategory != nullptr) {
            addWarning(module, kWarningKinds[i].pythonCategory, kWarningKinds[i].pythonDoc);
        }
    }
    module.attr("__version__") = MFCC39_VERSION;
}
