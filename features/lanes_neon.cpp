// Two frames side by side in NEON registers, aarch64's baseline.
#include "arithmetic_path.h"

#include <cstddef>

#include "frame_geometry.h"

#if defined(MFCC39_NEON_LANES)
#include <arm_neon.h>

#define LANES_TARGET

namespace {
// The lane policy handed to lanes::kernelsOf. The vector sizes must agree with kLanes: two doubles
// or two 64-bit masks fill 16 bytes, two 32-bit integers fill 8.
struct Neon {
    static constexpr int32_t kLanes = 2;
    typedef float64x2_t Doubles;
    typedef int32_t Ints __attribute__((vector_size(8)));
    typedef uint32_t Unsigned __attribute__((vector_size(8)));
    typedef uint64_t Bits __attribute__((vector_size(16)));
    static Doubles splat(double x) noexcept { return vdupq_n_f64(x); }
    static Doubles load(const float* p) noexcept { return vcvt_f64_f32(vld1_f32(p)); }
    static void store(float* p, Doubles d) noexcept { vst1_f32(p, vcvt_f32_f64(d)); }
    // The round trip through float rounds each lane to single precision but leaves it in a double
    // register, ready for the next double operation.
    static Doubles rounded(Doubles d) noexcept { return vcvt_f64_f32(vcvt_f32_f64(d)); }
    static Doubles widen(Ints i) noexcept {
        // The lanes are sign-extended to 64 bits first, as the conversion takes 64-bit integers;
        // an int32_t is exact in a double.
        return vcvtq_f64_s64(vmovl_s32(reinterpret_cast<int32x2_t>(i)));
    }
    static constexpr int32_t kSampleGroup = 4;
    // Four samples of both frames: each frame's four converted (low byte to the top, then
    // arithmetically back), then interleaved.
    static void sampleGroup(const int32_t* p, std::ptrdiff_t shift, Doubles (&group)[4]) noexcept {
        const int32x4_t first = toSamples(p);
        const int32x4_t second = toSamples(p + shift);
        // With first = a0 a1 a2 a3 and second = b0 b1 b2 b3, low is a0 b0 a1 b1 and high is a2 b2
        // a3 b3, so group[j] ends up as sample j of both frames.
        const int32x4_t low = vzip1q_s32(first, second);
        const int32x4_t high = vzip2q_s32(first, second);
        group[0] = vcvtq_f64_s64(vmovl_s32(vget_low_s32(low)));
        group[1] = vcvtq_f64_s64(vmovl_high_s32(low));
        group[2] = vcvtq_f64_s64(vmovl_s32(vget_low_s32(high)));
        group[3] = vcvtq_f64_s64(vmovl_high_s32(high));
    }
    static int32x4_t toSamples(const int32_t* p) noexcept {
        // The left shift drops the bits above the low byte; the right shift must be on signed
        // lanes so that the sign is carried down.
        return vshrq_n_s32(vshlq_n_s32(vld1q_s32(p), kLowByteToTop), kTopByteToSample);
    }
    static Doubles sqrt(Doubles d) noexcept { return vsqrtq_f64(d); }
    typedef float32x2_t Floats;
    static Floats splatFloats(float x) noexcept { return vdup_n_f32(x); }
    static Doubles widenFloats(Floats f) noexcept { return vcvt_f64_f32(f); }
    static Floats narrow(Doubles d) noexcept { return vcvt_f32_f64(d); }
};
}  // namespace

#include "lane_kernels.h"

const LaneKernels kNeonLanes = lanes::kernelsOf<Neon>();
#endif
