// The feature files' bytes: NumPy arrays, MAT-files and the entries of an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mfcc39.h"
#include "mfcc39_corpus.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the feature files and digests take float32 little-endian: this host needs a byte swap"
#endif

// Writes the T x 39 float32 array of NumPy's format 1.0 into the open file; false with errno set.
bool writeNpy(int fd, const float* block, int32_t frames);

// Writes the samples as a one-dimensional int8 array of NumPy's format 1.0; false with errno set.
bool writeNpySamples(int fd, const int8_t* samples, std::size_t count);

// Writes the MAT-file (version 5, uncompressed) into the open, empty file: feature (39 x T
// single), fs, first (1 x T, each frame's first sample from 1), window, shift, source. The block
// is released once written, before `first` is made, so that the two are never held together.
// The file is read back before this returns true; false with `error` set.
bool writeMat(int fd, FeatureMatrix& block, int32_t frames, int32_t rate, const std::string& source,
              std::string& error);

// Writes the samples as a MAT-file (version 5, uncompressed) into the open, empty file: wave
// (count x 1 int8), fs and source. The file is read back before this returns true; false with
// `error` set.
bool writeMatSamples(int fd, const int8_t* samples, std::size_t count, int32_t rate,
                     const std::string& source, std::string& error);

// Writes the features as a file of `format` (npy or mat) into the open, empty file, releasing
// the block; `rate` and `source` are the MAT-file's fs and source. False with `error` set.
bool writeFeatures(int fd, OutputFormat format, FeatureMatrix& block, int32_t frames, int32_t rate,
                   const std::string& source, std::string& error);

// Writes a rows x columns float64 array, given row after row, of NumPy's format 1.0; false with
// errno set.
bool writeNpyDoubles(int fd, int32_t rows, int32_t columns, const double* values);

// Writes a MAT-file (version 5, uncompressed) holding the rows x columns double matrix `name`,
// given row after row, and reads it back; false with `error` set.
bool writeMatDoubles(int fd, const char* name, int32_t rows, int32_t columns, const double* values,
                     std::string& error);

// Reads a feature file as writeFeatures writes it (npy: T x 39 float32; mat: its 39 x T single
// 'feature'): its frames and their values frame after frame, widened to double. False with
// `error` saying what it is not.
bool readFeatureFile(int fd, OutputFormat format, std::vector<double>& values, int32_t& frames,
                     std::string& error);

// The header of an archive entry: the key, a space, then the binary float matrix's marker and
// its rows and columns.
std::string archiveEntryHeader(const std::string& key, int32_t frames);

// The bytes of one entry's matrix after its header.
inline std::size_t archiveDataBytes(int32_t frames) {
    return static_cast<std::size_t>(frames) * kFeaturesPerFrame * sizeof(float);
}
