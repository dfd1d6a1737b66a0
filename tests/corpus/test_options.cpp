// The options' names, which every front end takes: each format, scaling and channel reads back
// from its name, a name that is none of them is refused, and the check of the rest of the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfcc39_corpus.h"

namespace {
TEST(OptionNames, EachValueReadsBackFromItsNameAndNoOtherNameReads) {
    EXPECT_EQ(formatNames(), (std::vector<std::string>{"mat", "npy", "ark"}));
    for (const OutputFormat format : {OutputFormat::kMat, OutputFormat::kNpy, OutputFormat::kArk}) {
        // Starting from a value other than the one expected makes the check mean something: a
        // formatNamed that returned true without storing would leave kArk where kMat belongs, or
        // kMat for the other two.
        OutputFormat back = format == OutputFormat::kMat ? OutputFormat::kArk : OutputFormat::kMat;
        ASSERT_TRUE(formatNamed(formatName(format), back));
        EXPECT_EQ(back, format);
    }
    EXPECT_EQ(normaliseNames(), (std::vector<std::string>{"none", "peak"}));
    for (const Normalise normalise : {Normalise::kNone, Normalise::kPeak}) {
        Normalise back = normalise == Normalise::kNone ? Normalise::kPeak : Normalise::kNone;
        ASSERT_TRUE(normaliseNamed(normaliseName(normalise), back));
        EXPECT_EQ(back, normalise);
    }
    // A name has to match byte for byte, so another case, a trailing space and a trailing newline
    // are refused, and the caller's value stays as it was.
    for (const char* name : {"", "NPY", "npy ", "wav", "mat\n"}) {
        OutputFormat format = OutputFormat::kNpy;
        EXPECT_FALSE(formatNamed(name, format)) << name;
        EXPECT_EQ(format, OutputFormat::kNpy) << "unchanged";
    }
    Normalise normalise = Normalise::kPeak;
    EXPECT_FALSE(normaliseNamed("rms", normalise));
    EXPECT_EQ(normalise, Normalise::kPeak);
    // 7 is not in this list, so a channel left unwritten shows. The last one is the largest
    // int32_t.
    for (const int32_t channel : {kMeanOfChannels, 1, 2, 39, 2147483647}) {
        int32_t back = 7;
        ASSERT_TRUE(channelNamed(channelName(channel), back)) << channelName(channel);
        EXPECT_EQ(back, channel);
    }
    EXPECT_EQ(channelName(kMeanOfChannels), "mean");
    // 2147483648 is one past the largest int32_t and has to be refused, not wrapped to a negative
    // channel. A sign, a decimal point or a leading space is refused too.
    for (const char* name :
         {"", "0", "-1", "+2", "2.0", " 2", "2147483648", "99999999999", "MEAN"}) {
        int32_t channel = 7;
        EXPECT_FALSE(channelNamed(name, channel)) << name;
        EXPECT_EQ(channel, 7) << "unchanged";
    }
    int32_t leading = 0;
    EXPECT_TRUE(channelNamed("007", leading));
    EXPECT_EQ(leading, 7);
    // The joining word replaces the last comma, and a single name stands without it.
    EXPECT_EQ(namesText(formatNames(), "or"), "mat, npy or ark");
    EXPECT_EQ(namesText({"a", "b"}, "and"), "a and b");
    EXPECT_EQ(namesText({"a"}, "or"), "a");
}

TEST(CorpusOptions, AreCheckedBeforeAnyWork) {
    EXPECT_EQ(checkCorpusOptions(CorpusOptions()), "");
    CorpusOptions mean;
    mean.channel = kMeanOfChannels;
    EXPECT_EQ(checkCorpusOptions(mean), "");
    // Each of these spoils one setting and leaves the others at defaults that pass above, so a
    // refusal can only come from that setting. The last asks for shard 3 of 2.
    CorpusOptions channel;
    channel.channel = -1;
    CorpusOptions workers;
    workers.workers = -1;
    CorpusOptions shard;
    shard.shard = 3;
    shard.shards = 2;
    for (const CorpusOptions& bad : {channel, workers, shard}) {
        EXPECT_NE(checkCorpusOptions(bad), "");
    }
}
}  // namespace
