// Compares two feature dumps (dump_format.h) value by value and reports how many values
// differ and by how many units in the last place of the stored float.
//
//   compare_dumps EXPECTED ACTUAL MAX_DIFFERING
//
// Exits non-zero if the cases or their frame counts differ, or more than MAX_DIFFERING values do.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bool nextLine(std::ifstream& in, std::string& line) {
    if (!std::getline(in, line)) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {  // written on Windows in text mode
        line.pop_back();
    }
    return true;
}

// The float that a value line holds: every value is a float widened to double.
float valueOf(const std::string& line) {
    const uint64_t bits = std::strtoull(line.c_str(), nullptr, 16);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return static_cast<float>(value);
}

// Distance in floats between two finite floats of any signs.
int64_t ulpDistance(float a, float b) {
    int32_t ia = 0;
    int32_t ib = 0;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    const int64_t la = ia < 0 ? INT32_MIN - static_cast<int64_t>(ia) : ia;
    const int64_t lb = ib < 0 ? INT32_MIN - static_cast<int64_t>(ib) : ib;
    return la > lb ? la - lb : lb - la;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: compare_dumps EXPECTED ACTUAL MAX_DIFFERING\n");
        return 2;
    }
    std::ifstream expected(argv[1]);
    std::ifstream actual(argv[2]);
    if (!expected || !actual) {
        std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    const long maxDiffering = std::strtol(argv[3], nullptr, 10);
    long values = 0;
    long differing = 0;
    int64_t maxUlps = 0;
    std::string want;
    std::string got;
    while (nextLine(expected, want)) {
        if (!nextLine(actual, got)) {
            std::fprintf(stderr, "%s ends early, before: %s\n", argv[2], want.c_str());
            return 1;
        }
        const bool header = want.rfind("case ", 0) == 0;
        if (header || got.rfind("case ", 0) == 0) {
            if (want != got) {
                std::fprintf(stderr, "expected '%s', got '%s'\n", want.c_str(), got.c_str());
                return 1;
            }
            continue;
        }
        ++values;
        if (want != got) {
            ++differing;
            const int64_t ulps = ulpDistance(valueOf(want), valueOf(got));
            maxUlps = ulps > maxUlps ? ulps : maxUlps;
            std::fprintf(stderr, "value %ld differs: %s against %s (%" PRId64 " ulps)\n", values,
                         want.c_str(), got.c_str(), ulps);
        }
    }
    if (nextLine(actual, got)) {
        std::fprintf(stderr, "%s has more lines than %s\n", argv[2], argv[1]);
        return 1;
    }
    std::printf("%ld values, %ld differ (at most %" PRId64 " ulps), %ld allowed\n", values,
                differing, maxUlps, maxDiffering);
    return differing <= maxDiffering ? 0 : 1;
}
