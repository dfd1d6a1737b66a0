// The per-frame logs (the log energy and the channel logs) are float(log x) of a float x that the
// data decides. For every positive finite float x: whether the double one ulp above or below the
// correctly rounded log x rounds to another float (how often a one-ulp difference in log changes
// a kept value), how far the extraction's own log (ownLog) lies from the C library's, and that
// logAsFloat gives the float of the correctly rounded log.
//
//   frame_log_study
//
// Only an x whose log lies within a few ulps of a float rounding boundary can be fragile, so the
// C library's log finds the candidates and MPFR decides them; every other x takes the float of
// the library's log, which lies within an ulp of the exact one. ownLog lying within 3 ulps of the
// library's, every x that logAsFloat hands to tableLog is a candidate. Exits non-zero if
// logAsFloat misses anywhere or ownLog strays further.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "own_math.h"

namespace {

constexpr uint32_t kOne = 0x3f800000u;       // the bits of 1.0f
constexpr uint32_t kInfinity = 0x7f800000u;  // the bits of +inf
constexpr unsigned kWorkers = 6;

double correctlyRoundedLog(float x) {
    mpfr_t in;
    mpfr_t out;
    mpfr_init2(in, 53);
    mpfr_init2(out, 53);
    mpfr_set_d(in, static_cast<double>(x), MPFR_RNDN);
    mpfr_log(out, in, MPFR_RNDN);
    const double value = mpfr_get_d(out, MPFR_RNDN);
    mpfr_clears(in, out, static_cast<mpfr_ptr>(nullptr));
    return value;
}

// Whether a double one ulp off y rounds to another float than y does.
bool fragile(double y) {
    const auto kept = static_cast<float>(y);
    return static_cast<float>(std::nextafter(y, HUGE_VAL)) != kept ||
           static_cast<float>(std::nextafter(y, -HUGE_VAL)) != kept;
}

// Whether y lies within 8 ulps of a float rounding boundary: twice logAsFloat's margin.
bool nearBoundary(double y) {
    constexpr uint64_t kBelowFloat = (uint64_t{1} << 29) - 1;
    constexpr uint64_t kMidpoint = uint64_t{1} << 28;
    constexpr uint64_t kReach = 8;
    uint64_t bits = 0;
    std::memcpy(&bits, &y, sizeof bits);
    return (bits & kBelowFloat) - kMidpoint + kReach <= 2 * kReach;
}

// How many ulps of double apart two doubles of one sign are.
uint64_t ulpsApart(double a, double b) {
    int64_t ia = 0;
    int64_t ib = 0;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    return static_cast<uint64_t>(ia > ib ? ia - ib : ib - ia);
}

constexpr uint64_t kOwnLogReach = 3;  // ulps from the library's log that ownLog may lie

struct Findings {
    std::vector<uint32_t> candidates;
    uint64_t ownLogFarthest = 0;  // ulps between ownLog and the library's log, at most
    long ownLogStrays = 0;        // floats whose ownLog lies further than kOwnLogReach
    long missed = 0;              // floats away from a boundary whose logAsFloat is wrong
};

void scan(uint32_t first, uint32_t last, Findings& findings) {
    for (uint32_t bits = first; bits < last; ++bits) {
        float x = 0;
        std::memcpy(&x, &bits, sizeof x);
        const double library = std::log(static_cast<double>(x));
        if (x >= kSmallestNormalFloat && library != 0.0) {
            const OwnLogOperands operands = ownLogOperands(x);
            const OwnLogEntry& entry = *operands.entry;
            double own = 0.0;
            ownLog(operands.significand, operands.exponent, entry.inverse, entry.hi, entry.lo, own);
            const uint64_t apart = own == library ? 0 : ulpsApart(own, library);
            findings.ownLogFarthest = std::max(findings.ownLogFarthest, apart);
            findings.ownLogStrays += apart > kOwnLogReach ? 1 : 0;
        }
        if (nearBoundary(library)) {
            findings.candidates.push_back(bits);
        } else if (logAsFloat(x) != static_cast<float>(library)) {
            ++findings.missed;
        }
    }
}

}  // namespace

int main() {
    std::vector<Findings> findings(kWorkers);
    std::vector<std::thread> workers;
    const uint32_t share = (kInfinity - 1) / kWorkers + 1;
    for (unsigned w = 0; w < kWorkers; ++w) {
        const uint32_t first = 1 + w * share;
        const uint32_t last = std::min<uint32_t>(kInfinity, first + share);
        workers.emplace_back(scan, first, last, std::ref(findings[w]));
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    long candidates = 0;
    long fragileAll = 0;
    long fragileFromOne = 0;
    long missed = 0;
    uint64_t ownLogFarthest = 0;
    long ownLogStrays = 0;
    for (const Findings& f : findings) {
        missed += f.missed;
        ownLogFarthest = std::max(ownLogFarthest, f.ownLogFarthest);
        ownLogStrays += f.ownLogStrays;
        for (const uint32_t bits : f.candidates) {
            float x = 0;
            std::memcpy(&x, &bits, sizeof x);
            ++candidates;
            const double exact = correctlyRoundedLog(x);
            if (fragile(exact)) {
                ++fragileAll;
                fragileFromOne += bits >= kOne ? 1 : 0;
                std::printf("  fragile: log(%a) = %a\n", static_cast<double>(x), exact);
            }
            if (logAsFloat(x) != static_cast<float>(exact)) {
                ++missed;
                std::printf("  logAsFloat(%a) = %a, not %a\n", static_cast<double>(x),
                            static_cast<double>(logAsFloat(x)),
                            static_cast<double>(static_cast<float>(exact)));
            }
        }
    }
    const double all = static_cast<double>(kInfinity - 1);
    const double fromOne = static_cast<double>(kInfinity - kOne);
    std::printf("positive floats: %.0f, %ld near a boundary, %ld fragile (1 in %.3g)\n", all,
                candidates, fragileAll, all / static_cast<double>(std::max(fragileAll, 1L)));
    std::printf("floats >= 1: %.0f, %ld fragile (1 in %.3g)\n", fromOne, fragileFromOne,
                fromOne / static_cast<double>(std::max(fragileFromOne, 1L)));
    std::printf(
        "ownLog lies at most %llu ulps from the C library's log, further than %llu in %ld\n",
        static_cast<unsigned long long>(ownLogFarthest),
        static_cast<unsigned long long>(kOwnLogReach), ownLogStrays);
    std::printf("logAsFloat differs from the correctly rounded float in %ld\n", missed);
    return missed == 0 && ownLogStrays == 0 ? 0 : 1;
}
