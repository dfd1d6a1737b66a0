// Paths as bytes: absolute paths as the kernel finds them, common folders, extensions and archive
// keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "paths.h"
#include "scratch_folder.h"

namespace {
// For the symlink test. The path is passed as it stands, while base and absolute are put below the
// resolved scratch folder, whose name is known only when the test runs.
struct PathCase {
    const char* path;
    const char* base;
    const char* absolute;
};

TEST(Paths, AbsolutePathsDropDotsAndNeverClimbAboveTheRoot) {
    const ScratchFolder scratch;
    writeFile(scratch / "data/a/keep", "");
    // The scratch folder may itself lie behind a symlink. ".." is followed to real folders, so the
    // expected paths have to be built on resolved names or they would differ from the result.
    const std::string data = resolvedPath(scratch / "data");
    const std::string top = resolvedPath(scratch.path());
    ASSERT_FALSE(data.empty());
    // Two steps up from "data/a" lead to the folder above data, hence top + "/x". With more steps
    // than there are folders the climb stops at "/". A backslash, a colon and a space are ordinary
    // bytes of a name.
    const struct {
        std::string path;
        std::string base;
        std::string absolute;
    } cases[] = {
        {"a/b.wav", "/data", "/data/a/b.wav"},
        {"./a//b.wav", "/data", "/data/a/b.wav"},
        {"a/../b.wav", data, data + "/b.wav"},
        {"a/../../x", data, top + "/x"},
        {"a/../../../../../../../../../../x", data, "/x"},
        {"none/../b.wav", data, data + "/b.wav"},  // up by the text
        {"/../x", "/data", "/x"},
        {"/abs/./c.wav", "/data", "/abs/c.wav"},
        {"..", "/", "/"},
        {"back\\slash:colon.wav", "/d", "/d/back\\slash:colon.wav"},
        {"with space /x.wav", "/d", "/d/with space /x.wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(absolutePath(c.path, c.base), c.absolute) << c.path << " against " << c.base;
    }
}

// "link/.." is the folder above where the link leads, as the kernel opens it, not the folder that
// holds the link.
TEST(Paths, DotDotGoesUpFromWhereASymlinkLeads) {
    const ScratchFolder scratch;
    writeFile(scratch / "corpus/elsewhere/inner/keep", "");
    writeFile(scratch / "corpus/spk1/x.wav", "");
    // A relative target counts from the folder that holds the link, so it leads to
    // corpus/elsewhere/inner and "link/.." is corpus/elsewhere. No x.wav exists there and none is
    // needed. The one in spk1 is what dropping "link/.." by the text would find.
    ASSERT_EQ(symlink("../elsewhere/inner", (scratch / "corpus/spk1/link").c_str()), 0);
    const std::string real = resolvedPath(scratch.path());
    ASSERT_FALSE(real.empty());
    const PathCase cases[] = {
        {"spk1/link/../x.wav", "corpus", "corpus/elsewhere/x.wav"},
        // A missing folder before "..": up by the text.
        {"spk1/link/none/../x.wav", "corpus", "corpus/spk1/link/x.wav"},
        {"spk1/link/x.wav", "corpus", "corpus/spk1/link/x.wav"},  // no "..": the link stays
        {"spk1/../spk1/x.wav", "corpus", "corpus/spk1/x.wav"},
    };
    for (const PathCase& c : cases) {
        // The base is already resolved, so any difference from the expected path comes from the
        // path under test.
        const std::string base = real + "/" + c.base;
        EXPECT_EQ(absolutePath(c.path, base), real + "/" + c.absolute) << c.path;
    }
}

TEST(Paths, NamesAreFoldedAsFileSystemsThatFoldNamesHoldThem) {
    // The bytes c3 a9 are one composed letter, and e with cc 81 is the same letter with its accent
    // apart. The byte ff never occurs in UTF-8, so a name holding it is folded by ASCII letters
    // alone and c3 84 stays apart from c3 a4.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"a.npy", "A.NPY", true},
        {"Spk1/Utt.npy", "spk1/utt.npy", true},
        {"\xc3\xa9.npy", "e\xcc\x81.npy", true},         // composed and decomposed
        {"\xc3\x89.npy", "e\xcc\x81.npy", true},         // and in another case
        {"\xc3\x84rger.npy", "\xc3\xa4rger.npy", true},  // beyond ASCII
        {"a.npy", "b.npy", false},
        {"\xc3\xa9.npy", "e.npy", false},
        {"\xff A.npy", "\xff a.npy", true},  // not UTF-8: its ASCII letters alone
        {"\xff\xc3\x84.npy", "\xff\xc3\xa4.npy", false},
    };
    for (const auto& c : cases) {
        // Only whether two folded names are equal is checked; the folded form itself is left free.
        EXPECT_EQ(foldedName(c.a) == foldedName(c.b), c.same) << c.a << " and " << c.b;
    }
}

TEST(Paths, RelativePathsBelowTheRootAndAbsoluteOnesWithoutTheirSlashOutside) {
    // "/a/bc/x.wav" begins with the bytes of "/a/b" but lies in another folder, so a plain prefix
    // test would be wrong. The root is not below itself either.
    const struct {
        const char* root;
        const char* path;
        bool below;
        const char* relative;
    } cases[] = {
        {"/a/b", "/a/b/d/e.wav", true, "d/e.wav"},
        {"/", "/x.wav", true, "x.wav"},
        {"/a/b", "/a/bc/x.wav", false, "a/bc/x.wav"},  // parts, not bytes
        {"/a/b", "/a/b", false, "a/b"},
        {"/a/b", "/x.wav", false, "x.wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBelow(c.root, c.path), c.below) << c.path;
        EXPECT_EQ(relativeTo(c.root, c.path), c.relative) << c.path;
    }
}

TEST(Paths, ExtensionsAreReplacedOrAppended) {
    // Only the last extension goes: "b.tar.flac" becomes "b.tar.npy".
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
    // Case does not matter and the last extension decides. A bare "wav" has no dot, and in ".wav"
    // the dot leads the name, so neither has an extension.
    EXPECT_TRUE(hasAudioExtension("x/Y.WaV"));
    EXPECT_TRUE(hasAudioExtension("y.FLAC"));
    EXPECT_TRUE(hasAudioExtension("y.opus"));
    EXPECT_FALSE(hasAudioExtension("y.wav.txt"));
    EXPECT_FALSE(hasAudioExtension("wav"));
    EXPECT_FALSE(hasAudioExtension(".wav"));
}

TEST(Paths, KeysDropTheExtensionUnlessKeptAndRecipesTakeOnlyPrintableUtf8) {
    // A hex escape takes in all the hex digits after it, so "a\x01b" is an a and the single byte
    // 1b, which is a control byte as well. Tab and vertical tab are control bytes too but are
    // reported as whitespace. A lone e9 opens a longer UTF-8 sequence that never follows.
    const struct {
        const char* relative;
        const char* key;
        const char* kept;  // with keepExtension
        const char* fault;
    } cases[] = {
        {"spk1/utt2.wav", "spk1/utt2", "spk1/utt2.wav", ""},
        {"noext", "noext", "noext", ""},
        {"a.b/c:d\\e.wav", "a.b/c:d\\e", "a.b/c:d\\e.wav", ""},
        {"caf\xc3\xa9.wav", "caf\xc3\xa9", "caf\xc3\xa9.wav", ""},
        {"spk 1/utt.wav", "spk 1/utt", "spk 1/utt.wav", "holds whitespace"},
        {"a\tb.flac", "a\tb", "a\tb.flac", "holds whitespace"},
        {"a\vb.flac", "a\vb", "a\vb.flac", "holds whitespace"},
        {"a\x01b.wav", "a\x01b", "a\x01b.wav", "holds a control byte"},
        {"a\x7f.wav", "a\x7f", "a\x7f.wav", "holds a control byte"},
        {"caf\xe9.wav", "caf\xe9", "caf\xe9.wav", "is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileKey(c.relative, false), c.key) << c.relative;
        EXPECT_EQ(fileKey(c.relative, true), c.kept) << c.relative;
        // The fault is sought in the key without its extension. fileKey itself refuses nothing: it
        // returns even a key that a recipe cannot take.
        EXPECT_EQ(keyFault(c.key), c.fault) << c.relative;
    }
    // Checked on its own because no path in the table gives an empty key.
    EXPECT_EQ(keyFault(""), "is empty");
}
}  // namespace
