// The archive and its index, read by a reader written from the format's description: each index
// line names the matrix's binary marker, an entry reaches the index only whole and after what
// must hold before it, and a reopened archive knows only the entries its index names whole.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive.h"
#include "files.h"
#include "format_readers.h"
#include "mfcc39.h"
#include "scratch_folder.h"

namespace {
constexpr const char* kToken = "0123456789abcdef";
constexpr const char* kName = "mfcc39_corpus";

std::vector<float> valuesOf(int32_t frames, float start) {
    std::vector<float> values(static_cast<std::size_t>(frames) * kFeaturesPerFrame);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = start + static_cast<float>(i);
    }
    return values;
}

class ArchiveTest : public ::testing::Test {
  protected:
    ArchiveTest()
        : folder_(open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          path_(scratch_ / "mfcc39_corpus.ark") {}

    // Opens and starts the archive, as a run does.
    void begin(Archive& archive, bool keep) {
        std::string error;
        ASSERT_TRUE(archive.open(folder_.get(), kName, path_, error)) << error;
        ASSERT_TRUE(archive.start(keep, names_, error)) << error;
    }

    bool append(Archive& archive, const std::string& key, const std::vector<float>& values,
                bool allowed = true) {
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

TEST_F(ArchiveTest, AReopenedArchiveKnowsOnlyTheEntriesItsIndexNamesWhole) {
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
    damaged += "d " + path_ + ":" + std::to_string(lines[3].offset);
    writeFile(scratch_ / "mfcc39_corpus.scp", damaged);
    Archive archive;
    std::string error;
    ASSERT_TRUE(archive.open(folder_.get(), kName, path_, error)) << error;
    ASSERT_EQ(archive.indexed().size(), 1u);
    const ArchiveEntry& a = archive.indexed().at("a");
    EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(a.frames, 2);
    EXPECT_EQ(archive.specifier(a), path_ + ":2");
    // Kept: cut after a, and the index written again with a alone; new entries follow it.
    ASSERT_TRUE(archive.start(true, names_, error)) << error;
    ASSERT_TRUE(append(archive, "e", valuesOf(1, 7.0f)));
    ASSERT_TRUE(archive.finish(error)) << error;
    const std::vector<formats::ArkMatrix> matrices = formats::readArk(ark());
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(matrices[0].key, "a");
    EXPECT_EQ(matrices[1].key, "e");
    EXPECT_EQ(formats::readScp(scp()).size(), 2u);
}

TEST_F(ArchiveTest, AnArchiveWrittenAnewCopiesTheEntriesItKeeps) {
    {
        Archive archive;
        begin(archive, true);
        ASSERT_TRUE(append(archive, "a", valuesOf(2, 1.0f)));
        ASSERT_TRUE(append(archive, "b", valuesOf(3, 2.0f)));
        std::string error;
        ASSERT_TRUE(archive.finish(error)) << error;
    }
    Archive archive;
    begin(archive, false);
    const ArchiveEntry old = archive.indexed().at("b");
    ArchiveEntry copied;
    std::string error;
    const auto allow = [](const ArchiveEntry&, std::string&) { return true; };
    ASSERT_TRUE(archive.copy(old, allow, copied, error)) << error;
    ASSERT_TRUE(append(archive, "c", valuesOf(1, 3.0f)));
    ASSERT_TRUE(archive.finish(error)) << error;
    const std::vector<formats::ArkMatrix> matrices = formats::readArk(ark());
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_EQ(matrices[0].key, "b");
    EXPECT_EQ(matrices[0].values, valuesOf(3, 2.0f));
    EXPECT_EQ(copied.offset, 0);
    EXPECT_EQ(formats::readScp(scp())[0].offset, matrices[0].marker);
    EXPECT_EQ(namesIn(scratch_.path()),
              (std::vector<std::string>{"mfcc39_corpus.ark", "mfcc39_corpus.scp"}))
        << "the archive set aside is gone";
}
}  // namespace
