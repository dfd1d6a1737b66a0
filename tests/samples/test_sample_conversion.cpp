// The checks and truncation of host values, held against a plain reading of each value: the
// values at the edges of every test, at every position where a block or a register of values
// starts or ends, among whole numbers and fractions inside and outside -1 ... 1, as doubles and
// singles, in every width of register that runs here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "sample_conversion.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Values at the edges of the 32-bit range, of -128 ... 127 after truncation toward zero, and of
// -1 ... 1, where floating-point audio lies.
const double kEdgeValues[] = {-129.0,
                              -128.999,
                              -128.0,
                              127.0,
                              127.999,
                              128.0,
                              -0.0,
                              kNaN,
                              kInf,
                              -kInf,
                              -2147483648.9,
                              -2147483649.0,
                              2147483647.9,
                              2147483648.0,
                              1e300,
                              -1e-300,
                              -1.0,
                              1.0,
                              0.5,
                              std::nextafter(1.0, 2.0),
                              std::nextafter(-1.0, -2.0),
                              std::nextafter(1.0, 0.0),
                              std::nextafter(-1.0, 0.0)};

// The values around each edge value.
enum class Background {
    kFractions,      // fractions over -128 ... 127
    kUnitWholes,     // -1, 0 and 1: a wave at a peak of 1 that happens to be whole
    kUnitFractions,  // fractions within -1 ... 1: floating-point audio
};

double backgroundValue(Background background, std::size_t i) {
    switch (background) {
        case Background::kFractions:
            return static_cast<double>(static_cast<int>(i % 256) - 128) + 0.75;
        case Background::kUnitWholes:
            return static_cast<double>(static_cast<int>(i % 3) - 1);
        case Background::kUnitFractions:
            break;
    }
    return static_cast<double>(static_cast<int>(i % 9) - 4) / 4.0;
}

// What values[first ...] must give, read plainly one value at a time.
struct Expected {
    std::size_t firstInvalid;
    bool wraps;
    bool withinUnit;
    bool unscaled;
    double peak;                   // the largest magnitude of a value
    std::vector<int32_t> samples;  // up to the first invalid value
};

template <typename T>
Expected plainReading(const std::vector<T>& values, std::size_t first) {
    Expected expected{values.size(), false, std::is_floating_point_v<T>, false, 0.0, {}};
    bool fraction = false;
    for (std::size_t i = first; i < values.size(); ++i) {
        const double value = static_cast<double>(values[i]);
        const double truncated = std::trunc(value);
        if (std::isnan(value) || truncated < -2147483648.0 || truncated > 2147483647.0) {
            expected.firstInvalid = i;
            break;
        }
        expected.wraps = expected.wraps || truncated < -128.0 || truncated > 127.0;
        expected.withinUnit = expected.withinUnit && value >= -1.0 && value <= 1.0;
        fraction = fraction || truncated != value;
        expected.peak = std::max(expected.peak, std::fabs(value));
        expected.samples.push_back(static_cast<int32_t>(truncated));
    }
    expected.unscaled = expected.withinUnit && fraction;
    return expected;
}

template <typename T>
constexpr SampleType kTypeOf = std::is_same_v<T, float> ? SampleType::kSingle : SampleType::kDouble;

// The widths of registers the conversion runs in here.
std::vector<ScanWidth> runningWidths() {
    std::vector<ScanWidth> widths;
    for (ScanWidth width : {ScanWidth::kSse2, ScanWidth::kAvx, ScanWidth::kAvx512}) {
        if (scanWidthRuns(width)) {
            widths.push_back(width);
        }
    }
    return widths;
}

// Checks scanSamples and convertSamples over values[first ...] against the plain reading, the
// conversion in every width of register that runs here.
template <typename T>
void expectPlainReading(const std::vector<T>& values, std::size_t first) {
    const std::size_t count = values.size() - first;
    const Expected expected = plainReading(values, first);
    const SampleScan scanned = scanSamples(values.data(), kTypeOf<T>, first, count);
    std::vector<SampleScan> scans = {scanned};
    for (ScanWidth width : runningWidths()) {
        std::vector<int32_t> samples(count);
        scans.push_back(
            convertSamplesIn(width, values.data(), kTypeOf<T>, first, count, samples.data()));
        if (expected.firstInvalid == values.size()) {
            samples.resize(expected.samples.size());
            ASSERT_EQ(samples, expected.samples) << static_cast<int>(width);
        }
    }
    std::vector<int32_t> samples(count);
    scans.push_back(convertSamples(values.data(), kTypeOf<T>, first, count, samples.data()));
    for (const SampleScan& scan : scans) {
        ASSERT_EQ(scan.firstInvalid, expected.firstInvalid);
        if (expected.firstInvalid == values.size()) {
            ASSERT_EQ(scan.wraps, expected.wraps);
            ASSERT_EQ(scan.withinUnit, expected.withinUnit);
            ASSERT_EQ(scan.unscaled, expected.unscaled);
            ASSERT_EQ(scan.peak, expected.peak);
        }
    }
    if (expected.firstInvalid == values.size()) {
        samples.resize(expected.samples.size());
        ASSERT_EQ(samples, expected.samples);
    }
}

template <typename T>
void expectEachEdgeValueAtEachBoundary() {
    for (const std::size_t length : {1u, 2u, 3u, 5u, 4095u, 4096u, 4097u, 8193u}) {
        // Every lane of the widest register (16 singles) and the values left over after them.
        std::vector<std::size_t> positions = {length / 2, length - 2, length - 1};
        for (std::size_t lane = 0; lane < 17; ++lane) {
            positions.push_back(lane);
        }
        for (const std::size_t boundary : {4094u, 4095u, 4096u, 4097u}) {
            positions.push_back(boundary);
        }
        for (const Background background :
             {Background::kFractions, Background::kUnitWholes, Background::kUnitFractions}) {
            for (const double edge : kEdgeValues) {
                for (const std::size_t position : positions) {
                    if (position >= length) {
                        continue;
                    }
                    std::vector<T> values(length);
                    for (std::size_t i = 0; i < length; ++i) {
                        values[i] = static_cast<T>(backgroundValue(background, i));
                    }
                    values[position] = static_cast<T>(edge);
                    SCOPED_TRACE(::testing::Message() << "length " << length << ", background "
                                                      << static_cast<int>(background) << ", value "
                                                      << edge << " at " << position);
                    expectPlainReading(values, 0);
                    expectPlainReading(values, position);
                }
            }
        }
    }
}

TEST(SampleConversion, EachEdgeValueAtEachBoundaryOfABlockOrAPair) {
    expectEachEdgeValueAtEachBoundary<double>();
}

TEST(SampleConversion, EachEdgeValueAtEachBoundaryOfABlockOfSingles) {
    expectEachEdgeValueAtEachBoundary<float>();
}

TEST(SampleConversion, AWrappingValueAndALaterInvalidOneInTheSameBlock) {
    std::vector<double> values(5000, 3.5);
    values[10] = 200.0;
    values[4000] = kNaN;
    expectPlainReading(values, 0);
    values[4000] = 1.0;
    expectPlainReading(values, 0);
    values[10] = 3.5;
    values[4500] = -300.0;
    expectPlainReading(values, 0);
}

TEST(SampleConversion, AFractionInOneBlockAndAValueBeyondOneInALaterOne) {
    // Unscaled only while every block so far lies within -1 ... 1.
    std::vector<double> values(3 * 4096, 0.0);
    values[5] = 0.25;
    expectPlainReading(values, 0);
    values[2 * 4096 + 7] = 1.5;
    expectPlainReading(values, 0);
    expectPlainReading(values, 4096);
}

TEST(SampleConversion, IntegerValuesAreNeverWithinUnitNorUnscaled) {
    const std::vector<int8_t> bytes = {-1, 0, 1, 0, -1};
    const SampleScan scan = scanSamples(bytes.data(), SampleType::kInt8, 0, bytes.size());
    EXPECT_FALSE(scan.withinUnit);
    EXPECT_FALSE(scan.unscaled);
    EXPECT_EQ(scan.peak, 1.0);
}

// The peak of integer values of every width and sign: the largest magnitude, the lowest value's
// too, in any block.
TEST(SampleConversion, ThePeakOfIntegerValuesIsTheirLargestMagnitude) {
    const auto peakOf = [](const auto& values, SampleType type) {
        return scanSamples(values.data(), type, 0, values.size()).peak;
    };
    std::vector<int8_t> bytes(5000, 3);
    bytes[4500] = -128;
    EXPECT_EQ(peakOf(bytes, SampleType::kInt8), 128.0);
    bytes[4500] = -7;
    EXPECT_EQ(peakOf(bytes, SampleType::kInt8), 7.0);
    const std::vector<uint8_t> unsignedBytes = {0, 200, 12};
    EXPECT_EQ(peakOf(unsignedBytes, SampleType::kUint8), 200.0);
    const std::vector<int16_t> shorts = {5, -12, 11};
    EXPECT_EQ(peakOf(shorts, SampleType::kInt16), 12.0);
    const std::vector<int64_t> longs = {-2147483648LL, 7};
    EXPECT_EQ(peakOf(longs, SampleType::kInt64), 2147483648.0);
    const std::vector<int32_t> none;
    EXPECT_EQ(peakOf(none, SampleType::kInt32), 0.0);
}

TEST(SampleConversion, TheFlagsOfConsecutiveScansAddUp) {
    // Whole numbers within -1 ... 1, then a stretch with fractions, then one beyond 1: the total
    // follows every value scanned so far.
    const std::vector<double> values = {1.0, -1.0, 0.0, 0.5, -0.25, 0.0, 2.0, 0.75};
    const std::pair<std::size_t, std::size_t> stretches[] = {{0, 3}, {3, 3}, {6, 2}};
    const bool unscaledAfter[] = {false, true, false};
    SampleScan total{values.size(), false, true, false, 0.0};  // the flags of no values
    for (std::size_t k = 0; k < 3; ++k) {
        const auto [first, count] = stretches[k];
        addScanFlags(total, scanSamples(values.data(), SampleType::kDouble, first, count));
        const std::vector<double> scanned(values.begin(),
                                          values.begin() + static_cast<long>(first + count));
        const Expected expected = plainReading(scanned, 0);
        SCOPED_TRACE(k);
        EXPECT_EQ(total.wraps, expected.wraps);
        EXPECT_EQ(total.withinUnit, expected.withinUnit);
        EXPECT_EQ(total.unscaled, expected.unscaled);
        EXPECT_EQ(total.unscaled, unscaledAfter[k]);
        EXPECT_EQ(total.peak, expected.peak);
    }
}

}  // namespace
