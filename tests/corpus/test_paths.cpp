// Paths as bytes: lexical absolute paths, common folders, extensions and archive keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths.h"

namespace {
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
    for (const auto& [path, output] : cases) {
        EXPECT_EQ(withExtension(path, "npy"), output) << path;
    }
    EXPECT_TRUE(hasAudioExtension("x/Y.WaV"));
    EXPECT_TRUE(hasAudioExtension("y.FLAC"));
    EXPECT_TRUE(hasAudioExtension("y.opus"));
    EXPECT_FALSE(hasAudioExtension("y.wav.txt"));
    EXPECT_FALSE(hasAudioExtension("wav"));
    EXPECT_FALSE(hasAudioExtension(".wav"));
}

TEST(Paths, ArchiveKeysDropTheExtensionAndReplaceWhitespace) {
    EXPECT_EQ(archiveKey("spk 1/utt\t2.wav"), "spk_1/utt_2");
    EXPECT_EQ(archiveKey("a\nb\rc\vd\fe.flac"), "a_b_c_d_e");
    EXPECT_EQ(archiveKey("noext"), "noext");
    EXPECT_EQ(archiveKey("a.b/c:d\\e.wav"), "a.b/c:d\\e");
}
}  // namespace
