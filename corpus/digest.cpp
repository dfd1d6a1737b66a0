#include "digest.h"

#include <openssl/evp.h>

#include <memory>

#include "writers.h"

namespace {
struct MethodFree {
    void operator()(EVP_MD* method) const { EVP_MD_free(method); }
};

// Fetched once, as the program or module loads, before any thread of its runs: a digest named by
// EVP_sha256() is fetched anew at each use, under locks of the library's that a process forked
// meanwhile would find held for good by a thread it does not have. Null when the library fails.
const std::unique_ptr<EVP_MD, MethodFree> kSha256(EVP_MD_fetch(nullptr, "SHA256", nullptr));
}  // namespace

std::string featuresDigest(const float* block, int32_t frames) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::size_t bytes = archiveDataBytes(frames);
    if (!kSha256 || EVP_Digest(block, bytes, digest, &length, kSha256.get(), nullptr) != 1) {
        return "";
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0xF];
    }
    return text;
}
