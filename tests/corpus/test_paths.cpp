// Paths as bytes: lexical absolute paths, common folders, extensions, archive keys, and the
// reversible escape of report and record fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths.h"

namespace {
// Checks the path functions as pure string work: tables of inputs and expected results, with no
// file touched. The functions build on each other in the engine's use: a path is made absolute,
// cut down relative to a common folder, then turned into an output name or an archive key. The
// escape is tested in both directions, since a field is only useful if its exact bytes come back.
struct PathCase {
    const char* path;
    const char* base;
    const char* absolute;
};

TEST(Paths, AbsolutePathsAreLexicalAndNeverClimbAboveTheRoot) {
    const PathCase cases[] = {
        {"a/b.wav", "/data", "/data/a/b.wav"},
        {"./a//b.wav", "/data", "/data/a/b.wav"},
        {"a/../b.wav", "/data", "/data/b.wav"},
        {"a/../../x", "/data", "/x"},
        {"a/../../../../x", "/data", "/x"},
        {"/../x", "/data", "/x"},
        {"/abs/./c.wav", "/data", "/abs/c.wav"},
        {"..", "/", "/"},
        {"back\\slash:colon.wav", "/d", "/d/back\\slash:colon.wav"},
        {"with space /x.wav", "/d", "/d/with space /x.wav"},
    };
    // A ".." drops the part before it and does nothing at the root. For "a/../../../../x" against
    // "/data", the first drops a, the second drops data, the other two change nothing, and x lands
    // at "/x".
    for (const PathCase& c : cases) {
        EXPECT_EQ(absolutePath(c.path, c.base), c.absolute) << c.path << " against " << c.base;
    }
}

TEST(Paths, CommonFolderAndRelativePaths) {
    EXPECT_EQ(commonFolder({"/a/b/c.wav", "/a/b/d/e.wav"}), "/a/b");
    EXPECT_EQ(commonFolder({"/a/b/c.wav"}), "/a/b");
    EXPECT_EQ(commonFolder({"/a/bc/x.wav", "/a/b/y.wav"}), "/a");  // parts, not bytes
    EXPECT_EQ(commonFolder({"/x.wav", "/a/y.wav"}), "/");
    EXPECT_EQ(relativeTo("/a/b", "/a/b/d/e.wav"), "d/e.wav");
    // The root already ends in its slash, so one byte is cut here, where "/a/b" needs its length
    // and the slash after it cut.
    EXPECT_EQ(relativeTo("/", "/x.wav"), "x.wav");
}

TEST(Paths, ExtensionsAreReplacedOrAppended) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b.wav", "a/b.npy"},
        {"a/b.tar.flac", "a/b.tar.npy"},
        {"a/noext", "a/noext.npy"},
        {"a.d/noext", "a.d/noext.npy"},  // a dot in a folder's name is no extension
        {"a/.hidden", "a/.hidden.npy"},  // nor a name's leading dot
        {"b.WAV", "b.npy"},
    };
    // Only the last dot of the last part counts, so "b.tar.flac" keeps its ".tar".
    for (const auto& [path, output] : cases) {
        EXPECT_EQ(withExtension(path, "npy"), output) << path;
    }
    EXPECT_TRUE(hasAudioExtension("x/Y.WaV"));
    EXPECT_TRUE(hasAudioExtension("y.FLAC"));
    EXPECT_TRUE(hasAudioExtension("y.opus"));
    EXPECT_FALSE(hasAudioExtension("y.wav.txt"));
    EXPECT_FALSE(hasAudioExtension("wav"));
    // A name that is only a leading dot and letters has no extension, the same rule that turns
    // ".hidden" into ".hidden.npy" above.
    EXPECT_FALSE(hasAudioExtension(".wav"));
}

TEST(Paths, ArchiveKeysDropTheExtensionAndReplaceWhitespace) {
    // Each whitespace byte becomes one underscore, so different paths can give the same key: "a
    // b.wav" and "a_b.wav" both give "a_b".
    EXPECT_EQ(archiveKey("spk 1/utt\t2.wav"), "spk_1/utt_2");
    EXPECT_EQ(archiveKey("a\nb\rc\vd\fe.flac"), "a_b_c_d_e");
    EXPECT_EQ(archiveKey("noext"), "noext");
    EXPECT_EQ(archiveKey("a.b/c:d\\e.wav"), "a.b/c:d\\e");
}

TEST(Paths, EscapedFieldsReadBackAsTheirBytes) {
    // The case with a NUL needs its length of 13, or the string would end at "nul". Its literal is
    // split because \x takes every hex digit that follows, and would swallow the "de" of "del".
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
    // A tab and a DEL are valid UTF-8 although escapeField escapes them, so validity alone does
    // not decide what is escaped.
    EXPECT_TRUE(isValidUtf8("ünï\t\x7f"));
    for (const char* bytes :
         {"caf\xe9", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        EXPECT_FALSE(isValidUtf8(bytes)) << escapeField(bytes);
    }
    // Every byte value, in every position.
    std::string all;
    // The 'a' after each byte leaves every lead byte without its continuation. It is also a hex
    // digit, so an escape must end after exactly two: "\xffa" reads back as the byte ff and an
    // 'a'.
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        all += 'a';
    }
    std::string back;
    ASSERT_TRUE(unescapeField(escapeField(all), back));
    EXPECT_EQ(back, all);
    // Without these three bytes a field can stand in a tab-separated line without breaking it.
    EXPECT_EQ(escapeField(all).find_first_of("\t\n\r"), std::string::npos);
}

TEST(Paths, TextThatIsNoEscapedFieldIsRefused) {
    // Only the spelling that escapeField writes is accepted: a cut escape, an unknown letter and
    // hex digits in capitals are all refused.
    for (const char* text : {"end\\", "\\q", "\\x4", "\\xg0", "\\xA0"}) {
        std::string bytes;
        EXPECT_FALSE(unescapeField(text, bytes)) << text;
    }
}
}  // namespace
