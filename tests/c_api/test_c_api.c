/* The C interface, called from C: the frames' geometry and count at every kind of rate, the
 * codes of bad calls, and the features of one wave alike whether its samples are handed over at
 * once or asked for a stretch at a time, and whatever the stretches. Exits 0 when every check
 * holds, else 1 after naming each one that failed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mfcc39_c.h"

static int failures = 0;

static void check(int holds, const char* what, long got, long expected) {
    if (!holds) {
        fprintf(stderr, "FAILED: %s: got %ld, expected %ld\n", what, got, expected);
        ++failures;
    }
}

/* The samples of a wave of `count` values wrapping through -128 ... 127 at an uneven stride,
 * taken a stretch at a time by the source, which counts how often it was asked and gives up when
 * told to. */
struct Wave {
    int32_t count;
    int32_t asked;
    int32_t give_up_after;
    int32_t last_first;
    int increasing;
};

static int32_t sample_at(int32_t index) {
    return (int32_t)((index * 37 + (index / 7) * 11) % 256) - 128;
}

static int take_stretch(void* context, int32_t first, int32_t length, int32_t* samples) {
    struct Wave* wave = (struct Wave*)context;
    int32_t i;
    if (first < wave->last_first || first < 0 || first + length > wave->count) {
        wave->increasing = 0;
    }
    wave->last_first = first;
    if (++wave->asked > wave->give_up_after) {
        return 0;
    }
    for (i = 0; i < length; ++i) {
        samples[i] = sample_at(first + i);
    }
    return 1;
}

int main(void) {
    static const struct {
        int32_t rate, window, shift;
    } geometries[] = {
        {100, 2, 1},       {8000, 160, 80},   {16000, 320, 160},
        {44100, 884, 442}, {48000, 961, 480}, {10000000, 200000, 100000},
    };
    static const int32_t bad_rates[] = {99, 0, -16000, 10000001};
    static const struct {
        int32_t count, rate, frames;
    } counts[] = {
        {0, 16000, 0},      {-5, 16000, 0},     {319, 16000, 0},
        {320, 16000, 1},    {479, 16000, 1},    {480, 16000, 2},
        {16000, 16000, 99}, {44100, 44100, 98}, {1000, 99, MFCC39_BAD_RATE},
    };
    const int32_t count = 5 * 16000 + 123; /* 5 s and a partial frame at 16 kHz */
    const int32_t rate = 16000;
    size_t i;
    int32_t window = -7, shift = -7, frames, again;
    int32_t* samples;
    float* block;
    float* streamed;
    struct Wave wave;

    check(strcmp(mfcc39_version(), EXPECTED_VERSION) == 0, "mfcc39_version is the project's", 0, 0);
    for (i = 0; i < sizeof geometries / sizeof geometries[0]; ++i) {
        int32_t code = mfcc39_frame_geometry(geometries[i].rate, &window, &shift);
        check(code == 0, "mfcc39_frame_geometry's code", code, 0);
        check(window == geometries[i].window, "window", window, geometries[i].window);
        check(shift == geometries[i].shift, "shift", shift, geometries[i].shift);
    }
    for (i = 0; i < sizeof bad_rates / sizeof bad_rates[0]; ++i) {
        int32_t code;
        window = shift = -7;
        code = mfcc39_frame_geometry(bad_rates[i], &window, &shift);
        check(code == MFCC39_BAD_RATE, "mfcc39_frame_geometry of a bad rate", code,
              MFCC39_BAD_RATE);
        check(window == -7 && shift == -7, "nothing written for a bad rate", window, -7);
        code = mfcc39_features(NULL, 1000, bad_rates[i], NULL);
        check(code == MFCC39_BAD_RATE, "mfcc39_features of a bad rate", code, MFCC39_BAD_RATE);
    }
    for (i = 0; i < sizeof counts / sizeof counts[0]; ++i) {
        frames = mfcc39_frame_count(counts[i].count, counts[i].rate);
        check(frames == counts[i].frames, "mfcc39_frame_count", frames, counts[i].frames);
    }
    check(mfcc39_features(NULL, 319, rate, NULL) == 0, "below one window: no frame, nothing read",
          1, 0);

    frames = mfcc39_frame_count(count, rate);
    samples = malloc(sizeof(int32_t) * (size_t)count);
    block = malloc(sizeof(float) * MFCC39_FEATURES_PER_FRAME * (size_t)frames);
    streamed = malloc(sizeof(float) * MFCC39_FEATURES_PER_FRAME * (size_t)frames);
    if (samples == NULL || block == NULL || streamed == NULL) {
        fprintf(stderr, "no memory for the test\n");
        return 1;
    }
    for (i = 0; i < (size_t)count; ++i) {
        samples[i] = sample_at((int32_t)i) + 256 * (int32_t)(i % 3); /* only the low 8 bits count */
    }
    again = mfcc39_features(samples, count, rate, block);
    check(again == frames, "mfcc39_features' frames", again, frames);

    memset(&wave, 0, sizeof wave);
    wave.count = count;
    wave.give_up_after = 1 << 30;
    wave.increasing = 1;
    again = mfcc39_features_from_source(take_stretch, &wave, count, rate, streamed);
    check(again == frames, "mfcc39_features_from_source's frames", again, frames);
    check(wave.asked >= 2, "the source asked for more than one stretch", wave.asked, 2);
    check(wave.increasing, "stretches in increasing order, inside the input", 0, 1);
    check(memcmp(block, streamed, sizeof(float) * MFCC39_FEATURES_PER_FRAME * (size_t)frames) == 0,
          "the same features from a source as at once", 1, 0);

    memset(&wave, 0, sizeof wave);
    wave.count = count;
    wave.give_up_after = 1;
    wave.increasing = 1;
    again = mfcc39_features_from_source(take_stretch, &wave, count, rate, streamed);
    check(again == MFCC39_SOURCE_FAILED, "a source that gives up", again, MFCC39_SOURCE_FAILED);

    free(samples);
    free(block);
    free(streamed);
    if (failures == 0) {
        printf("the C interface: every check holds\n");
    }
    return failures == 0 ? 0 : 1;
}
