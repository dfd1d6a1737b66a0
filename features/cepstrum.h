// Cepstrum and lifter: 12 cepstral coefficients from the 26 logged channels, liftered with 22.
#pragma once

#include <cstdint>

#include "mel_filterbank.h"
#include "mfcc39.h"

// The tables that depend on nothing but the coefficient and channel indices, addressed from 1.
struct CepstrumTables {
    double cosine[kChannelCount + 1][kCepstrumCount];  // [k][j - 1] = cos((k - 0.5) j s26)
    float lifter[kCepstrumCount + 1];                  // [i] = 1 + 11 sin(i s22)
    bool wide;  // the sums run four to an AVX register (chosen when the processor has AVX)
};

// Fills the tables; they are the same for every frame of every call.
void buildCepstrumTables(CepstrumTables& tables) noexcept;

// Writes c1 ... c12 of channel[1 ... 26], normalised by sqrt(2/26) and liftered, into
// row[0 ... 11]; nothing else in the row changes.
void computeCepstrum(const CepstrumTables& tables, const float* channel, float* row) noexcept;

// computeCepstrum() for two frames, the same values as two calls: the frames' sums, independent
// chains of roundings, run side by side.
void computeCepstrumPair(const CepstrumTables& tables, const float* firstChannel,
                         const float* secondChannel, float* firstRow, float* secondRow) noexcept;
