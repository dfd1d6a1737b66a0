// Readers of the engine's file formats, written here from the formats' descriptions rather than
// with the code under test: NumPy's format 1.0, the MAT-file's version 5 (uncompressed), and the
// archive of binary float matrices with its index of "key path:offset" lines. Each throws
// std::runtime_error on bytes that are not what the format describes.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace formats {
inline uint32_t le32(const std::string& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) {
        throw std::runtime_error("cut short at " + std::to_string(at));
    }
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

template <typename T>
std::vector<T> valuesOf(const std::string& bytes, std::size_t at, std::size_t count) {
    if (at + count * sizeof(T) > bytes.size()) {
        throw std::runtime_error("values cut short");
    }
    std::vector<T> values(count);
    std::memcpy(values.data(), bytes.data() + at, count * sizeof(T));  // the host is little-endian
    return values;
}

// An array of NumPy's format 1.0.
struct Npy {
    std::string header;  // the dictionary's text, padding and line feed included
    std::string descr;
    bool fortranOrder = true;
    std::vector<std::size_t> shape;
    std::size_t dataStart = 0;
    std::string data;
};

// The value of a key of a header dictionary written as numpy writes it: "'key': value, ".
inline std::string npyField(const std::string& header, const std::string& key) {
    const std::string quoted = "'" + key + "': ";
    const std::size_t at = header.find(quoted);
    if (at == std::string::npos) {
        throw std::runtime_error("no " + key + " in " + header);
    }
    const std::size_t start = at + quoted.size();
    const std::size_t end =
        header[start] == '(' ? header.find(')', start) + 1 : header.find(',', start);
    return header.substr(start, end - start);
}

inline Npy readNpy(const std::string& bytes) {
    if (bytes.compare(0, 8, std::string("\x93NUMPY\x01\x00", 8)) != 0) {
        throw std::runtime_error("not NumPy's format 1.0");
    }
    Npy npy;
    const std::size_t length =
        static_cast<unsigned char>(bytes[8]) |
        (static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8);
    npy.header = bytes.substr(10, length);
    npy.dataStart = 10 + length;
    if (npy.header.size() != length || npy.header.back() != '\n') {
        throw std::runtime_error("a header without its line feed");
    }
    const std::string descr = npyField(npy.header, "descr");
    npy.descr = descr.substr(1, descr.size() - 2);
    npy.fortranOrder = npyField(npy.header, "fortran_order") == "True";
    const std::string shape = npyField(npy.header, "shape");
    for (std::size_t at = 1; at < shape.size();) {
        const std::size_t end = shape.find_first_of(",)", at);
        const std::string number = shape.substr(at, end - at);
        if (number.find_first_not_of(' ') != std::string::npos) {
            npy.shape.push_back(std::stoul(number));
        }
        at = end + 1;
    }
    npy.data = bytes.substr(npy.dataStart);
    return npy;
}

// A variable of a MAT-file: its class, its dimensions and its real part's type and bytes.
struct MatVariable {
    uint8_t arrayClass = 0;  // 4 char, 6 double, 7 single
    std::vector<int32_t> dims;
    uint32_t dataType = 0;  // 7 single, 9 double, 17 UTF-16
    std::string data;
};

constexpr uint32_t kMiInt8 = 1;
constexpr uint32_t kMiInt32 = 5;
constexpr uint32_t kMiUint32 = 6;
constexpr uint32_t kMiMatrix = 14;

// One data element at `at`: its type and bytes; `at` moves past it and its padding to 8 bytes.
inline uint32_t matElement(const std::string& bytes, std::size_t& at, std::string& data) {
    const uint32_t first = le32(bytes, at);
    if ((first >> 16) != 0) {  // the small format: type and size in one word, data in the next
        const uint32_t size = first >> 16;
        data = bytes.substr(at + 4, size);
        at += 8;
        return first & 0xFFFF;
    }
    const uint32_t size = le32(bytes, at + 4);
    if (at + 8 + size > bytes.size()) {
        throw std::runtime_error("an element cut short");
    }
    data = bytes.substr(at + 8, size);
    at += 8 + (size + 7) / 8 * 8;
    return first;
}

inline std::map<std::string, MatVariable> readMat(const std::string& bytes, std::string& text) {
    constexpr std::size_t kHeaderBytes = 128;
    if (bytes.size() < kHeaderBytes || bytes.compare(126, 2, "IM") != 0 || bytes[124] != '\x00' ||
        bytes[125] != '\x01') {
        throw std::runtime_error("not a little-endian MAT-file of version 5");
    }
    text = bytes.substr(0, 116);
    std::map<std::string, MatVariable> variables;
    for (std::size_t at = kHeaderBytes; at < bytes.size();) {
        std::string matrix;
        if (matElement(bytes, at, matrix) != kMiMatrix) {
            throw std::runtime_error("a top-level element that is no matrix");
        }
        std::size_t inner = 0;
        std::string flags;
        std::string dims;
        std::string name;
        MatVariable variable;
        if (matElement(matrix, inner, flags) != kMiUint32 ||
            matElement(matrix, inner, dims) != kMiInt32 ||
            matElement(matrix, inner, name) != kMiInt8) {
            throw std::runtime_error("a matrix without its flags, dimensions and name");
        }
        variable.arrayClass = static_cast<uint8_t>(flags[0]);
        variable.dims = valuesOf<int32_t>(dims, 0, dims.size() / 4);
        variable.dataType = matElement(matrix, inner, variable.data);
        variables[name] = variable;
    }
    return variables;
}

// One matrix of an archive: its key, where its binary marker lies, its rows, columns and values.
struct ArkMatrix {
    std::string key;
    std::size_t marker = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<float> values;
};

// Every matrix of an archive, in order: "key ", then "\0B", "FM ", the size byte 4 and the rows,
// the size byte 4 and the columns (little-endian int32), then rows x columns float32.
inline std::vector<ArkMatrix> readArk(const std::string& bytes) {
    std::vector<ArkMatrix> matrices;
    for (std::size_t at = 0; at < bytes.size();) {
        ArkMatrix matrix;
        const std::size_t space = bytes.find(' ', at);
        if (space == std::string::npos) {
            throw std::runtime_error("a key without its space");
        }
        matrix.key = bytes.substr(at, space - at);
        matrix.marker = space + 1;
        if (bytes.compare(matrix.marker, 6, std::string("\0BFM \4", 6)) != 0 ||
            bytes[matrix.marker + 10] != '\4') {
            throw std::runtime_error("no binary float matrix at " + std::to_string(matrix.marker));
        }
        matrix.rows = static_cast<int32_t>(le32(bytes, matrix.marker + 6));
        matrix.columns = static_cast<int32_t>(le32(bytes, matrix.marker + 11));
        const auto count =
            static_cast<std::size_t>(matrix.rows) * static_cast<std::size_t>(matrix.columns);
        matrix.values = valuesOf<float>(bytes, matrix.marker + 15, count);
        at = matrix.marker + 15 + count * sizeof(float);
        matrices.push_back(matrix);
    }
    return matrices;
}

// One line of an index: "key path:offset".
struct ScpLine {
    std::string key;
    std::string path;
    std::size_t offset = 0;
};

inline std::vector<ScpLine> readScp(const std::string& text) {
    std::vector<ScpLine> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            throw std::runtime_error("a line without its line feed");
        }
        const std::string line = text.substr(at, end - at);
        const std::size_t space = line.find(' ');
        const std::size_t colon = line.rfind(':');
        lines.push_back({line.substr(0, space), line.substr(space + 1, colon - space - 1),
                         std::stoul(line.substr(colon + 1))});
        at = end + 1;
    }
    return lines;
}
}  // namespace formats
