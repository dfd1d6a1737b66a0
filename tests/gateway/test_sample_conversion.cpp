// The checks and truncation of host values, held against a plain reading of each value: the
// values at the edges of every test, at every position where a block or a pair of values starts
// or ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sample_conversion.h"

namespace {

// Builds an independent expectation for each double with isnan, trunc and range comparisons, then
// holds scanSamples and convertSamples to it. The tests fill vectors with harmless values, plant
// special ones at chosen positions and pass them to expectPlainReading, which reduces the
// per-value verdicts to one first invalid index, one wrap flag and the converted samples.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Values at the edges of the 32-bit range and of -128 ... 127, after truncation toward zero.
const double kEdgeValues[] = {
    -129.0, -128.999, -128.0,        127.0,         127.999,      128.0,        -0.0,  kNaN,
    kInf,   -kInf,    -2147483648.9, -2147483649.0, 2147483647.9, 2147483648.0, 1e300, -1e-300};

// What a value must give, read plainly.
struct Expected {
    bool valid;
    bool wraps;
    int32_t sample;
};

// Truncation comes before the range test, so 2147483647.9 is valid and gives 2147483647, while
// 2147483648.0 is invalid. Infinities survive trunc and fail the range test.
Expected expectedFor(double value) {
    // NaN compares false with everything, so without this test it would pass the range check and
    // reach the cast, which is undefined for it.
    if (std::isnan(value)) {
        return Expected{false, false, 0};
    }
    const double truncated = std::trunc(value);
    if (truncated < -2147483648.0 || truncated > 2147483647.0) {
        return Expected{false, false, 0};
    }
    // -128.999 truncates to -128 and does not wrap; -129.0 does.
    return Expected{true, truncated < -128.0 || truncated > 127.0, static_cast<int32_t>(truncated)};
}

// Checks scanSamples and convertSamples over values[first ...] against the plain reading.
void expectPlainReading(const std::vector<double>& values, std::size_t first) {
    const std::size_t count = values.size() - first;
    // The size of the whole vector means "none invalid"; indices count from the start of values,
    // not from first.
    std::size_t firstInvalid = values.size();
    bool wraps = false;
    std::vector<int32_t> expectedSamples(count);
    for (std::size_t i = first; i < values.size(); ++i) {
        const Expected expected = expectedFor(values[i]);
        if (!expected.valid) {
            firstInvalid = i;
            // Stopping here leaves wraps and expectedSamples incomplete, so both are compared only
            // when no value is invalid.
            break;
        }
        wraps = wraps || expected.wraps;
        expectedSamples[i - first] = expected.sample;
    }
    const SampleScan scanned = scanSamples(values.data(), SampleType::kDouble, first, count);
    std::vector<int32_t> samples(count);
    const SampleScan converted =
        convertSamples(values.data(), SampleType::kDouble, first, count, samples.data());
    for (const SampleScan& scan : {scanned, converted}) {
        ASSERT_EQ(scan.firstInvalid, firstInvalid);
        if (firstInvalid == values.size()) {
            ASSERT_EQ(scan.wraps, wraps);
        }
    }
    if (firstInvalid == values.size()) {
        ASSERT_EQ(samples, expectedSamples);
    }
}

TEST(SampleConversion, EachEdgeValueAtEachBoundaryOfABlockOrAPair) {
    for (const std::size_t length : {1u, 2u, 3u, 4095u, 4096u, 4097u, 8193u}) {
        // For length 1, length - 2 wraps round to a huge unsigned number, which the position >=
        // length test below skips.
        std::vector<std::size_t> positions = {0, 1, 2, length / 2, length - 2, length - 1};
        for (const std::size_t boundary : {4094u, 4095u, 4096u, 4097u}) {
            positions.push_back(boundary);
        }
        for (const double edge : kEdgeValues) {
            for (const std::size_t position : positions) {
                if (position >= length) {
                    continue;
                }
                std::vector<double> values(length);
                for (std::size_t i = 0; i < length; ++i) {
                    // Runs from -127.25 to 127.75, so the filler is valid and never wraps; only
                    // the planted edge can change the verdict.
                    values[i] = static_cast<double>(static_cast<int>(i % 256) - 128) + 0.75;
                }
                values[position] = edge;
                SCOPED_TRACE(::testing::Message()
                             << "length " << length << ", value " << edge << " at " << position);
                expectPlainReading(values, 0);
                // Starts the range at the edge value itself, with a nonzero first unless position
                // is 0.
                expectPlainReading(values, position);
            }
        }
    }
}

TEST(SampleConversion, AWrappingValueAndALaterInvalidOneInTheSameBlock) {
    std::vector<double> values(5000, 3.5);
    values[10] = 200.0;
    values[4000] = kNaN;
    expectPlainReading(values, 0);
    // With the NaN gone, the wrap at 10 must be reported and the samples are compared too.
    values[4000] = 1.0;
    expectPlainReading(values, 0);
    values[10] = 3.5;
    values[4500] = -300.0;
    expectPlainReading(values, 0);
}

}  // namespace
