// The digest of a file's features, by which two sites can show that they computed the same.
#pragma once

#include <cstdint>
#include <string>

// The hexadecimal SHA-256 of the T x 39 features as little-endian float32 in frame order; empty
// when the library fails.
std::string featuresDigest(const float* block, int32_t frames);
