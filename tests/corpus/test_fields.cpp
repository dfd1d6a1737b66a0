// The reversible escape of report and record fields: every byte string reads back as itself, and
// valid UTF-8 passes unchanged.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fields.h"

namespace {
TEST(Fields, EscapedFieldsReadBackAsTheirBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain/ünï.wav", "plain/ünï.wav"},
        {"tab\there", "tab\\there"},
        {"line\nfeed\rreturn", "line\\nfeed\\rreturn"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xe9"
         ".wav",
         "caf\\xe9.wav"},                              // Latin-1
        {"\xff\xfe", "\\xff\\xfe"},                    // never UTF-8
        {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past the last code point
        {"cut \xe2\x82", "cut \\xe2\\x82"},            // a sequence cut short
        {std::string("nul\0bell\x07"
                     "del\x7f",
                     13),
         "nul\\x00bell\\x07del\\x7f"},
        {"\\x41", "\\\\x41"},  // text that looks like an escape
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(escapeField(bytes), text);
        std::string back;
        ASSERT_TRUE(unescapeField(escapeField(bytes), back)) << text;
        EXPECT_EQ(back, bytes) << text;
    }
    EXPECT_TRUE(isValidUtf8("ünï\t\x7f"));
    for (const char* bytes :
         {"caf\xe9", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        EXPECT_FALSE(isValidUtf8(bytes)) << escapeField(bytes);
    }
    // Every byte value, in every position.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        all += 'a';
    }
    std::string back;
    ASSERT_TRUE(unescapeField(escapeField(all), back));
    EXPECT_EQ(back, all);
    EXPECT_EQ(escapeField(all).find_first_of("\t\n\r"), std::string::npos);
}

TEST(Fields, TextThatIsNoEscapedFieldIsRefused) {
    for (const char* text : {"end\\", "\\q", "\\x4", "\\xg0", "\\xA0"}) {
        std::string bytes;
        EXPECT_FALSE(unescapeField(text, bytes)) << text;
    }
}
}  // namespace
