// CMVN statistics as recipes keep them, and the archives and indexes they are read from and
// written to.
//
// An index (.scp) line is "key path:offset", the offset that of the matrix's binary marker "\0B"
// in the archive at path. A binary matrix there is "\0B", then "FM " (float32) or "DM "
// (float64), then the rows and the columns, each a byte 4 and a little-endian int32, then the
// values row after row, little-endian.
//
// The statistics of a speaker are a 2 x (C + 1) double matrix over the C-column features of all
// of its frames: row 0 the sum of each column, then the frame count; row 1 the sum of each
// column's squares, then 0. The sums run in double, the utterances in the order of the bytes of
// their keys and each one's frames in order, so that the bits do not depend on threads, shards
// or machines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files.h"

// One line of an index.
struct IndexLine {
    std::string key;
    std::string path;
    int64_t offset = 0;
};

// The lines of the index text, "key path:offset" each; false with `error` naming the line of
// `name` that is not one.
bool parseIndex(const std::string& text, const std::string& name, std::vector<IndexLine>& lines,
                std::string& error);

// A matrix read from an archive, its values widened to double.
struct Matrix {
    int32_t rows = 0;
    int32_t columns = 0;
    bool doubles = false;        // stored as DM
    std::vector<double> values;  // row after row
};

// The matrix at `offset` of the open archive `fd` (named `name` in messages); false with `error`.
bool readMatrix(int fd, int64_t offset, const std::string& name, Matrix& matrix,
                std::string& error);

// The bytes of a double matrix entry: "KEY \0BDM ", its rows and columns, its values.
std::string doubleMatrixEntry(const std::string& key, int32_t rows, int32_t columns,
                              const double* values);

// The speakers' statistics, added to an utterance at a time.
class CmvnStatistics {
  public:
    // Adds an utterance's frames to its speaker's sums: false with `error` when its columns are
    // not those of the utterances before it.
    bool add(const std::string& speaker, const Matrix& features, std::string& error);

    // Writes the statistics as NAME.ark, one 2 x (C + 1) double matrix per speaker in the order
    // of the bytes of their IDs, and its index NAME.scp naming the archive as `archivePath`, in
    // the open folder; false with `error` set.
    bool write(int folder, const std::string& name, const std::string& archivePath,
               TemporaryNames& names, std::string& error) const;

    // Each speaker's 2 x (C + 1) matrix, row after row.
    const std::map<std::string, std::vector<double>>& speakers() const { return sums_; }
    int32_t columns() const { return columns_; }

  private:
    int32_t columns_ = -1;
    std::map<std::string, std::vector<double>> sums_;  // by speaker, ordered by bytes
};

// The speaker of each utterance from a text of "UTT SPK" lines; false with `error` naming the line
// of `name` that is not one.
bool parseUtt2Spk(const std::string& text, const std::string& name,
                  std::map<std::string, std::string>& speakers, std::string& error);

// The same from a text of "SPK UTT UTT ..." lines.
bool parseSpk2Utt(const std::string& text, const std::string& name,
                  std::map<std::string, std::string>& speakers, std::string& error);
