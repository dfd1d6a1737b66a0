// The fields of the engine's tab-separated lines (the report, the records, the host's features):
// any bytes, written reversibly as text that holds no tab or line break.
#pragma once

#include <string>
#include <vector>

// A field of a report or record line, reversibly: a backslash as \\, tab, line feed and carriage
// return as \t, \n and \r, every other control byte and every byte that is not part of valid
// UTF-8 as \xHH. Valid UTF-8 text passes unchanged.
std::string escapeField(const std::string& bytes);

// Whether the bytes are valid UTF-8 throughout.
bool isValidUtf8(const std::string& bytes);

// The bytes of an escaped field; false when it is not one.
bool unescapeField(const std::string& text, std::string& bytes);

// The fields of a line, separated by tabs (an escaped field holds none).
std::vector<std::string> splitTabs(const std::string& line);
