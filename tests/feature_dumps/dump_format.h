// The one format of feature dumps, which every comparison of features between builds, platforms
// and hosts reads: text, one case after another, each a header line
//
//   case NAME rate RATE frames T
//
// followed by its 39 x T values, frame after frame, one a line as the 16 hex digits of the bits of
// the double that the host receives (every one a float of the extraction widened to double).
// Being the bits, a dump compares exactly; being text, it reads the same on every platform.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace dump_format {

inline void writeHeader(std::FILE* out, const char* name, int32_t rate, int32_t frames) {
    std::fprintf(out, "case %s rate %" PRId32 " frames %" PRId32 "\n", name, rate, frames);
}

inline void writeValue(std::FILE* out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::fprintf(out, "%016" PRIx64 "\n", bits);
}

}  // namespace dump_format
