// Inputs that several of the extraction's tests draw on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

// `count` samples drawn uniformly from low ... high by a generator seeded with `seed`: the same
// samples on every platform.
inline std::vector<int32_t> randomSamples(std::size_t count, uint32_t seed,
                                          int32_t low = std::numeric_limits<int32_t>::min(),
                                          int32_t high = std::numeric_limits<int32_t>::max()) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> value(low, high);
    std::vector<int32_t> samples(count);
    for (int32_t& s : samples) {
        s = value(random);
    }
    return samples;
}

// Sample periods, in 100 ns units, of rates from 100 Hz to 10 MHz, with odd and even bin counts:
// the filterbank tests' table.
constexpr int32_t kFilterBankPeriods[] = {100000, 10000, 5000, 1250, 907, 781, 625, 453,
                                          312,    226,   208,  113,  37,  2,   1};
