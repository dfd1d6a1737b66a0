// Fuzzes mexFunction through the stand-in host: any number of inputs, any class, shape,
// complexity and values for wave and fs, any way the host leaves, and allocations that fail.
// The target decides on its own what each input must give and checks it: the usage error and too
// many outputs, the identifier of each bad input, the two warnings, and for valid input the 39 x T
// matrix of the extraction's block widened to double. Whatever happens, nothing may be left
// allocated.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "counting_allocator.h"
#include "mfcc39.h"
#include "stand_in_host.h"

namespace {

// Values that sit on an edge of the conversion to 32-bit samples, or are not numbers at all.
constexpr double kEdgeValues[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
    0.5,
    -0.5,
    0.999999,
    -0.999999,
    127.9,
    -128.9,
    128.0,
    255.0,
    256.0,
    2147483647.0,
    2147483647.9,
    2147483648.0,
    -2147483648.0,
    -2147483648.9,
    -2147483649.0,
    4294967296.0 + 16000.0,
    9007199254740993.0,
    1e300,
    -1e300,
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
};

// Rates on the edges of the valid range, users' rates, and some that are not rates at all.
constexpr double kEdgeRates[] = {99.999,       100.0,        100.9,   101.0,
                                 8000.0,       11025.0,      16000.0, 16000.9,
                                 22050.0,      44100.0,      48000.0, 9999999.9,
                                 10000001.0,   0.0,          -0.0,    -1.0,
                                 -16000,       99.0,         1e300,   4294967296.0 + 16000.0,
                                 2147483648.0, -2147483649.0};

// The top rates cost a thousand times a speech rate per frame: the target draws them rarely.
constexpr double kTopRates[] = {5000000.0, 9999999.0, 10000000.0};

// Values per wave at most, apart from the few frames a high rate needs.
constexpr std::size_t kValueBudget = 4096;
// Frames beyond the first that a wave at a high rate may reach.
constexpr std::size_t kExtraShifts = 3;

constexpr mxClassID kNumericClasses[] = {
    mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS, mxINT16_CLASS,
    mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS};
constexpr mxClassID kOtherClasses[] = {mxUNKNOWN_CLASS, mxCELL_CLASS, mxSTRUCT_CLASS,
                                       mxLOGICAL_CLASS, mxCHAR_CLASS, mxVOID_CLASS,
                                       mxFUNCTION_CLASS};

// Claimed dimensions far past what the values hold: only ever valid as part of an empty or
// too-long shape, which the gateway must judge without reading a value.
constexpr std::size_t kHugeDimensions[] = {2,
                                           65536,
                                           46341,
                                           std::size_t{1} << 31,
                                           std::size_t{1} << 32,
                                           std::numeric_limits<std::size_t>::max()};

// The gateway linked into this program, whose allocations the counting allocator counts.
const stand_in::Module kGateway{&mexFunction, &counting_allocator::liveAllocations};

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

std::size_t elementSize(mxClassID cls) {
    switch (cls) {
        case mxINT8_CLASS:
        case mxUINT8_CLASS:
            return 1;
        case mxINT16_CLASS:
        case mxUINT16_CLASS:
            return 2;
        case mxINT32_CLASS:
        case mxUINT32_CLASS:
        case mxSINGLE_CLASS:
            return 4;
        case mxINT64_CLASS:
        case mxUINT64_CLASS:
        case mxDOUBLE_CLASS:
            return 8;
        default:
            return 0;
    }
}

bool isNumeric(mxClassID cls) {
    return elementSize(cls) != 0;
}

// An input as the target made it, kept beside the host's array to judge the outcome by.
struct Input {
    mxClassID cls = mxDOUBLE_CLASS;
    std::size_t rows = 0;
    std::size_t columns = 0;
    bool complex = false;
    bool sparse = false;
    std::vector<unsigned char> bytes;  // the stored values, in the class's own type
    stand_in::Array array;
};

template <typename T>
T load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// An integer value as a sample, when it lies in the signed 32-bit range.
template <typename T>
bool integralSample(T value, int32_t& sample) {
    if constexpr (std::is_signed_v<T>) {
        if (value < std::numeric_limits<int32_t>::min()) {
            return false;
        }
    }
    if (static_cast<uint64_t>(std::max<T>(value, 0)) >
        static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    sample = static_cast<int32_t>(value);
    return true;
}

// A floating value truncated toward zero, when it is finite and the truncation fits 32 bits.
bool floatingSample(double value, int32_t& sample) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return false;
    }
    sample = static_cast<int32_t>(value);
    return true;
}

// Value i truncated toward zero into a 32-bit sample; false when it has none.
bool sampleAt(const Input& input, std::size_t i, int32_t& sample) {
    const unsigned char* at = input.bytes.data() + i * elementSize(input.cls);
    switch (input.cls) {
        case mxINT8_CLASS:
            return integralSample(load<int8_t>(at), sample);
        case mxUINT8_CLASS:
            return integralSample(load<uint8_t>(at), sample);
        case mxINT16_CLASS:
            return integralSample(load<int16_t>(at), sample);
        case mxUINT16_CLASS:
            return integralSample(load<uint16_t>(at), sample);
        case mxINT32_CLASS:
            return integralSample(load<int32_t>(at), sample);
        case mxUINT32_CLASS:
            return integralSample(load<uint32_t>(at), sample);
        case mxINT64_CLASS:
            return integralSample(load<int64_t>(at), sample);
        case mxUINT64_CLASS:
            return integralSample(load<uint64_t>(at), sample);
        case mxSINGLE_CLASS:
            return floatingSample(static_cast<double>(load<float>(at)), sample);
        case mxDOUBLE_CLASS:
            return floatingSample(load<double>(at), sample);
        default:
            return false;
    }
}

// Value i of a floating-point input, as a double.
double floatingValueAt(const Input& input, std::size_t i) {
    const unsigned char* at = input.bytes.data() + i * elementSize(input.cls);
    return input.cls == mxSINGLE_CLASS ? static_cast<double>(load<float>(at)) : load<double>(at);
}

// Stores `value` as element i of a numeric input, converted to the class's type where it fits
// (saturated otherwise, as it does not matter which wrong value it becomes).
void storeValue(Input& input, std::size_t i, double value) {
    unsigned char* at = input.bytes.data() + i * elementSize(input.cls);
    auto put = [at](auto typed) { std::memcpy(at, &typed, sizeof typed); };
    auto clamp = [value](auto low, auto high) {
        using T = decltype(low);
        if (std::isnan(value)) {
            return T{0};
        }
        if (value <= static_cast<double>(low)) {
            return low;
        }
        if (value >= static_cast<double>(high)) {
            return high;
        }
        return static_cast<T>(value);
    };
    switch (input.cls) {
        case mxINT8_CLASS:
            return put(clamp(int8_t{INT8_MIN}, int8_t{INT8_MAX}));
        case mxUINT8_CLASS:
            return put(clamp(uint8_t{0}, uint8_t{UINT8_MAX}));
        case mxINT16_CLASS:
            return put(clamp(int16_t{INT16_MIN}, int16_t{INT16_MAX}));
        case mxUINT16_CLASS:
            return put(clamp(uint16_t{0}, uint16_t{UINT16_MAX}));
        case mxINT32_CLASS:
            return put(clamp(int32_t{INT32_MIN}, int32_t{INT32_MAX}));
        case mxUINT32_CLASS:
            return put(clamp(uint32_t{0}, uint32_t{UINT32_MAX}));
        case mxINT64_CLASS:
            return put(clamp(int64_t{INT64_MIN}, int64_t{INT64_MAX}));
        case mxUINT64_CLASS:
            return put(clamp(uint64_t{0}, uint64_t{UINT64_MAX}));
        case mxSINGLE_CLASS:
            if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
                return put(std::numeric_limits<float>::infinity() * (value < 0 ? -1.0f : 1.0f));
            }
            return put(static_cast<float>(value));
        default:
            return put(value);
    }
}

mxClassID pickClass(FuzzedDataProvider& data, bool mostlyDouble) {
    const int draw = data.ConsumeIntegralInRange(0, 15);
    if (draw < (mostlyDouble ? 10 : 4)) {
        return mxDOUBLE_CLASS;
    }
    if (draw < 14) {
        return data.PickValueInArray(kNumericClasses);
    }
    return data.PickValueInArray(kOtherClasses);
}

// Fills `count` values: edge values, audio-like bytes with or without a fraction, or raw bit
// patterns, in a pattern from the input repeated as often as needed.
void fillValues(FuzzedDataProvider& data, Input& input, std::size_t count) {
    const std::size_t size = elementSize(input.cls);
    input.bytes.assign(count * size, 0);
    const int mode = data.ConsumeIntegralInRange(0, 3);
    const std::vector<uint8_t> pattern =
        data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange<std::size_t>(0, 512));
    if (pattern.empty() || count == 0) {
        return;
    }
    if (mode == 3) {
        for (std::size_t i = 0; i < input.bytes.size(); ++i) {
            input.bytes[i] = pattern[i % pattern.size()];
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t b = pattern[i % pattern.size()];
        double value = static_cast<int8_t>(b);
        if (mode == 0 && b % 8 == 0) {
            value = kEdgeValues[(b / 8) % std::size(kEdgeValues)];
        } else if (mode == 1) {
            value += (b % 5) * 0.25 * (b % 2 == 0 ? 1 : -1);
        }
        storeValue(input, i, value);
    }
}

// Makes the host's array of what the input holds.
void finish(Input& input) {
    input.array = stand_in::makeArray(input.cls, input.rows, input.columns, input.bytes.data(),
                                      input.bytes.size());
    if (input.complex) {
        input.array = stand_in::markComplex(std::move(input.array));
    }
    if (input.sparse) {
        input.array = stand_in::markSparse(std::move(input.array));
    }
}

void pickFlags(FuzzedDataProvider& data, Input& input) {
    const int draw = data.ConsumeIntegralInRange(0, 15);
    input.complex = draw == 0 || draw == 2;
    input.sparse = draw == 1 || draw == 2;
}

// The rate input: mostly a double scalar, sometimes any class, shape or flags, and only ever
// one stored value however large the shape it claims, since only the first may be read.
Input pickRateInput(FuzzedDataProvider& data) {
    Input input;
    const bool plain = data.ConsumeIntegralInRange(0, 3) != 0;
    input.cls = plain ? mxDOUBLE_CLASS : pickClass(data, false);
    if (!plain) {
        pickFlags(data, input);
    }
    input.rows = 1;
    input.columns = 1;
    if (!plain && data.ConsumeBool()) {
        input.rows = data.ConsumeIntegralInRange<std::size_t>(0, 3);
        input.columns = data.ConsumeBool() ? data.PickValueInArray(kHugeDimensions)
                                           : data.ConsumeIntegralInRange<std::size_t>(0, 3);
    }
    double value = 16000.0;
    const int draw = data.ConsumeIntegral<uint8_t>();
    if (draw < 96) {
        value = data.PickValueInArray(kEdgeRates);
    } else if (draw < 128) {
        value = data.PickValueInArray(kEdgeValues);
    } else if (draw < 224) {
        value = data.ConsumeIntegralInRange(100, 50'000) + data.ConsumeProbability<double>();
    } else if (draw < 252) {
        value = std::pow(10.0, 2.0 + 4.0 * data.ConsumeProbability<double>());
    } else if (draw < 254) {
        value = data.ConsumeFloatingPoint<double>();
    } else {
        value = data.PickValueInArray(kTopRates);
    }
    if (isNumeric(input.cls)) {
        input.bytes.assign(elementSize(input.cls), 0);
        storeValue(input, 0, value);
    }
    finish(input);
    return input;
}

// The rate a valid fs gives, or 0 for an fs the gateway must refuse.
int32_t rateOf(const Input& fs) {
    int32_t rate = 0;
    if (!isNumeric(fs.cls) || fs.complex || fs.sparse || fs.rows == 0 || fs.columns == 0 ||
        !sampleAt(fs, 0, rate) || rate < kMinRate || rate > kMaxRate) {
        return 0;
    }
    return rate;
}

struct Framing {
    std::size_t window;
    std::size_t shift;
};

Framing framingOf(int32_t rate) {
    if (rate == 0) {
        return Framing{320, 160};
    }
    const int32_t period = 10'000'000 / rate;
    return Framing{static_cast<std::size_t>(200'000 / period),
                   static_cast<std::size_t>(100'000 / period)};
}

Input pickWave(FuzzedDataProvider& data, int32_t rate) {
    Input input;
    input.cls = pickClass(data, true);
    pickFlags(data, input);
    const Framing f = framingOf(rate);
    const std::size_t limit = std::max(kValueBudget, f.window + kExtraShifts * f.shift);
    const int shape = data.ConsumeIntegralInRange(0, 15);
    if (shape == 0) {
        // A shape too large to hold (or to multiply out), or one dimension empty.
        input.rows = data.PickValueInArray(kHugeDimensions);
        input.columns = data.ConsumeBool() ? data.PickValueInArray(kHugeDimensions) : 0;
        if (data.ConsumeBool()) {
            std::swap(input.rows, input.columns);
        }
        std::size_t claimed = 0;
        if (!__builtin_mul_overflow(input.rows, input.columns, &claimed) &&
            claimed <= static_cast<std::size_t>(INT32_MAX)) {
            input.columns = 0;  // a shape that would be read must hold its values
        }
        finish(input);
        return input;
    }
    std::size_t count = 0;
    switch (data.ConsumeIntegralInRange(0, 5)) {
        case 0:
            count = f.window - 1;
            break;
        case 1:
            count = f.window;
            break;
        case 2:
            count = f.window + data.ConsumeIntegralInRange<std::size_t>(1, 3) * f.shift;
            break;
        case 3:
            count = data.ConsumeIntegralInRange<std::size_t>(0, 3);
            break;
        default:
            count = data.ConsumeIntegralInRange<std::size_t>(0, limit);
            break;
    }
    // Rows of 1 ... 4 and whole columns: a matrix is read column after column.
    input.rows = count == 0 ? data.ConsumeIntegralInRange<std::size_t>(0, 2)
                            : data.ConsumeIntegralInRange<std::size_t>(1, 4);
    input.columns =
        input.rows == 0 ? data.ConsumeIntegralInRange<std::size_t>(0, 5) : count / input.rows;
    const std::size_t stored = input.rows * input.columns;
    if (isNumeric(input.cls)) {
        fillValues(data, input, stored);
    }
    finish(input);
    return input;
}

// Values the wave claims, or false when the product does not fit a size_t.
bool claimedCount(const Input& input, std::size_t& count) {
    return !__builtin_mul_overflow(input.rows, input.columns, &count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    stand_in::Options options;
    options.exit = data.ConsumeBool() ? stand_in::Exit::kLongJump : stand_in::Exit::kThrow;
    const int inputCount =
        data.ConsumeIntegralInRange(0, 15) < 12 ? 2 : data.ConsumeIntegralInRange(0, 4);
    const int outputCount = data.ConsumeIntegralInRange(0, 2);
    const int trouble = data.ConsumeIntegralInRange(0, 31);
    options.warningsAreErrors = trouble == 1;
    options.hostMemoryFails = trouble == 2;
    options.resultAllocation = trouble == 3   ? stand_in::ResultAllocation::kReturnsNull
                               : trouble == 4 ? stand_in::ResultAllocation::kLeaves
                                              : stand_in::ResultAllocation::kSucceeds;
    const int failAfter = trouble == 5 ? data.ConsumeIntegralInRange(0, 12) : -1;
    if (trouble == 6) {
        options.name.assign(data.ConsumeIntegralInRange<std::size_t>(0, 300), 'm');
    }

    Input fs = pickRateInput(data);
    const int32_t rate = rateOf(fs);
    Input wave = pickWave(data, rate);
    std::vector<Input> extras(inputCount > 2 ? static_cast<std::size_t>(inputCount - 2) : 0);
    for (Input& extra : extras) {
        extra = pickRateInput(data);
    }
    std::vector<const mxArray*> inputs;
    if (inputCount >= 1) {
        inputs.push_back(wave.array.get());
    }
    if (inputCount >= 2) {
        inputs.push_back(fs.array.get());
    }
    for (const Input& extra : extras) {
        inputs.push_back(extra.array.get());
    }

    // What the call must give, worked out here.
    std::string expectedId;
    std::vector<int32_t> samples;
    bool wraps = false;
    // Floating-point audio within -1 ... 1 passed without scaling: every value within -1 ... 1
    // and some not a whole number.
    const bool floating = wave.cls == mxDOUBLE_CLASS || wave.cls == mxSINGLE_CLASS;
    bool withinUnit = floating;
    bool fraction = false;
    int64_t largest = 0;  // the largest magnitude of a sample
    std::size_t count = 0;
    const bool countFits = claimedCount(wave, count);
    const bool waveNumeric = isNumeric(wave.cls) && !wave.complex && !wave.sparse;
    if (inputCount != 2) {
        expectedId = options.hostMemoryFails ? "mfcc39:outOfMemory" : "mfcc39:usage";
    } else if (outputCount > 1) {
        expectedId = options.hostMemoryFails ? "mfcc39:outOfMemory" : "mfcc39:tooManyOutputs";
    } else if (rate == 0) {
        expectedId = "mfcc39:badRate";
    } else if (!waveNumeric) {
        expectedId = "mfcc39:badWave";
    } else if (!countFits || count > static_cast<std::size_t>(INT32_MAX)) {
        expectedId = "mfcc39:tooLong";
    } else {
        samples.resize(count);
        for (std::size_t i = 0; i < count && expectedId.empty(); ++i) {
            if (!sampleAt(wave, i, samples[i])) {
                expectedId = "mfcc39:badWave";
            }
            wraps = wraps || samples[i] < -128 || samples[i] > 127;
            largest = std::max(largest, std::abs(static_cast<int64_t>(samples[i])));
            if (floating) {
                const double value = floatingValueAt(wave, i);
                withinUnit = withinUnit && value >= -1.0 && value <= 1.0;
                fraction = fraction || std::trunc(value) != value;
            }
        }
    }
    const bool unscaled = withinUnit && fraction;
    // Quiet: below -20 dBFS, a largest value of 12 of 128 or less, but not silence.
    constexpr int64_t kQuietLargest = 12;
    const bool quiet = !wraps && !unscaled && largest >= 1 && largest <= kQuietLargest;
    // A wave of more than one row and more than one column: taken column after column, warned of
    // first.
    const bool matrix = wave.rows > 1 && wave.columns > 1;
    // Once the rate and the shape pass, the gateway obtains the result and then checks the values
    // while the extraction reads them; the warning comes last. So the result's allocation fails
    // before a bad value is seen, and an allocation inside the extraction may too.
    const bool valuesRead = inputCount == 2 && outputCount <= 1 && rate != 0 && waveNumeric &&
                            countFits && count <= INT32_MAX;
    const int32_t frames = valuesRead ? featureFrameCount(static_cast<int32_t>(count), rate) : 0;
    const bool resultObtained = options.resultAllocation == stand_in::ResultAllocation::kSucceeds;
    if (valuesRead && options.resultAllocation == stand_in::ResultAllocation::kReturnsNull) {
        expectedId = "mfcc39:outOfMemory";
    } else if (valuesRead && options.resultAllocation == stand_in::ResultAllocation::kLeaves) {
        expectedId = "standIn:outOfMemory";
    } else if (valuesRead && expectedId.empty() && matrix && options.warningsAreErrors) {
        expectedId = "mfcc39:matrixWave";
    } else if (valuesRead && expectedId.empty() && wraps && options.warningsAreErrors) {
        expectedId = "mfcc39:sampleWrap";
    } else if (valuesRead && expectedId.empty() && unscaled && options.warningsAreErrors) {
        expectedId = "mfcc39:silentWave";
    } else if (valuesRead && expectedId.empty() && quiet && options.warningsAreErrors) {
        expectedId = "mfcc39:quietAudio";
    }
    const bool mustReturn = valuesRead && expectedId.empty();

    counting_allocator::failAfter(failAfter);
    const stand_in::Outcome outcome = stand_in::call(kGateway, inputs, outputCount, options);
    counting_allocator::failAfter(-1);

    require(outcome.allocationsLeft == 0, "nothing left allocated");
    require(outcome.returned != outcome.raised, "returned or raised, not both");
    require(outcome.outputsSetBeyondFirst == 0, "only output 1 is set");
    require(outcome.arraysMade <= 1, "the one array it returns at most");
    const bool mayRunOut = failAfter >= 0 && valuesRead && resultObtained && frames > 0;
    if (mayRunOut && outcome.raised && outcome.errorId == "mfcc39:outOfMemory") {
        return 0;  // a failed allocation; otherwise the call went as it would have
    }
    if (!mustReturn) {
        require(outcome.raised, "a bad input raises an error");
        if (outcome.errorId != expectedId) {
            std::fprintf(stderr, "error [%s] \"%s\", expected [%s]\n", outcome.errorId.c_str(),
                         outcome.errorText.c_str(), expectedId.c_str());
        }
        require(outcome.errorId == expectedId, "the documented identifier");
        require(!outcome.errorText.empty(), "a message");
        return 0;
    }
    if (outcome.raised) {
        std::fprintf(stderr, "error [%s] \"%s\"\n", outcome.errorId.c_str(),
                     outcome.errorText.c_str());
    }
    require(outcome.returned, "valid input returns");
    // The matrix warning first where the shape calls for it, then at most one of the others.
    const std::size_t shapeWarnings = matrix ? 1 : 0;
    require(outcome.warningIds.size() >= shapeWarnings &&
                (!matrix || outcome.warningIds[0] == "mfcc39:matrixWave"),
            "the matrix warning exactly for a wave of several rows and columns, first");
    require(outcome.warningIds.size() <= shapeWarnings + 1, "one warning of the values at most");
    const std::string warning =
        outcome.warningIds.size() > shapeWarnings ? outcome.warningIds[shapeWarnings] : "";
    require((warning == "mfcc39:sampleWrap") == wraps,
            "the wrap warning exactly when a value has bits above the low 8");
    require((warning == "mfcc39:silentWave") == (unscaled && !wraps),
            "the silent-wave warning exactly for fractions all within -1 ... 1");
    require((warning == "mfcc39:quietAudio") == quiet,
            "the quiet-audio warning exactly for a largest value of 1 ... 12");
    const mxArray* result = outcome.output.get();
    require(result != nullptr, "output 1 is set");
    require(stand_in::rowsOf(result) == static_cast<std::size_t>(kFeaturesPerFrame), "39 rows");
    require(stand_in::columnsOf(result) == static_cast<std::size_t>(frames), "T columns");
    if (frames == 0) {
        return 0;
    }
    FeatureMatrix block;
    require(computeFeatures(samples.data(), static_cast<int32_t>(count), rate, block) == frames,
            "the extraction agrees on T");
    const std::size_t values = static_cast<std::size_t>(frames) * kFeaturesPerFrame;
    for (std::size_t i = 0; i < values; ++i) {
        const double got = stand_in::valueOf(result, i);
        const double expected = block[i];
        require(std::memcmp(&got, &expected, sizeof got) == 0,
                "the block widened to double, bit for bit");
    }
    return 0;
}
