// Two frames side by side in NEON registers, aarch64's baseline.
#include "arithmetic_path.h"

#if defined(MFCC39_NEON_LANES)
#include <arm_neon.h>

#define LANES_TARGET

namespace {
struct Neon {
    static constexpr int32_t kLanes = 2;
    typedef float64x2_t Doubles;
    typedef int32_t Ints __attribute__((vector_size(8)));
    typedef uint32_t Unsigned __attribute__((vector_size(8)));
    static Doubles splat(double x) noexcept { return vdupq_n_f64(x); }
    static Doubles load(const float* p) noexcept { return vcvt_f64_f32(vld1_f32(p)); }
    static void store(float* p, Doubles d) noexcept { vst1_f32(p, vcvt_f32_f64(d)); }
    static Doubles rounded(Doubles d) noexcept { return vcvt_f64_f32(vcvt_f32_f64(d)); }
    static Doubles widen(Ints i) noexcept {
        return vcvtq_f64_s64(vmovl_s32(reinterpret_cast<int32x2_t>(i)));
    }
    static Doubles sqrt(Doubles d) noexcept { return vsqrtq_f64(d); }
};
}  // namespace

#include "lane_kernels.h"

const LaneKernels kNeonLanes = lanes::kernelsOf<Neon>();
#endif
