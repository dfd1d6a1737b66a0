/* A user's C program on the installed extraction: the features of the samples in the file IN
 * (native 32-bit integers) at RATE hertz, written as float32, frame after frame, to OUT.
 *
 *   c_consumer IN RATE OUT */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "mfcc39_c.h"

int main(int argc, char** argv) {
    FILE* file;
    long bytes;
    int32_t count, rate, frames, done;
    int32_t* samples;
    float* block;
    size_t values;
    if (argc != 4) {
        fprintf(stderr, "usage: c_consumer IN RATE OUT\n");
        return 2;
    }
    rate = (int32_t)atol(argv[2]);
    file = fopen(argv[1], "rb");
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (bytes = ftell(file)) < 0 ||
        fseek(file, 0, SEEK_SET) != 0) {
        perror(argv[1]);
        return 1;
    }
    count = (int32_t)(bytes / (long)sizeof(int32_t));
    frames = mfcc39_frame_count(count, rate);
    samples = malloc(sizeof(int32_t) * (size_t)count + 1);
    values = (size_t)(frames > 0 ? frames : 0) * MFCC39_FEATURES_PER_FRAME;
    block = malloc(sizeof(float) * values + 1);
    if (frames < 1 || samples == NULL || block == NULL ||
        fread(samples, sizeof(int32_t), (size_t)count, file) != (size_t)count) {
        fprintf(stderr, "%s: no frames at %d Hz, or unreadable\n", argv[1], rate);
        return 1;
    }
    fclose(file);
    done = mfcc39_features(samples, count, rate, block);
    if (done != frames) {
        fprintf(stderr, "mfcc39_features gave %d, not %d frames\n", done, frames);
        return 1;
    }
    file = fopen(argv[3], "wb");
    if (file == NULL || fwrite(block, sizeof(float), values, file) != values || fclose(file) != 0) {
        perror(argv[3]);
        return 1;
    }
    printf("%d frames at %d Hz (mfcc39 %s)\n", frames, rate, mfcc39_version());
    free(samples);
    free(block);
    return 0;
}
