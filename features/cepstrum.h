// Cepstrum and lifter: 12 cepstral coefficients from the 26 logged channels, liftered with 22.
#pragma once

#include <cstdint>

#include "mel_filterbank.h"
#include "mfcc39.h"

// 2 / 26, whose square root normalises the cepstra.
constexpr double kTwoOverChannels = 0.07692307692307693;

// The tables that depend on nothing but the coefficient and channel indices, both from 0:
// coefficient j is c(j + 1), channel k the (k + 1)-th.
struct CepstrumTables {
    double cosine[kChannelCount][kCepstrumCount];  // [k][j] = cos((k + 0.5) (j + 1) s26)
    float lifter[kCepstrumCount];                  // [j] = 1 + 11 sin((j + 1) s22)
};

// Fills the tables; they are the same for every frame of every call.
void buildCepstrumTables(CepstrumTables& tables) noexcept;

// Writes c1 ... c12 of channel[0 ... 25], normalised by sqrt(2/26) and liftered, into
// row[0 ... 11]; nothing else in the row changes.
void computeCepstrum(const CepstrumTables& tables, const float* channel, float* row) noexcept;

// computeCepstrum() for two frames, the same values as two calls.
void computeCepstrumPair(const CepstrumTables& tables, const float* firstChannel,
                         const float* secondChannel, float* firstRow, float* secondRow) noexcept;

// computeCepstrum() for a kernel that has formed the twelve cosine sums in its own way: their
// normalisation and lifter, into row[0 ... 11].
void liftCepstralSums(const CepstrumTables& tables, const float* sums, float* row) noexcept;
