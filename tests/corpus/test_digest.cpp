// The features' digest against SHA-256 as Python's hashlib computes it over the same bytes
// (little-endian float32 in frame order), the values typed in here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest.h"
#include "mfcc39.h"

namespace {
TEST(Digest, IsTheSha256OfTheFeaturesAsLittleEndianFloat32InFrameOrder) {
    // hashlib.sha256(bytes(156)).hexdigest()
    const std::vector<float> zeros(kFeaturesPerFrame, 0.0f);
    EXPECT_EQ(featuresDigest(zeros.data(), 1),
              "59bf9091f4cbbd2a8796bfe086a501c57226c42739dcf8ad323e7493ad51e38f");
    // hashlib.sha256(struct.pack('<78f', *[i * 0.25 - 3.0 for i in range(78)])).hexdigest()
    std::vector<float> ramp(2 * kFeaturesPerFrame);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<float>(i) * 0.25f - 3.0f;
    }
    EXPECT_EQ(featuresDigest(ramp.data(), 2),
              "de38d0779df9249a07a28c93217c1d27d110dff083519d3391132d7a83f91967");
}
}  // namespace
