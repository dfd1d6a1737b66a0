/*
 * Reads and writes the text and binary forms that speaker statistics travel in. The parsers turn
 * index and utterance-to-speaker texts into lines or a map, sharing the helpers that split text
 * and number faults. An index line's path and offset lead to a matrix that readMatrix widens to
 * double, in the form CmvnStatistics::add takes. The sums gather per speaker until write lays them
 * out through doubleMatrixEntry, whose layout readMatrix reads back. Failures return false with a
 * message in the caller's error string.
 */
#include "statistics.h"

#include <cerrno>
#include <cstring>

#include "writers.h"

namespace {
// Begins with a zero byte, so it is compared and appended with an explicit length of 2; as a C
// string it would be empty.
constexpr char kBinaryMarker[] = "\0B";
constexpr const char* kFloatToken = "FM ";
constexpr const char* kDoubleToken = "DM ";
constexpr char kIntegerSize = 4;
constexpr std::size_t kTokenBytes = 3;
// 15 bytes: marker at 0, token at 2, size byte at 5, rows at 6, size byte at 10, columns at 11.
// readMatrix uses these positions as literals, so they must change together.
constexpr std::size_t kHeaderBytes = 2 + kTokenBytes + 2 * (1 + sizeof(int32_t));
constexpr int32_t kStatisticsRows = 2;

// The lines of a text, without their line feeds or a carriage return before one; a last line
// without a line feed too.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Empty lines are kept, so that entry i is line i + 1 in the parsers' messages.
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Runs of spaces and tabs separate words, so a blank line gives none, which the callers take as a
// line to skip.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) {
            break;
        }
        // The last word has no blank after it: the search gives npos, which the minimum cuts to
        // the line's end.
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::string lineFault(const std::string& name, std::size_t number, const std::string& what) {
    return name + ":" + std::to_string(number) + ": " + what;
}

// Copied rather than cast, since the integers at 6 and 11 in the header need not be aligned.
int32_t integerAt(const char* bytes) {
    int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void appendInteger(std::string& bytes, int32_t value) {
    bytes += kIntegerSize;
    char text[sizeof value];
    std::memcpy(text, &value, sizeof value);
    bytes.append(text, sizeof text);
}
}  // namespace

bool parseIndex(const std::string& text, const std::string& name, std::vector<IndexLine>& lines,
                std::string& error) {
    const std::vector<std::string> all = linesOf(text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& line = all[i];
        if (line.empty()) {
            continue;
        }
        const std::size_t space = line.find_first_of(" \t");
        // The last colon splits off the offset, so a path may hold colons and spaces: "u1
        // /a:b.ark:5" gives the path "/a:b.ark" and the offset 5.
        const std::size_t colon = line.rfind(':');
        IndexLine entry;
        if (space != std::string::npos) {
            entry.key = line.substr(0, space);
            const std::size_t path = line.find_first_not_of(" \t", space);
            if (path != std::string::npos && colon != std::string::npos && colon > path) {
                entry.path = line.substr(path, colon - path);
                const std::string offset = line.substr(colon + 1);
                // At most 18 digits, which always fit an int64_t, so std::stoll cannot throw;
                // signs and blanks are refused too.
                if (!offset.empty() && offset.size() < 19 &&
                    offset.find_first_not_of("0123456789") == std::string::npos) {
                    entry.offset = std::stoll(offset);
                    lines.push_back(std::move(entry));
                    continue;
                }
            }
        }
        // Reached by whatever did not continue above. Entries from earlier lines stay in the
        // caller's vector.
        error = lineFault(name, i + 1, "not an index line 'key path:offset'");
        return false;
    }
    return true;
}

bool readMatrix(int fd, int64_t offset, const std::string& name, Matrix& matrix,
                std::string& error) {
    char header[kHeaderBytes];
    const std::string where = name + ":" + std::to_string(offset);
    if (!readAllAt(fd, header, sizeof header, offset)) {
        error = "cannot read the matrix at " + where + ": " +
                (errno != 0 ? std::strerror(errno) : "the archive ends first");
        return false;
    }
    const bool floats = std::memcmp(header + 2, kFloatToken, kTokenBytes) == 0;
    const bool doubles = std::memcmp(header + 2, kDoubleToken, kTokenBytes) == 0;
    if (std::memcmp(header, kBinaryMarker, 2) != 0 || (!floats && !doubles) ||
        header[5] != kIntegerSize || header[10] != kIntegerSize) {
        error = "no binary FM or DM matrix at " + where;
        return false;
    }
    // The caller's matrix is filled from here on, so a later failure leaves it partly set.
    matrix.rows = integerAt(header + 6);
    matrix.columns = integerAt(header + 11);
    matrix.doubles = doubles;
    if (matrix.rows < 0 || matrix.columns < 0) {
        error = "the matrix at " + where + " has a negative size";
        return false;
    }
    // Widened before multiplying, because the product of two int32 sizes can overflow 32 bits. A
    // size of zero gives no values.
    const std::size_t count =
        static_cast<std::size_t>(matrix.rows) * static_cast<std::size_t>(matrix.columns);
    const int64_t at = offset + static_cast<int64_t>(sizeof header);
    matrix.values.resize(count);
    errno = 0;
    if (doubles) {
        if (!readAllAt(fd, matrix.values.data(), count * sizeof(double), at)) {
            error = "cannot read the matrix at " + where + ": the archive ends first";
            return false;
        }
        return true;
    }
    // Floats take half the bytes of the result's doubles, so they are read into their own buffer
    // and then widened, which is exact.
    std::vector<float> stored(count);
    if (!readAllAt(fd, stored.data(), count * sizeof(float), at)) {
        error = "cannot read the matrix at " + where + ": the archive ends first";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        matrix.values[i] = static_cast<double>(stored[i]);
    }
    return true;
}

// For the key "s1" and a 2 x 40 matrix this gives 3 + 15 + 640 = 658 bytes. The values are copied
// as they lie in memory, so `values` must hold rows x columns doubles.
std::string doubleMatrixEntry(const std::string& key, int32_t rows, int32_t columns,
                              const double* values) {
    std::string bytes = key + " ";
    bytes.append(kBinaryMarker, 2);
    bytes += kDoubleToken;
    appendInteger(bytes, rows);
    appendInteger(bytes, columns);
    bytes.append(
        reinterpret_cast<const char*>(values),
        static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * sizeof(double));
    return bytes;
}

// The first matrix fixes the column count for all speakers. A mismatch is refused before the
// speaker's entry is made, so it changes no sums.
bool CmvnStatistics::add(const std::string& speaker, const Matrix& features, std::string& error) {
    if (columns_ < 0) {
        columns_ = features.columns;
    } else if (features.columns != columns_) {
        error = "a matrix of " + std::to_string(features.columns) + " columns among matrices of " +
                std::to_string(columns_);
        return false;
    }
    const auto width = static_cast<std::size_t>(columns_) + 1;
    std::vector<double>& sums = sums_[speaker];
    // A speaker seen for the first time has an empty vector; it gets its zeros even when the
    // utterance has no frames.
    if (sums.empty()) {
        sums.assign(kStatisticsRows * width, 0.0);
    }
    // Runs through the values without a reset, row after row. With two columns, the frames (1, 2)
    // and (3, 4) give the sums 4, 6, 2, 10, 20, 0: column sums, frame count, squares, and the last
    // cell left at zero.
    const double* value = features.values.data();
    for (int32_t t = 0; t < features.rows; ++t) {
        for (std::size_t j = 0; j + 1 < width; ++j, ++value) {
            sums[j] += *value;
            sums[width + j] += *value * *value;
        }
        sums[width - 1] += 1.0;
    }
    return true;
}

bool CmvnStatistics::write(int folder, const std::string& name, const std::string& archivePath,
                           TemporaryNames& names, std::string& error) const {
    std::string archive;
    std::string index;
    for (const auto& [speaker, sums] : sums_) {
        // Taken before the entry is appended, past the key and its space. With 39 columns and
        // speakers "a" and "b", the first entry is 2 + 15 + 640 = 657 bytes, so the offsets are 2
        // and 659.
        const std::size_t at = archive.size() + speaker.size() + 1;  // the marker's offset
        archive += doubleMatrixEntry(speaker, kStatisticsRows, columns_ + 1, sums.data());
        index += speaker + " " + archivePath + ":" + std::to_string(at) + "\n";
    }
    const auto writeText = [](const std::string& text) {
        // Holds the text by reference, so `archive` and `index` must outlive the writes below.
        return [&text](int fd, std::string&) { return writeAll(fd, text.data(), text.size()); };
    };
    // The archive first: an index never names what is not there.
    return writeWholeFile(folder, name + ".ark", "the statistics " + name + ".ark", names,
                          writeText(archive), error) &&
           writeWholeFile(folder, name + ".scp", "the statistics' index " + name + ".scp", names,
                          writeText(index), error);
}

bool parseUtt2Spk(const std::string& text, const std::string& name,
                  std::map<std::string, std::string>& speakers, std::string& error) {
    const std::vector<std::string> lines = linesOf(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> words = wordsOf(lines[i]);
        if (words.empty()) {
            continue;
        }
        // The size test comes first, so words[1] exists when emplace runs. A repeated utterance
        // fails even with the same speaker, as does one already in the caller's map.
        if (words.size() != 2 || !speakers.emplace(words[0], words[1]).second) {
            error = lineFault(name, i + 1,
                              words.size() != 2 ? "a line needs 2 fields, 'UTT SPK'"
                                                : "the utterance '" + words[0] + "' again");
            return false;
        }
    }
    return true;
}

bool parseSpk2Utt(const std::string& text, const std::string& name,
                  std::map<std::string, std::string>& speakers, std::string& error) {
    const std::vector<std::string> lines = linesOf(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> words = wordsOf(lines[i]);
        if (words.empty()) {
            continue;
        }
        if (words.size() < 2) {
            error = lineFault(name, i + 1, "a line needs a speaker and its utterances");
            return false;
        }
        // Turns the line round: "s1 u1 u2" maps u1 and u2 to s1. A speaker may have several lines,
        // but an utterance may appear once; those added before a fault stay in the map.
        for (std::size_t k = 1; k < words.size(); ++k) {
            if (!speakers.emplace(words[k], words[0]).second) {
                error = lineFault(name, i + 1, "the utterance '" + words[k] + "' again");
                return false;
            }
        }
    }
    return true;
}
