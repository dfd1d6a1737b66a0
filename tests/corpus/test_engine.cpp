// A whole run on one thread over files of several rates in turn, so that the thread's extraction
// tables change from file to file and come back: each output holds what the extraction alone
// computes from that file's top 8 bits, read back by NumPy's format, and a second run on more
// threads gives the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "format_readers.h"
#include "mfcc39.h"
#include "mfcc39_corpus.h"
#include "scratch_folder.h"

namespace {
constexpr uint32_t kRates[] = {16000, 8000, 16000, 44100, 16000, 8000};

TEST(Run, EachFileGetsTheExtractionsOwnFeaturesWhateverTheFileBeforeIt) {
    const ScratchFolder scratch;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(kRates); ++i) {
        const std::vector<int16_t> samples =
            someSamples(kRates[i] / 2 + 1000 * i, static_cast<int>(i));
        writeFile(scratch / ("in/f" + std::to_string(i) + ".wav"), wav16(samples, kRates[i]));
        std::vector<int32_t> values;
        for (const int16_t v : samples) {
            values.push_back(static_cast<int32_t>(std::floor(v / 256.0)));
        }
        FeatureMatrix block;
        const int32_t frames = computeFeatures(values.data(), static_cast<int32_t>(values.size()),
                                               static_cast<int32_t>(kRates[i]), block);
        ASSERT_GT(frames, 0);
        expected.emplace_back(reinterpret_cast<const char*>(block.get()),
                              static_cast<std::size_t>(frames) * kFeaturesPerFrame * 4);
    }
    std::vector<std::string> runs[2];
    for (const int32_t workers : {1, 3}) {
        CorpusInput input;
        input.path = scratch / "in";
        CorpusOptions options;
        options.format = OutputFormat::kNpy;
        options.workers = workers;
        options.overwrite = true;
        const CorpusResult result = runCorpus(input, scratch / "out", options, CorpusHooks());
        ASSERT_EQ(result.outcome, CorpusOutcome::kDone) << result.error;
        for (std::size_t i = 0; i < std::size(kRates); ++i) {
            const formats::Npy npy =
                formats::readNpy(readFile(scratch / ("out/f" + std::to_string(i) + ".npy")));
            EXPECT_EQ(npy.data, expected[i]) << "file " << i << ", " << workers << " workers";
            runs[workers == 1 ? 0 : 1].push_back(npy.data);
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
}
}  // namespace
