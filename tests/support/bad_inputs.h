// The table of bad inputs (bad_inputs.txt) read into descriptions of arrays, which the gateway's
// unit tests build in the stand-in host. The file says what every field means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "mex.h"

namespace bad_inputs {

// The good wave's length and the value a "with" case replaces (from 0).
constexpr std::size_t kGoodWaveLength = 1600;
constexpr std::size_t kReplacedIndex = 700;
constexpr double kGoodRate = 16000;

// Value k (from 0) of the good wave, in 0 ... 63 so that it fits every class.
inline double goodWaveValue(std::size_t k) {
    return static_cast<double>(k * 37 % 64);
}

enum class Kind {
    kGood,    // the good wave, or the good rate
    kScalar,  // a 1 x 1 double: `number`
    kArray,   // a rows x columns array of `cls`, its values zero
    kWith,    // the good wave in `cls`, value kReplacedIndex being `text`
    kValues,  // a 1 x n double row: `values`
    kUnread,  // an int8 rows x columns array with no storage
};

struct Argument {
    Kind kind = Kind::kGood;
    mxClassID cls = mxDOUBLE_CLASS;
    std::size_t rows = 0;
    std::size_t columns = 0;
    double number = 0;
    std::string text;  // the number as written, for 64-bit integers
    std::vector<double> values;
    bool complex = false;
    bool sparse = false;
};

struct Case {
    std::string name;
    Argument wave;
    Argument fs;
    std::string id;
};

// The number as written; its 64-bit integer value when `T` is an integer type.
template <typename T>
T parsed(const std::string& text) {
    if (std::numeric_limits<T>::is_integer) {
        if (!text.empty() && text[0] == '-') {
            return static_cast<T>(std::strtoll(text.c_str(), nullptr, 10));
        }
        return static_cast<T>(std::strtoull(text.c_str(), nullptr, 10));
    }
    return static_cast<T>(std::strtod(text.c_str(), nullptr));
}

inline bool classNamed(const std::string& name, mxClassID& cls) {
    const struct {
        const char* name;
        mxClassID cls;
    } classes[] = {
        {"double", mxDOUBLE_CLASS}, {"single", mxSINGLE_CLASS}, {"int8", mxINT8_CLASS},
        {"uint8", mxUINT8_CLASS},   {"int16", mxINT16_CLASS},   {"uint16", mxUINT16_CLASS},
        {"int32", mxINT32_CLASS},   {"uint32", mxUINT32_CLASS}, {"int64", mxINT64_CLASS},
        {"uint64", mxUINT64_CLASS}, {"char", mxCHAR_CLASS},     {"logical", mxLOGICAL_CLASS},
        {"cell", mxCELL_CLASS},     {"struct", mxSTRUCT_CLASS}, {"function", mxFUNCTION_CLASS},
    };
    for (const auto& c : classes) {
        if (name == c.name) {
            cls = c.cls;
            return true;
        }
    }
    return false;
}

inline std::size_t count(const std::string& word) {
    if (word == "halfsize") {
        return std::numeric_limits<std::size_t>::max() / 2 + 1;
    }
    return static_cast<std::size_t>(std::strtoull(word.c_str(), nullptr, 10));
}

// Reads one field; false when it does not follow the file's rules.
inline bool parseArgument(const std::string& field, Argument& argument) {
    std::istringstream in(field);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    std::size_t first = 0;
    for (; first < words.size(); ++first) {
        if (words[first] == "complex") {
            argument.complex = true;
        } else if (words[first] == "sparse") {
            argument.sparse = true;
        } else {
            break;
        }
    }
    if (first == words.size()) {
        return false;
    }
    const std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(first),
                                        words.end());
    if (rest.size() == 1 && rest[0] == "good") {
        argument.kind = Kind::kGood;
        return true;
    }
    if (rest.size() == 1) {
        argument.kind = Kind::kScalar;
        argument.text = rest[0];
        argument.number = parsed<double>(rest[0]);
        return true;
    }
    if (rest[0] == "values") {
        argument.kind = Kind::kValues;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            argument.values.push_back(parsed<double>(rest[i]));
        }
        return true;
    }
    if (rest.size() == 3 && rest[0] == "unread") {
        argument.kind = Kind::kUnread;
        argument.cls = mxINT8_CLASS;
        argument.rows = count(rest[1]);
        argument.columns = count(rest[2]);
        return true;
    }
    if (rest.size() == 3 && rest[1] == "with" && classNamed(rest[0], argument.cls)) {
        argument.kind = Kind::kWith;
        argument.text = rest[2];
        argument.number = parsed<double>(rest[2]);
        return true;
    }
    if (rest.size() == 3 && classNamed(rest[0], argument.cls)) {
        argument.kind = Kind::kArray;
        argument.rows = count(rest[1]);
        argument.columns = count(rest[2]);
        return true;
    }
    return false;
}

inline std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return "";
    }
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Every case of the file at `path`; on a line it cannot read, or a file it cannot open, it writes
// why to standard error and returns no cases, which every runner takes as a failure.
inline std::vector<Case> read(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot open the bad-input table %s\n", path.c_str());
        return {};
    }
    std::string contents;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        contents.append(buffer, got);
    }
    std::fclose(file);

    std::vector<Case> cases;
    std::istringstream lines(contents);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        line = trimmed(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '|');) {
            fields.push_back(trimmed(field));
        }
        Case c;
        if (fields.size() != 4 || !parseArgument(fields[1], c.wave) ||
            !parseArgument(fields[2], c.fs)) {
            std::fprintf(stderr, "%s:%d: not a case: %s\n", path.c_str(), number, line.c_str());
            return {};
        }
        c.name = fields[0];
        c.id = fields[3];
        cases.push_back(c);
    }
    return cases;
}

}  // namespace bad_inputs
