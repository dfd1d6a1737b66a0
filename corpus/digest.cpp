#include "digest.h"

#include <openssl/evp.h>

#include "writers.h"

std::string featuresDigest(const float* block, int32_t frames) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::size_t bytes = archiveDataBytes(frames);
    if (EVP_Digest(block, bytes, digest, &length, EVP_sha256(), nullptr) != 1) {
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
