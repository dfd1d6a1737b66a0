/*
 * Turns arbitrary bytes into text that fits one field of a tab-separated line, and back.
 * escapeField walks the bytes and asks utf8Length which of them may pass as they are;
 * unescapeField undoes the result. A reader must call splitTabs before unescapeField, because
 * unescaping can bring tabs back into a field. The functions share no state.
 */
#include "fields.h"

#include <cstdint>

#include "mfcc39_corpus.h"

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // The smallest code point that needs this length. The bytes C0 80 decode to 0, which is below
    // 0x80, so they are refused as overlong.
    uint32_t lowest = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // starts as 0x2, becomes 0x82 and ends as 0x20AC.
    uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not valid UTF-8.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

// Lower case only, matching kHexDigits, so an escape with upper-case digits is refused.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}
}  // namespace

std::string escapeField(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        const auto byte = static_cast<unsigned char>(c);
        // The backslash must be escaped too, or a literal backslash followed by t would read back
        // as a tab.
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            text += {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
        } else {
            const std::size_t length = utf8Length(bytes, i);
            if (length == 0) {
                // Just this one byte is escaped and the scan resumes at the next, so a broken
                // sequence does not swallow good text: C3 41 becomes \xc3A.
                text += {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
            } else {
                text.append(bytes, i, length);
                i += length;
                continue;
            }
        }
        ++i;
    }
    return text;
}

// Valid UTF-8 comes back untouched, tabs, line breaks and backslashes included, so the result may
// span lines and cannot be unescaped reliably. lineText escapes in either case.
std::string utf8Text(const std::string& bytes) {
    return isValidUtf8(bytes) ? bytes : escapeField(bytes);
}

std::string lineText(const std::string& bytes) {
    return escapeField(bytes);
}

bool isValidUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8Length(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// On false, bytes holds what was decoded before the bad escape.
bool unescapeField(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i >= text.size()) {
            return false;
        }
        switch (text[i]) {
            case '\\':
                bytes += '\\';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 'x': {
                const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    return false;
                }
                bytes += static_cast<char>(high * 16 + low);
                // i stands on the x; this skips the two digits, and the loop's own step moves past
                // the second.
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    // There is one field more than there are tabs: an empty line gives one empty field, and a,
    // tab, tab, b gives three with the middle one empty.
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
        if (tab == std::string::npos) {
            return fields;
        }
        from = tab + 1;
    }
}
