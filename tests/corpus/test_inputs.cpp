// INPUT as a run takes it: a folder walked over symlinks that loop, a list file's lines as paths
// of bytes, one audio file, and every kind of INPUT that is none of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fields.h"
#include "inputs.h"
#include "scratch_folder.h"

namespace {
TEST(ListFile, LinesBecomePathsAsBytes) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"a.wav\nb.wav\n", {"a.wav", "b.wav"}},
        {"a.wav\r\nb.wav\r\n", {"a.wav", "b.wav"}},
        {"a.wav\r\nb.wav", {"a.wav", "b.wav"}},  // no line feed at the end
        {bom + "a.wav\n", {"a.wav"}},
        {bom + "#x.wav\n", {}},
        {"\n\r\n  \n\t\r\n# comment\n  # indented comment\na.wav\n", {"a.wav"}},
        {"  with space.wav \t\r\n", {"with space.wav"}},
        {"dir with space/x y.wav\n", {"dir with space/x y.wav"}},
        {"c:\\not\\a\\drive.wav\n", {"c:\\not\\a\\drive.wav"}},
        {"a#b.wav\n", {"a#b.wav"}},  // '#' only starts a comment at the line's start
        {"caf\xe9.wav\n", {"caf\xe9.wav"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(listedPaths(c.text), c.paths) << escapeField(c.text);
    }
    EXPECT_TRUE(looksLikeList("a.wav\n"));
    EXPECT_FALSE(looksLikeList(std::string("RIFF\0\0\0\0WAVE", 12)));
}

TEST(ListFile, NulSeparatedPathsAreTakenAsTheyAre) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"a.wav\0b.wav\0"s, {"a.wav", "b.wav"}},
        {" a.wav \0#b.wav\0"s, {" a.wav ", "#b.wav"}},
        {"line\nbreak.wav\0c\r\n.wav"s, {"line\nbreak.wav", "c\r\n.wav"}},  // the last unended
        {"\0\0a.wav\0\0"s, {"a.wav"}},
        {"\xEF\xBB\xBF"
         "a.wav\0"s,
         {"\xEF\xBB\xBF"
          "a.wav"}},  // a byte-order mark is a name's bytes
        {""s, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nullSeparatedPaths(c.text), c.paths) << escapeField(c.text);
    }
}

// UTF-16 of each byte order, from the code units the case gives: the high byte first or last.
std::string utf16(const std::vector<unsigned>& units, bool little) {
    std::string bytes;
    for (const unsigned unit : units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += little ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

TEST(ListFile, Utf16WithItsByteOrderMarkIsDecodedAndBrokenUtf16Refused) {
    const struct {
        std::vector<unsigned> units;
        std::string text;  // empty: refused
    } cases[] = {
        {{0xFEFF, 'a', '.', 'w', '\r', '\n'}, "a.w\r\n"},
        {{0xFEFF, 0xE9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
        {{0xFEFF, 0xD834, 0xDD1E}, "\xF0\x9D\x84\x9E"},  // a surrogate pair: U+1D11E
        {{0xFEFF, 0xD834, 'a'}, ""},                     // a high surrogate alone
        {{0xFEFF, 0xDD1E, 'a'}, ""},                     // a low surrogate first
        {{0xFEFF, 'a', 0}, ""},                          // NUL names no path
    };
    for (const auto& c : cases) {
        for (const bool little : {true, false}) {
            std::string text = utf16(c.units, little), error;
            bool decoded = false;
            EXPECT_EQ(listText(text, decoded, error), !c.text.empty()) << escapeField(text);
            EXPECT_TRUE(decoded);
            if (!c.text.empty()) {
                EXPECT_EQ(text, c.text);
            } else {
                EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
            }
        }
    }
    // An odd byte at the end is half a character; text without the mark is left as it is.
    std::string odd = utf16({0xFEFF, 'a'}, true) + "b", error;
    bool decoded = false;
    EXPECT_FALSE(listText(odd, decoded, error));
    std::string plain =
        "\xFF"
        "a.wav\n";
    EXPECT_TRUE(listText(plain, decoded, error));
    EXPECT_FALSE(decoded);
    EXPECT_EQ(plain,
              "\xFF"
              "a.wav\n");
}

TEST(Walk, SymlinkedFoldersEndAndGiveEachFileOnce) {
    const ScratchFolder scratch;
    writeFile(scratch / "in/a.wav", "x");
    writeFile(scratch / "in/sub/B.WAV", "x");
    writeFile(scratch / "in/sub/deeper/c.flac", "x");
    writeFile(scratch / "in/sub/notes.txt", "x");
    ASSERT_EQ(symlink(".", (scratch / "in/here").c_str()), 0);
    ASSERT_EQ(symlink("..", (scratch / "in/sub/up").c_str()), 0);
    ASSERT_EQ(symlink("../..", (scratch / "in/sub/deeper/top").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere/x.wav", (scratch / "in/dangling.wav").c_str()), 0);
    ASSERT_EQ(mkfifo((scratch / "in/pipe.wav").c_str(), 0600), 0);
    std::vector<FoundFile> found = walkFolder(scratch / "in").found;
    std::sort(found.begin(), found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.relative < b.relative; });
    std::vector<std::string> regular;
    std::set<std::string> failing;
    for (const FoundFile& file : found) {
        (file.regular ? regular.push_back(file.relative)
                      : static_cast<void>(failing.insert(file.relative)));
        EXPECT_FALSE(file.unreadableFolder);
    }
    EXPECT_EQ(regular, (std::vector<std::string>{"a.wav", "sub/B.WAV", "sub/deeper/c.flac"}));
    EXPECT_EQ(failing, (std::set<std::string>{"dangling.wav", "pipe.wav"}));
}

// A file of any extension is taken when the folder of decoded copies holds one for it, at the
// same relative path; a copy that is a folder, or one for a file the input does not hold, is not.
TEST(Walk, AFileWithADecodedCopyIsTakenWhateverItsExtension) {
    const ScratchFolder scratch;
    writeFile(scratch / "in/a.wav", "x");
    writeFile(scratch / "in/b.m4a", "x");
    writeFile(scratch / "in/sub/c.M4A", "x");
    writeFile(scratch / "in/sub/d.mp4", "x");
    writeFile(scratch / "in/notes.txt", "x");
    writeFile(scratch / "copies/b.m4a", "y");
    writeFile(scratch / "copies/sub/c.M4A", "y");
    writeFile(scratch / "copies/sub/d.mp4/inside", "y");
    writeFile(scratch / "copies/gone.m4a", "y");
    const int copies = open((scratch / "copies").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(copies, 0);
    const FolderWalk walk = walkFolder(scratch / "in", copies);
    const std::vector<FoundFile>& found = walk.found;
    std::vector<std::string> taken;
    for (const FoundFile& file : found) {
        EXPECT_TRUE(file.regular) << file.relative;
        taken.push_back(file.relative);
    }
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<std::string>{"a.wav", "b.m4a", "sub/c.M4A"}));
    EXPECT_TRUE(hasCopy(copies, "sub/c.M4A"));
    EXPECT_FALSE(hasCopy(copies, "sub/d.mp4"));
    EXPECT_FALSE(hasCopy(-1, "b.m4a"));
    close(copies);
    EXPECT_EQ(walk.leftOut, (LeftOutFiles{{"mp4", 1}, {"txt", 1}}));
    const FolderWalk plain = walkFolder(scratch / "in");  // without copies, a.wav alone
    EXPECT_EQ(plain.found.size(), 1u);
    EXPECT_EQ(plain.leftOut, (LeftOutFiles{{"m4a", 2}, {"mp4", 1}, {"txt", 1}}));
}

// A folder reached both as itself and through symlinks is walked once, where it really is,
// whichever name comes first; a folder that only links reach is walked under the first of them.
TEST(Walk, ASymlinkedFolderDoesNotHideTheRealOne) {
    const ScratchFolder scratch;
    writeFile(scratch / "in/a/x.wav", "x");
    writeFile(scratch / "in/z/deep/y.wav", "x");
    writeFile(scratch / "outside/o.wav", "x");
    writeFile(scratch / "outside/inner/i.wav", "x");
    ASSERT_EQ(symlink("a", (scratch / "in/b_link").c_str()), 0);
    ASSERT_EQ(symlink("z/deep", (scratch / "in/0link").c_str()), 0);
    ASSERT_EQ(symlink("../../outside", (scratch / "in/a/out2").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (scratch / "in/out1").c_str()), 0);
    ASSERT_EQ(symlink("../../outside/inner", (scratch / "in/z/0inner").c_str()), 0);
    std::vector<std::string> taken;
    for (const FoundFile& file : walkFolder(scratch / "in").found) {
        EXPECT_TRUE(file.regular) << file.relative;
        taken.push_back(file.relative);
    }
    std::sort(taken.begin(), taken.end());
    // outside is reached by two links, a/out2 first in byte order; outside/inner also by a third,
    // but it lies inside outside, which a/out2 walks whole.
    EXPECT_EQ(taken, (std::vector<std::string>{"a/out2/inner/i.wav", "a/out2/o.wav", "a/x.wav",
                                               "z/deep/y.wav"}));
}

// The regular files left out for their extension, counted by it in lower case: not the hidden
// ones, not what is not a regular file.
TEST(Walk, FilesLeftOutAreCountedByExtension) {
    const ScratchFolder scratch;
    writeFile(scratch / "in/a.wav", "x");
    writeFile(scratch / "in/b.m4a", "x");
    writeFile(scratch / "in/sub/c.M4A", "x");
    writeFile(scratch / "in/sub/c.TXT", "x");
    writeFile(scratch / "in/README", "x");
    writeFile(scratch / "in/.DS_Store", "x");
    writeFile(scratch / "in/sub/.hidden.m4a", "x");
    ASSERT_EQ(mkfifo((scratch / "in/pipe.m4a").c_str(), 0600), 0);
    const FolderWalk walk = walkFolder(scratch / "in");
    EXPECT_EQ(walk.found.size(), 1u);
    EXPECT_EQ(walk.leftOut, (LeftOutFiles{{"", 1}, {"m4a", 2}, {"txt", 1}}));
}

TEST(Walk, AMissingFolderIsReported) {
    const ScratchFolder scratch;
    const std::vector<FoundFile> found = walkFolder(scratch / "missing").found;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].unreadableFolder);
    EXPECT_NE(found[0].problem.find("No such file"), std::string::npos) << found[0].problem;
}
TEST(Input, EachKindBecomesItsSource) {
    const ScratchFolder scratch;
    writeFile(scratch / "corpus/a.wav", "x");
    writeFile(scratch / "corpus/sub/b.flac", "x");
    writeFile(scratch / "lists/train.txt", "# two files\n../corpus/a.wav\n/abs/b.wav\n");
    writeFile(scratch / "lists/empty.txt", "# nothing\n\n");
    writeFile(scratch / "lists/binary.dat", std::string("RIFF\0\0\0\0WAVE", 12));
    const std::string cwd = scratch.path();
    PlanInput source;
    std::string error;
    CorpusInput input;
    input.path = scratch / "corpus";
    ASSERT_TRUE(readInput(input, cwd, -1, source, error)) << error;
    EXPECT_EQ(source.kind, PlanInput::Kind::kFolder);
    EXPECT_EQ(source.root, input.path);
    EXPECT_EQ(source.found.size(), 2u);
    input.path = scratch / "lists/train.txt";  // its lines relative to its own folder
    ASSERT_TRUE(readInput(input, cwd, -1, source, error)) << error;
    EXPECT_EQ(source.kind, PlanInput::Kind::kList);
    EXPECT_EQ(source.paths, (std::vector<std::string>{scratch / "corpus/a.wav", "/abs/b.wav"}));
    for (const char* single : {"corpus/a.wav", "lists/binary.dat"}) {
        input.path = scratch / single;
        ASSERT_TRUE(readInput(input, cwd, -1, source, error)) << error;
        EXPECT_EQ(source.kind, PlanInput::Kind::kPaths) << single;
        EXPECT_EQ(source.paths, (std::vector<std::string>{scratch / single}));
    }
    CorpusInput given;  // relative to the current folder given
    given.paths = {"corpus/./a.wav", "/x/../y.wav"};
    ASSERT_TRUE(readInput(given, cwd, -1, source, error)) << error;
    EXPECT_EQ(source.kind, PlanInput::Kind::kPaths);
    EXPECT_EQ(source.paths, (std::vector<std::string>{scratch / "corpus/a.wav", "/y.wav"}));
}

TEST(Input, WhatIsNoneOfTheKindsIsRefusedWithTheReason) {
    const ScratchFolder scratch;
    writeFile(scratch / "lists/empty.txt", "# nothing\n\n");
    ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* said;
    } cases[] = {
        {"", "no path given"},
        {scratch / "missing", "No such file"},
        {scratch / "pipe",
         "is none of them, a FIFO, not a regular file: a corpus never waits on a "
         "pipe; give its audio to 'mfcc39 features -' on standard input"},
        {scratch / "lists/empty.txt", "names no file"},
    };
    for (const auto& c : cases) {
        CorpusInput input;
        input.path = c.path;
        PlanInput source;
        std::string error;
        EXPECT_FALSE(readInput(input, scratch.path(), -1, source, error)) << c.path;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}
}  // namespace
