// The options of a run: the names of its formats, scalings and channels, which every front end
// takes, and the check of the rest.
#include <cstdint>
#include <limits>
#include <utility>

#include "mfcc39_corpus.h"

namespace {
// The order here is the order formatNames() lists, and the first entry is what nameIn() falls back
// on. A new format needs its line here to be both listed and recognised.
constexpr std::pair<OutputFormat, const char*> kFormats[] = {
    {OutputFormat::kMat, "mat"},
    {OutputFormat::kNpy, "npy"},
    {OutputFormat::kArk, "ark"},
};
constexpr std::pair<Normalise, const char*> kNormalisations[] = {
    {Normalise::kNone, "none"},
    {Normalise::kPeak, "peak"},
};

template <typename Value, std::size_t kCount>
std::vector<std::string> namesOf(const std::pair<Value, const char*> (&table)[kCount]) {
    std::vector<std::string> names;
    for (const auto& [value, name] : table) {
        names.emplace_back(name);
    }
    return names;
}

// The table is taken by reference to an array, so its length is deduced and the search cannot run
// past its end. The pointer returned is to a string literal and stays valid for the whole run.
template <typename Value, std::size_t kCount>
const char* nameIn(const std::pair<Value, const char*> (&table)[kCount], Value value) noexcept {
    for (const auto& [candidate, name] : table) {
        if (candidate == value) {
            return name;
        }
    }
    return table[0].second;  // every value is in its table
}

// The match is exact, letter case included: "npy" is found, "NPY" is not. `value` is written only
// on a match, which is how the callers leave their argument unchanged on failure.
template <typename Value, std::size_t kCount>
bool valueIn(const std::pair<Value, const char*> (&table)[kCount], const std::string& name,
             Value& value) noexcept {
    for (const auto& [candidate, candidateName] : table) {
        if (name == candidateName) {
            value = candidate;
            return true;
        }
    }
    return false;
}

// Made as the program or module loads: a function-local static made at its first use by a run's
// thread would leave a process forked meanwhile its guard held for good.
const std::vector<std::string> kFormatNames = namesOf(kFormats);
const std::vector<std::string> kNormaliseNames = namesOf(kNormalisations);
}  // namespace

const std::vector<std::string>& formatNames() {
    return kFormatNames;
}

const char* formatName(OutputFormat format) noexcept {
    return nameIn(kFormats, format);
}

bool formatNamed(const std::string& name, OutputFormat& format) noexcept {
    return valueIn(kFormats, name, format);
}

const std::vector<std::string>& normaliseNames() {
    return kNormaliseNames;
}

const char* normaliseName(Normalise normalise) noexcept {
    return nameIn(kNormalisations, normalise);
}

bool normaliseNamed(const std::string& name, Normalise& normalise) noexcept {
    return valueIn(kNormalisations, name, normalise);
}

const char* meanChannelName() noexcept {
    return "mean";
}

// Gives text that channelNamed() reads back to the same channel, for 1 and up and for the mean.
std::string channelName(int32_t channel) {
    return channel == kMeanOfChannels ? meanChannelName() : std::to_string(channel);
}

bool channelNamed(const std::string& name, int32_t& channel) noexcept {
    if (name == meanChannelName()) {
        channel = kMeanOfChannels;
        return true;
    }
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    // Wider than the result, so the limit is tested before anything can overflow: "2147483648"
    // reaches 214748364 after nine digits, then 2147483648, one above kMost, and is refused.
    // Signs, spaces and points fail the digit test.
    int64_t value = 0;
    for (const char digit : name) {
        if (digit < '0' || digit > '9' || (value = value * 10 + (digit - '0')) > kMost) {
            return false;
        }
    }
    // The loop lets an empty name and "0" through, both with value 0. Leading zeros are accepted:
    // "007" is channel 7.
    if (name.empty() || value < 1) {
        return false;
    }
    channel = static_cast<int32_t>(value);
    return true;
}

std::string namesText(const std::vector<std::string>& names, const char* conjunction) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // Only the last name gets the conjunction, without a comma: two names give "none or
            // peak", a single one stands alone, and no names give an empty text.
            text += i + 1 == names.size() ? std::string(" ") + conjunction + " " : ", ";
        }
        text += names[i];
    }
    return text;
}

// Reports the first fault only, in the order channel, workers, shard.
std::string checkCorpusOptions(const CorpusOptions& options) {
    if (options.channel < 1 && options.channel != kMeanOfChannels) {
        return "the channel must be 1 or more, or " + std::string(meanChannelName()) + ", not " +
               std::to_string(options.channel);
    }
    // 0 passes, since it asks for every processor.
    if (options.workers < 0) {
        return "the workers must be 1 or more, not " + std::to_string(options.workers);
    }
    // Shards count from 1, so 1 of 1 is a whole run and 3 of 2 is refused.
    if (options.shards < 1 || options.shard < 1 || options.shard > options.shards) {
        return "the shard must be k of K with 1 <= k <= K, not " + std::to_string(options.shard) +
               " of " + std::to_string(options.shards);
    }
    return "";
}
