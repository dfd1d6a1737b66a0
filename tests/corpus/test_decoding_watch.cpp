// What progress reads of the decoding: each entry's declared seconds, and the seconds decoded of
// the entries under way, counted once over a decoding's passes and never past the header's length.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "decoding_watch.h"

namespace {
TEST(DecodingWatch, DeclaresSecondsOnlyForWhatIsDecoded) {
    DecodingWatch watch(4, 1);
    watch.declare(0, {16000, 32000}, 1);
    watch.declare(1, {8000, -1}, 1);  // no plausible length
    watch.declare(2, {0, -1}, 1);     // not audio
    watch.declare(3, {16000, 16000}, 1);
    const std::vector<double> seconds = watch.declaredSeconds({true, true, true, false});
    EXPECT_EQ(seconds[0], 2.0);
    EXPECT_TRUE(std::isnan(seconds[1]));
    EXPECT_TRUE(std::isnan(seconds[2]));
    EXPECT_EQ(seconds[3], 0.0);  // up to date or failed by the plan: nothing to decode
}

TEST(DecodingWatch, CountsTheSecondsUnderWayOnceAndNoMoreThanDeclared) {
    DecodingWatch watch(3, 3);
    watch.declare(0, {16000, 32000}, 1);
    watch.declare(1, {8000, 8000}, 2);  // measured first, then decoded again
    watch.declare(2, {8000, -1}, 1);
    EXPECT_EQ(watch.underWay(), 0.0);
    watch.begin(0, 0)->store(8000);
    watch.begin(1, 1)->store(12000);  // the first pass and half the second
    watch.begin(2, 2)->store(4000);   // no length declared: not counted
    EXPECT_EQ(watch.underWay(), 0.5 + 0.75);
    watch.begin(0, 0)->store(64000);  // past what the header declares
    EXPECT_EQ(watch.underWay(), 2.0 + 0.75);
    watch.end(1);
    EXPECT_EQ(watch.underWay(), 2.0);
    EXPECT_EQ(watch.begin(1, 1)->load(), 0);  // a new entry starts at nothing
}
}  // namespace
