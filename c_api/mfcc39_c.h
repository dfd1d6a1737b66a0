/* mfcc39 for C and the languages that call C (Julia, R, Rust, ...): 39 speech features per frame
 * of integer audio samples, the same bits as every other way of computing them.
 *
 * The block of T x 39 single-precision values holds frame after frame: frame t (from 0) occupies
 * values 39 t ... 39 t + 38, which are c1 ... c12 (the liftered mel cepstra), the normalised log
 * energy, the 13 deltas of those and the 13 accelerations. Frames are 20 ms long and start every
 * 10 ms, in whole samples (mfcc39_frame_geometry).
 *
 * Only the low 8 bits of each sample count: -128 ... 127 span the whole range and any other
 * value wraps (128 acts as -128, 256 as 0). Rates run from MFCC39_MIN_RATE to MFCC39_MAX_RATE
 * hertz.
 *
 * Every function is independent of every other call, keeps nothing, and may run on any thread.
 * Link with -lmfcc39_features (pkg-config mfcc39).
 */
#ifndef MFCC39_C_H
#define MFCC39_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Values per frame in the block. */
#define MFCC39_FEATURES_PER_FRAME 39
/* The lowest and highest sampling rates, in hertz. */
#define MFCC39_MIN_RATE 100
#define MFCC39_MAX_RATE 10000000

/* Returned for a rate outside MFCC39_MIN_RATE ... MFCC39_MAX_RATE: nothing was read or written. */
#define MFCC39_BAD_RATE (-1)
/* Returned when memory could not be had: nothing was leaked. */
#define MFCC39_OUT_OF_MEMORY (-2)
/* Returned by mfcc39_features_from_source when its source gave up. */
#define MFCC39_SOURCE_FAILED (-3)
/* Returned when the environment variable MFCC39_ARITHMETIC forces an arithmetic path that this
 * build or processor cannot run (every path gives the same values; the variable is for comparing
 * them): nothing was read or written. */
#define MFCC39_PATH_UNAVAILABLE (-4)

/* The library's version, "X.Y.Z". */
const char* mfcc39_version(void);

/* The number of frames T that `count` samples give at `rate`: 0 when count is below one window
 * (count <= 0 included), MFCC39_BAD_RATE for a rate out of range. */
int32_t mfcc39_frame_count(int32_t count, int32_t rate);

/* The frames' sizes at `rate` into *window (samples per frame) and *shift (samples from one
 * frame's start to the next: frame t starts at sample t * shift). Returns 0, or MFCC39_BAD_RATE
 * with nothing written. */
int32_t mfcc39_frame_geometry(int32_t rate, int32_t* window, int32_t* shift);

/* The features of samples[0 ... count - 1] at `rate` into `block`, which holds at least
 * MFCC39_FEATURES_PER_FRAME * mfcc39_frame_count(count, rate) floats. Returns T >= 1; 0 when
 * count is below one window (nothing written; `samples` and `block` may then be null); or a
 * negative MFCC39_... code (the block may then hold partial results). */
int32_t mfcc39_features(const int32_t* samples, int32_t count, int32_t rate, float* block);

/* Supplies samples first ... first + length - 1 of the input into samples[0 ... length - 1];
 * returns nonzero to go on, 0 to abandon the call. */
typedef int (*mfcc39_sample_source)(void* context, int32_t first, int32_t length, int32_t* samples);

/* Same as mfcc39_features, for samples that are not at hand as 32-bit integers (a file decoded a
 * stretch at a time, say): the extraction asks `source` for them a stretch at a time, in
 * increasing order, consecutive stretches overlapping by less than one window, into a buffer of
 * its own. Returns as mfcc39_features, and MFCC39_SOURCE_FAILED when the source returned 0. */
int32_t mfcc39_features_from_source(mfcc39_sample_source source, void* context, int32_t count,
                                    int32_t rate, float* block);

#ifdef __cplusplus
}
#endif

#endif
