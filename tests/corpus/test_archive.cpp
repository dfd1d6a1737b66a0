// The archive and its index, read by a reader written from the format's description: each index
// line names the matrix's binary marker, an entry reaches the index only whole and after what
// must hold before it, and a reopened archive knows only the entries its index names whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive.h"
#include "files.h"
#include "format_readers.h"
#include "mfcc39.h"
#include "scratch_folder.h"

namespace {
// Drives an Archive through its life in a scratch folder: open reads what an earlier run left,
// start chooses between adding to that archive and writing a new one, append or copy brings in
// entries, and finish comes before the files are read. The results are judged from the bytes on
// disk, through the formats readers, and from the entries that indexed() returns. The fixture
// holds the folder, its descriptor and the temporary names, so a test can close one Archive and
// open another on the same files.
constexpr const char* kToken = "0123456789abcdef";
// The fixture's path_ and scp() spell this name out again, so a change here has to be made there
// too.
constexpr const char* kName = "mfcc39_corpus";

// Each value is one more than the value before it, so a shifted, swapped or shortened matrix can't
// compare equal. For example, valuesOf(2, 0.5f) runs from 0.5 in steps of 1 over two frames, and
// floats hold such small steps exactly, which lets the tests compare with EXPECT_EQ.
std::vector<float> valuesOf(int32_t frames, float start) {
    std::vector<float> values(static_cast<std::size_t>(frames) * kFeaturesPerFrame);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = start + static_cast<float>(i);
    }
    return values;
}

class ArchiveTest : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, not in the order written here, so
    // scratch_ has to stay declared before folder_ and path_, which both use its path.
    ArchiveTest()
        : folder_(open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          path_(scratch_ / "mfcc39_corpus.ark") {}

    // Opens and starts the archive, as a run does.
    void begin(Archive& archive, bool keep, TemporaryNames& names) {
        std::string error;
        ASSERT_TRUE(archive.open(folder_.get(), kName, scratch_.path(), error)) << error;
        // Asking to keep is not enough: the archive is added to only if open also found it
        // keepable. With keep false it is written anew even when its index is whole.
        ASSERT_TRUE(archive.start(keep && archive.keepable(), names, error)) << error;
    }
    void begin(Archive& archive, bool keep) { begin(archive, keep, names_); }

    // Gives only whether the entry was taken; its position and the error text are dropped. The
    // frame count comes from the length of values, which therefore has to be a multiple of
    // kFeaturesPerFrame.
    bool append(Archive& archive, const std::string& key, const std::vector<float>& values,
                bool allowed = true) {
        // Stands for the condition that must hold before an entry may reach the index. It sets the
        // error text even when it allows the entry, so only the returned value decides.
        const auto before = [&](const ArchiveEntry&, std::string& error) {
            error = "refused";
            return allowed;
        };
        ArchiveEntry entry;
        std::string error;
        const int32_t frames = static_cast<int32_t>(values.size() / kFeaturesPerFrame);
        return archive.append(key, values.data(), frames, before, entry, error);
    }

    std::string ark() const { return readFile(path_); }
    std::string scp() const { return readFile(scratch_ / "mfcc39_corpus.scp"); }

    ScratchFolder scratch_;
    Descriptor folder_;
    std::string path_;
    TemporaryNames names_{kToken};
};

TEST_F(ArchiveTest, EachIndexLineNamesTheMarkerOfAWholeMatrix) {
    Archive archive;
    begin(archive, true);
    ASSERT_TRUE(append(archive, "spk1/a", valuesOf(2, 0.5f)));
    // Refused between two accepted entries on purpose: bytes left behind by it would show up as a
    // third matrix or move the marker of spk2/b away from the offset its index line names.
    EXPECT_FALSE(append(archive, "spk1/refused", valuesOf(3, 9.0f), false));
    ASSERT_TRUE(append(archive, "spk2/b", valuesOf(1, -4.0f)));
    std::string error;
    ASSERT_TRUE(archive.finish(error)) << error;
    const std::vector<formats::ArkMatrix> matrices = formats::readArk(ark());
    const std::vector<formats::ScpLine> lines = formats::readScp(scp());
    ASSERT_EQ(matrices.size(), 2u) << "the refused entry was cut off again";
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<float> expected[] = {valuesOf(2, 0.5f), valuesOf(1, -4.0f)};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i].key, matrices[i].key);
        EXPECT_EQ(lines[i].path, path_);
        EXPECT_EQ(lines[i].offset, matrices[i].marker);
        EXPECT_EQ(matrices[i].columns, kFeaturesPerFrame);
        EXPECT_EQ(matrices[i].values, expected[i]);
    }
    EXPECT_EQ(matrices[1].key, "spk2/b");
}

TEST_F(ArchiveTest, AReopenedArchiveIsAddedToAfterItsLastEntry) {
    {
        Archive archive;
        begin(archive, true);
        for (const char* key : {"a", "b"}) {
            ASSERT_TRUE(append(archive, key, valuesOf(2, 1.0f)));
        }
        std::string error;
        ASSERT_TRUE(archive.finish(error)) << error;
    }
    // Only the archive grows here; the index still names a and b alone. That is the state after a
    // run was killed while writing an entry, and the archive must still count as keepable.
    writeFile(path_, ark() + "the tail of an entry a kill cut short");
    Archive archive;
    std::string error;
    ASSERT_TRUE(archive.open(folder_.get(), kName, scratch_.path(), error)) << error;
    ASSERT_TRUE(archive.keepable());
    ASSERT_EQ(archive.indexed().size(), 2u);
    // The specifier points at the binary marker, not at the start of the entry. Entry a starts at
    // 0, its key and the space after it take bytes 0 and 1, and so the marker is at 2.
    EXPECT_EQ(archive.specifier(archive.indexed().at("a")), path_ + ":2");
    ASSERT_TRUE(archive.start(true, names_, error)) << error;
    ASSERT_TRUE(append(archive, "e", valuesOf(1, 7.0f)));
    ASSERT_TRUE(archive.finish(error)) << error;
    std::vector<std::string> keys;
    for (const formats::ArkMatrix& matrix : formats::readArk(ark())) {
        keys.push_back(matrix.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "e"})) << "the tail was cut";
    EXPECT_EQ(formats::readScp(scp()).size(), 3u);
    EXPECT_EQ(archive.name(), "mfcc39_corpus.ark");
}

// An index that names anything but whole entries of its archive, each once, is never added to:
// the archive is written anew, so that none of its lines can come to name a new entry.
TEST_F(ArchiveTest, AnArchiveWhoseIndexNamesMoreThanItsWholeEntriesIsWrittenAnew) {
    {
        Archive archive;
        begin(archive, true);
        for (const char* key : {"a", "b", "c", "d"}) {
            ASSERT_TRUE(append(archive, key, valuesOf(2, 1.0f)));
        }
        std::string error;
        ASSERT_TRUE(archive.finish(error)) << error;
    }
    const std::vector<formats::ScpLine> lines = formats::readScp(scp());
    // b's line names another offset; c is named twice; d's line is cut short by a kill.
    std::string damaged = "a " + path_ + ":" + std::to_string(lines[0].offset) + "\n";
    damaged += "b " + path_ + ":" + std::to_string(lines[1].offset + 1) + "\n";
    damaged += "c " + path_ + ":" + std::to_string(lines[2].offset) + "\n";
    damaged += "c " + path_ + ":" + std::to_string(lines[2].offset) + "\n";
    // The offset is written out in full, and only the missing newline tells that the line was cut
    // short. A cut can also fall inside the digits and leave a smaller number that looks valid, so
    // a line without its end can't be believed.
    damaged += "d " + path_ + ":" + std::to_string(lines[3].offset);
    writeFile(scratch_ / "mfcc39_corpus.scp", damaged);
    Archive archive;
    std::string error;
    ASSERT_TRUE(archive.open(folder_.get(), kName, scratch_.path(), error)) << error;
    // Only a is left: b's offset is one byte past its marker, c is dropped altogether rather than
    // kept once, and d's line has no end.
    ASSERT_EQ(archive.indexed().size(), 1u);
    EXPECT_FALSE(archive.keepable());
    const ArchiveEntry a = archive.indexed().at("a");
    // An entry's offset is where its key begins, so it is 0 here although the index line for the
    // same entry names the marker after the key.
    EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(a.frames, 2);
    ASSERT_TRUE(archive.start(false, names_, error)) << error;
    ArchiveEntry copied;
    const auto allow = [](const ArchiveEntry&, std::string&) { return true; };
    // Takes the whole entry over from the old archive, so its features need not be computed again.
    // It asks the same kind of condition as append before the entry is indexed.
    ASSERT_TRUE(archive.copy(a, allow, copied, error)) << error;
    ASSERT_TRUE(append(archive, "e", valuesOf(1, 7.0f)));
    ASSERT_TRUE(archive.finish(error)) << error;
    const std::string renewed = std::string(kName) + "." + kToken + ".ark";
    EXPECT_EQ(archive.name(), renewed);
    // The index keeps its name while the archive changes its own. The token's digits sort before
    // the s of scp, which gives this order.
    EXPECT_EQ(namesIn(scratch_.path()), (std::vector<std::string>{renewed, "mfcc39_corpus.scp"}));
    const std::vector<formats::ArkMatrix> matrices = formats::readArk(readFile(scratch_ / renewed));
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(matrices[0].key, "a");
    EXPECT_EQ(matrices[1].key, "e");
    for (const formats::ScpLine& line : formats::readScp(scp())) {
        EXPECT_EQ(line.path, scratch_ / renewed);
    }
}

// Written anew, an archive takes a name no archive of its plan had, and the one it replaces goes:
// a copy of an older index then names a file that is not there, never another key's matrix.
TEST_F(ArchiveTest, AnArchiveWrittenAnewTakesANameOfItsOwnAndAnOldIndexNamesNothing) {
    {
        Archive archive;
        begin(archive, true);
        ASSERT_TRUE(append(archive, "a", valuesOf(2, 1.0f)));
        ASSERT_TRUE(append(archive, "b", valuesOf(3, 2.0f)));
        std::string error;
        ASSERT_TRUE(archive.finish(error)) << error;
    }
    const std::vector<formats::ScpLine> first = formats::readScp(scp());
    std::string written = path_;
    // The second round starts from an archive that already carries a token, so it shows that such
    // a name is replaced too, and not only the plain one.
    for (const char* token : {"1111111111111111", "2222222222222222"}) {
        TemporaryNames names(token);
        Archive archive;
        begin(archive, false, names);
        // Read after start, so the entries found by open must still be there once the new archive
        // has been begun.
        const ArchiveEntry old = archive.indexed().at("b");
        ArchiveEntry copied;
        std::string error;
        const auto allow = [](const ArchiveEntry&, std::string&) { return true; };
        ASSERT_TRUE(archive.copy(old, allow, copied, error)) << error;
        ASSERT_TRUE(append(archive, "c", valuesOf(1, 3.0f)));
        ASSERT_TRUE(archive.finish(error)) << error;
        const std::string renewed = std::string(kName) + "." + token + ".ark";
        EXPECT_EQ(namesIn(scratch_.path()),
                  (std::vector<std::string>{renewed, "mfcc39_corpus.scp"}))
            << "the archive replaced is gone";
        const std::vector<formats::ArkMatrix> matrices =
            formats::readArk(readFile(scratch_ / renewed));
        ASSERT_EQ(matrices.size(), 2u);
        EXPECT_EQ(matrices[0].key, "b");
        EXPECT_EQ(matrices[0].values, valuesOf(3, 2.0f));
        // In the first round b stood behind a in the old archive. Copied first, it now starts at
        // 0, so copy has to report the new position and not hand back the old one.
        EXPECT_EQ(copied.offset, 0);
        const std::vector<formats::ScpLine> lines = formats::readScp(scp());
        EXPECT_EQ(lines[0].offset, matrices[0].marker);
        EXPECT_EQ(lines[0].path, scratch_ / renewed);
        EXPECT_NE(scratch_ / renewed, written);
        written = scratch_ / renewed;
    }
    // These lines were read before the first renewal and still name the plain archive, which must
    // be gone by now.
    for (const formats::ScpLine& line : first) {
        EXPECT_NE(::access(line.path.c_str(), F_OK), 0) << "an old index names nothing";
    }
}
}  // namespace
