#include "writers.h"

#include <matio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <regex>
#include <vector>

#include "files.h"
#include "host_messages.h"
#include "mfcc39_corpus.h"

#ifndef MFCC39_VERSION
#error "MFCC39_VERSION names the release, for the MAT-file's header"
#endif

namespace {
constexpr std::size_t kNpyAlignment = 64;  // bytes the header, magic and length included, fill
// Holds a zero byte, so its length must come from sizeof less the terminator, 8 bytes, and not
// from strlen.
constexpr char kNpyMagic[] = "\x93NUMPY\x01\x00";  // format 1.0
constexpr std::size_t kNpyPreamble = 10;           // the magic, the version and the length
// The MAT-file's descriptive text: fixed, so that the same features give the same bytes.
constexpr const char* kMatHeader = "MATLAB 5.0 MAT-file, Created by: mfcc39 " MFCC39_VERSION;
// Starts with a zero byte, so as a C string it would look empty; archiveEntryHeader() appends it
// by sizeof.
constexpr char kArchiveMarker[] = "\0BFM \4";  // binary, float matrix, then the rows' size byte
constexpr char kIntegerSize = 4;               // the size byte before the columns

// A MAT-file open for writing or reading, closed when it goes.
struct MatCloser {
    // unique_ptr skips its deleter for null, so a failed open never gets here.
    void operator()(mat_t* mat) const { Mat_Close(mat); }
};
using MatFile = std::unique_ptr<mat_t, MatCloser>;

// Frees matio's description of a variable; data passed with MAT_F_DONT_COPY_DATA stay the
// caller's.
struct VariableFreer {
    void operator()(matvar_t* variable) const { Mat_VarFree(variable); }
};
using MatVariable = std::unique_ptr<matvar_t, VariableFreer>;

// A name by which the library can open the file behind a descriptor of ours: the same file,
// whatever its name now names.
std::string descriptorPath(int fd) {
    // Either path is good only while the descriptor stays open in this process.
    const char* folder = access("/proc/self/fd", F_OK) == 0 ? "/proc/self/fd/" : "/dev/fd/";
    return folder + std::to_string(fd);
}

// The data are borrowed, not copied, so they must live until Mat_VarWrite returns. MAT-files store
// columns one after another, so a block of 39 values per frame is already a 39 x T matrix and
// needs no transposing.
bool writeVariable(mat_t* mat, const char* name, matio_classes kind, matio_types type,
                   std::size_t rows, std::size_t columns, void* data) {
    std::size_t dims[2] = {rows, columns};
    const MatVariable variable(
        Mat_VarCreate(name, kind, type, 2, dims, data, MAT_F_DONT_COPY_DATA));
    return variable && Mat_VarWrite(mat, variable.get(), MAT_COMPRESSION_NONE) == 0;
}

bool writeScalar(mat_t* mat, const char* name, double value) {
    return writeVariable(mat, name, MAT_C_DOUBLE, MAT_T_DOUBLE, 1, 1, &value);
}

// The UTF-16 of the path as utf8Text gives it.
std::vector<uint16_t> sourceText(const std::string& path) {
    const std::string text = utf8Text(path);
    std::vector<uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(code));
        }
        i += length;
    }
    return units;
}

// A variable a MAT-file must hold, and the values it was given.
struct Expected {
    const char* name;
    matio_classes kind;
    std::size_t rows;
    std::size_t columns;
    const void* data;
    std::size_t bytes;
};

constexpr const char* kMatNotWhole = "the MAT-file did not read back whole (is the disk full?)";

// Whether the file holds each variable with the values it was given. The library writes without
// saying when the disk is full, and what it loses then can leave the variables' headers whole
// around values that are missing: each variable is read back in full and compared with its
// values, which the caller still holds, so that no copy left in memory can stand in for what the
// file lacks.
template <std::size_t kCount>
bool readsBack(const std::string& path, const Expected (&expected)[kCount]) {
    const MatFile mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
    if (!mat) {
        return false;
    }
    for (const Expected& variable : expected) {
        const MatVariable back(Mat_VarRead(mat.get(), variable.name));
        if (!back || back->class_type != variable.kind || back->rank != 2 ||
            back->dims[0] != variable.rows || back->dims[1] != variable.columns) {
            return false;
        }
        // Values of none have no data to compare (and memcmp takes no null pointer).
        if (variable.bytes > 0 && (back->data == nullptr || back->nbytes != variable.bytes ||
                                   std::memcmp(back->data, variable.data, variable.bytes) != 0)) {
            return false;
        }
    }
    return true;
}
}  // namespace

namespace {
// The header of a T x 39 float32 array, T in its first group. Made as the program or module loads:
// a function-local static made at its first use by a run's thread would leave a process forked
// meanwhile its guard held for good.
const std::regex kNpyHeader(
    "\\{'descr': '<f4', 'fortran_order': False, 'shape': \\(([0-9]+), 39\\), \\} *\n");

// An array of NumPy's format 1.0: its preamble and header, padded so that the data are aligned,
// then the data.
bool writeNpyArray(int fd, const char* descr, const std::string& shape, const void* data,
                   std::size_t bytes) {
    std::string header = std::string("{'descr': '") + descr +
                         "', 'fortran_order': False, 'shape': (" + shape + "), }";
    const std::size_t unpadded = kNpyPreamble + header.size() + 1;
    header.append((kNpyAlignment - unpadded % kNpyAlignment) % kNpyAlignment, ' ');
    header += '\n';
    std::string start(kNpyMagic, sizeof kNpyMagic - 1);
    start += static_cast<char>(header.size() & 0xFF);
    start += static_cast<char>(header.size() >> 8);
    start += header;
    return writeAllOf(fd, start.data(), start.size(), data, bytes);
}
}  // namespace

bool writeNpy(int fd, const float* block, int32_t frames) {
    return writeNpyArray(fd, "<f4",
                         std::to_string(frames) + ", " + std::to_string(kFeaturesPerFrame), block,
                         archiveDataBytes(frames));
}

bool writeNpySamples(int fd, const int8_t* samples, std::size_t count) {
    // The trailing comma makes the shape a one-element tuple in Python; int8 has no byte order,
    // hence the bar.
    return writeNpyArray(fd, "|i1", std::to_string(count) + ",", samples, count);
}

bool writeMat(int fd, FeatureMatrix& block, int32_t frames, int32_t rate, const std::string& source,
              std::string& error) {
    int32_t window = 0;
    int32_t shift = 0;
    featureFrameGeometry(rate, window, shift);
    std::vector<uint16_t> text = sourceText(source);
    const std::string path = descriptorPath(fd);
    const auto columns = static_cast<std::size_t>(frames);
    std::vector<double> first;
    try {
        first.resize(columns);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the MAT-file's frame positions";
        return false;
    }
    // Counted as the hosts that read the file count a wave's samples.
    featureFrameStarts(rate, frames, kHostSyntax.indexBase, first.data());
    const double scalars[] = {static_cast<double>(rate), static_cast<double>(window),
                              static_cast<double>(shift)};
    const std::size_t featureBytes = kFeaturesPerFrame * columns * sizeof(float);
    {
        const MatFile mat(Mat_CreateVer(path.c_str(), kMatHeader, MAT_FT_MAT5));
        if (!mat) {
            error = "cannot write the MAT-file";
            return false;
        }
        const bool written = writeVariable(mat.get(), "feature", MAT_C_SINGLE, MAT_T_SINGLE,
                                           kFeaturesPerFrame, columns, block.get()) &&
                             writeScalar(mat.get(), "fs", scalars[0]) &&
                             writeVariable(mat.get(), "first", MAT_C_DOUBLE, MAT_T_DOUBLE, 1,
                                           columns, first.data()) &&
                             writeScalar(mat.get(), "window", scalars[1]) &&
                             writeScalar(mat.get(), "shift", scalars[2]) &&
                             writeVariable(mat.get(), "source", MAT_C_CHAR, MAT_T_UTF16, 1,
                                           text.size(), text.data());
        if (!written) {
            error = "cannot write the MAT-file";
            return false;
        }
    }
    const Expected expected[] = {
        {"feature", MAT_C_SINGLE, kFeaturesPerFrame, columns, block.get(), featureBytes},
        {"fs", MAT_C_DOUBLE, 1, 1, &scalars[0], sizeof(double)},
        {"first", MAT_C_DOUBLE, 1, columns, first.data(), columns * sizeof(double)},
        {"window", MAT_C_DOUBLE, 1, 1, &scalars[1], sizeof(double)},
        {"shift", MAT_C_DOUBLE, 1, 1, &scalars[2], sizeof(double)},
        {"source", MAT_C_CHAR, 1, text.size(), text.data(), text.size() * sizeof(uint16_t)},
    };
    const bool whole = readsBack(path, expected);
    block.reset();
    if (!whole) {
        error = kMatNotWhole;
    }
    return whole;
}

bool writeMatSamples(int fd, const int8_t* samples, std::size_t count, int32_t rate,
                     const std::string& source, std::string& error) {
    std::vector<uint16_t> text = sourceText(source);
    const std::string path = descriptorPath(fd);
    const double fs = static_cast<double>(rate);
    {
        const MatFile mat(Mat_CreateVer(path.c_str(), kMatHeader, MAT_FT_MAT5));
        if (!mat) {
            error = "cannot write the MAT-file";
            return false;
        }
        // The library takes the data as writable; it only reads them.
        int8_t none = 0;
        void* data = count > 0 ? const_cast<int8_t*>(samples) : &none;
        const bool written =
            writeVariable(mat.get(), "wave", MAT_C_INT8, MAT_T_INT8, count, 1, data) &&
            writeScalar(mat.get(), "fs", fs) &&
            writeVariable(mat.get(), "source", MAT_C_CHAR, MAT_T_UTF16, 1, text.size(),
                          text.data());
        if (!written) {
            error = "cannot write the MAT-file";
            return false;
        }
    }
    const Expected expected[] = {
        {"wave", MAT_C_INT8, count, 1, samples, count},
        {"fs", MAT_C_DOUBLE, 1, 1, &fs, sizeof fs},
        {"source", MAT_C_CHAR, 1, text.size(), text.data(), text.size() * sizeof(uint16_t)},
    };
    if (!readsBack(path, expected)) {
        error = kMatNotWhole;
        return false;
    }
    return true;
}

// Adds 16 bytes to the key: the space, the 6-byte marker, the rows, a size byte and the columns.
// For 100 frames the rows are 64 00 00 00 and the columns 27 00 00 00. The matrix's
// archiveDataBytes(frames) bytes must follow directly.
std::string archiveEntryHeader(const std::string& key, int32_t frames) {
    std::string header = key + " ";
    header.append(kArchiveMarker, sizeof kArchiveMarker - 1);
    const int32_t sizes[2] = {frames, kFeaturesPerFrame};
    char rows[sizeof(int32_t)];
    std::memcpy(rows, &sizes[0], sizeof rows);
    header.append(rows, sizeof rows);
    header += kIntegerSize;
    char columns[sizeof(int32_t)];
    std::memcpy(columns, &sizes[1], sizeof columns);
    header.append(columns, sizeof columns);
    return header;
}

bool writeFeatures(int fd, OutputFormat format, FeatureMatrix& block, int32_t frames, int32_t rate,
                   const std::string& source, std::string& error) {
    if (format == OutputFormat::kMat) {
        return writeMat(fd, block, frames, rate, source, error);
    }
    const bool written = format == OutputFormat::kNpy && writeNpy(fd, block.get(), frames);
    if (!written) {
        error = format == OutputFormat::kNpy ? std::strerror(errno)
                                             : "an archive's entries are no file of their own";
    }
    block.reset();
    return written;
}

bool writeNpyDoubles(int fd, int32_t rows, int32_t columns, const double* values) {
    return writeNpyArray(
        fd, "<f8", std::to_string(rows) + ", " + std::to_string(columns), values,
        static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * sizeof(double));
}

bool writeMatDoubles(int fd, const char* name, int32_t rows, int32_t columns, const double* values,
                     std::string& error) {
    // MAT-files hold matrices column after column.
    const auto height = static_cast<std::size_t>(rows);
    const auto width = static_cast<std::size_t>(columns);
    std::vector<double> byColumn(height * width);
    for (std::size_t r = 0; r < height; ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            byColumn[c * height + r] = values[r * width + c];
        }
    }
    const std::string path = descriptorPath(fd);
    {
        const MatFile mat(Mat_CreateVer(path.c_str(), kMatHeader, MAT_FT_MAT5));
        if (!mat || !writeVariable(mat.get(), name, MAT_C_DOUBLE, MAT_T_DOUBLE, height, width,
                                   byColumn.data())) {
            error = "cannot write the MAT-file";
            return false;
        }
    }
    const MatFile mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
    const MatVariable back(mat ? Mat_VarRead(mat.get(), name) : nullptr);
    if (!back || back->data == nullptr ||
        std::memcmp(back->data, byColumn.data(), byColumn.size() * sizeof(double)) != 0) {
        error = kMatNotWhole;
        return false;
    }
    return true;
}

bool readFeatureFile(int fd, OutputFormat format, std::vector<double>& values, int32_t& frames,
                     std::string& error) {
    if (format == OutputFormat::kMat) {
        const MatFile mat(Mat_Open(descriptorPath(fd).c_str(), MAT_ACC_RDONLY));
        const MatVariable feature(mat ? Mat_VarRead(mat.get(), "feature") : nullptr);
        if (!feature || feature->class_type != MAT_C_SINGLE || feature->rank != 2 ||
            feature->dims[0] != kFeaturesPerFrame || feature->data == nullptr) {
            error = "no 39 x T single matrix 'feature' in it";
            return false;
        }
        frames = static_cast<int32_t>(feature->dims[1]);
        // 39 x T column after column: frame after frame.
        const auto* stored = static_cast<const float*>(feature->data);
        values.assign(stored, stored + static_cast<std::size_t>(frames) * kFeaturesPerFrame);
        return true;
    }
    std::string bytes;
    if (!readWhole(fd, bytes)) {
        error = std::strerror(errno);
        return false;
    }
    std::smatch shape;
    const std::size_t length =
        bytes.size() >= kNpyPreamble
            ? static_cast<unsigned char>(bytes[8]) |
                  static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8
            : 0;
    const std::string header =
        bytes.size() >= kNpyPreamble + length ? bytes.substr(kNpyPreamble, length) : std::string();
    if (bytes.compare(0, sizeof kNpyMagic - 1, kNpyMagic, sizeof kNpyMagic - 1) != 0 ||
        !std::regex_match(header, shape, kNpyHeader)) {
        error = "not a T x 39 float32 array of NumPy's format 1.0";
        return false;
    }
    frames = static_cast<int32_t>(std::stol(shape[1]));
    const std::size_t count = static_cast<std::size_t>(frames) * kFeaturesPerFrame;
    if (bytes.size() < kNpyPreamble + length + count * sizeof(float)) {
        error = "the array is cut short";
        return false;
    }
    std::vector<float> stored(count);
    std::memcpy(stored.data(), bytes.data() + kNpyPreamble + length, count * sizeof(float));
    values.assign(stored.begin(), stored.end());
    return true;
}
