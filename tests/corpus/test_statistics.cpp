// Indexes, matrices and statistics against bytes the test writes from the format's description,
// and the statistics against sums the test forms itself in the stated order.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "statistics.h"

namespace {
// An entry's bytes by the description: "\0B", the token, a byte 4 and the rows, a byte 4 and the
// columns (little-endian int32), the values.
template <typename Value>
std::string matrixBytes(const char* token, int32_t rows, int32_t columns,
                        const std::vector<Value>& values) {
    // The length is given because the literal starts with a zero byte; without it the string would
    // end there and be empty.
    std::string bytes("\0B", 2);
    bytes += token;
    for (const int32_t size : {rows, columns}) {
        bytes += '\4';
        // Lowest byte first: 3 becomes 03 00 00 00. The cast to unsigned keeps the shift free of
        // sign bits.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>((static_cast<uint32_t>(size) >> shift) & 0xFF);
        }
    }
    // Copied as they lie in memory, which matches the format on a little-endian machine.
    bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(Value));
    return bytes;
}

TEST(Index, LinesAndTheirFaults) {
    std::vector<IndexLine> lines;
    std::string error;
    // The first space or tab ends the key, so a path may hold spaces, and the last colon starts
    // the offset, so it may hold colons too. The carriage return is dropped and the blank line
    // gives no entry.
    ASSERT_TRUE(parseIndex("u1 /a b/x.ark:12\r\n\nu2\tx:y.ark:7\n", "f.scp", lines, error));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].path, "/a b/x.ark");
    EXPECT_EQ(lines[0].offset, 12);
    EXPECT_EQ(lines[1].path, "x:y.ark");
    // In turn: no path, no colon, an empty offset and a negative one.
    for (const char* bad : {"u1\n", "u1 x.ark\n", "u1 x.ark:\n", "u1 x.ark:-3\n"}) {
        lines.clear();
        EXPECT_FALSE(parseIndex(bad, "f.scp", lines, error)) << bad;
        EXPECT_NE(error.find("f.scp:1"), std::string::npos) << error;
    }
}

TEST(Matrix, FloatAndDoubleMatricesAreReadWhereTheirMarkerIs) {
    const ScratchFolder scratch;
    const std::vector<float> floats = {1.5f, -2.25f, 3.0f, 0.125f, 5.0f, 6.5f};
    const std::vector<double> doubles = {1.0 / 3.0, -7.0};
    const std::string first = "utt1 " + matrixBytes("FM ", 2, 3, floats);
    const std::string second = "spk " + matrixBytes("DM ", 1, 2, doubles);
    writeFile(scratch / "x.ark", first + second + "junk");
    Descriptor archive(open((scratch / "x.ark").c_str(), O_RDONLY));
    Matrix matrix;
    std::string error;
    // Offset 5 skips "utt1 " and lands on the marker's zero byte.
    ASSERT_TRUE(readMatrix(archive.get(), 5, "x.ark", matrix, error)) << error;
    EXPECT_EQ(matrix.rows, 2);
    EXPECT_EQ(matrix.columns, 3);
    EXPECT_FALSE(matrix.doubles);
    EXPECT_EQ(matrix.values, std::vector<double>(floats.begin(), floats.end()));
    // The first entry is 44 bytes long and "spk " takes 4, so this marker is at 48. The matrix is
    // reused, so its old values must be replaced and not added to.
    ASSERT_TRUE(
        readMatrix(archive.get(), static_cast<int64_t>(first.size()) + 4, "x.ark", matrix, error))
        << error;
    EXPECT_TRUE(matrix.doubles);
    EXPECT_EQ(matrix.values, doubles);
    // Offset 0 is the key's first letter and not a marker.
    EXPECT_FALSE(readMatrix(archive.get(), 0, "x.ark", matrix, error));
    EXPECT_NE(error.find("no binary FM or DM matrix at x.ark:0"), std::string::npos) << error;
    // Two bytes short: the header still promises six floats, but the last one is cut in half.
    writeFile(scratch / "cut.ark", first.substr(0, first.size() - 2));
    Descriptor cut(open((scratch / "cut.ark").c_str(), O_RDONLY));
    EXPECT_FALSE(readMatrix(cut.get(), 5, "cut.ark", matrix, error));
    EXPECT_EQ(doubleMatrixEntry("spk", 1, 2, doubles.data()), second);
}

TEST(Cmvn, SumsPerSpeakerInOrderAndTheirArchive) {
    const ScratchFolder scratch;
    Matrix one;
    one.rows = 2;
    one.columns = 2;
    one.values = {0.1, 2.0, 0.2, -3.0};
    // The copy keeps the two columns; the rows and values are replaced below.
    Matrix two = one;
    two.rows = 1;
    two.values = {1e16, 1.0};
    CmvnStatistics statistics;
    std::string error;
    ASSERT_TRUE(statistics.add("s2", one, error));
    ASSERT_TRUE(statistics.add("s1", two, error));
    ASSERT_TRUE(statistics.add("s2", two, error));
    Matrix wide;
    wide.columns = 3;
    // Three columns do not fit the two already summed. The refused matrix must leave s1 as it was,
    // which the archive's bytes confirm further on.
    EXPECT_FALSE(statistics.add("s1", wide, error));
    // Row 0: sums, then the count; row 1: sums of squares, then 0; in the order added.
    double sum = 0.0;
    // The first column of s2's three frames, in the order they were added. Floating-point sums
    // depend on the order, and the comparison is exact.
    for (const double v : {0.1, 0.2, 1e16}) {
        sum += v;
    }
    const std::vector<double> s2 = {
        sum, 2.0 - 3.0 + 1.0, 3.0, 0.1 * 0.1 + 0.2 * 0.2 + 1e16 * 1e16, 4.0 + 9.0 + 1.0, 0.0};
    EXPECT_EQ(statistics.speakers().at("s2"), s2);
    TemporaryNames names("0123456789abcdef");
    const Descriptor folder(open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(statistics.write(folder.get(), "cmvn", "/x/cmvn.ark", names, error)) << error;
    const std::string archive = readFile(scratch / "cmvn.ark");
    const std::vector<double> s1 = {1e16, 1.0, 1.0, 1e32, 1.0, 0.0};
    // s1 comes first although s2 was added first: entries are ordered by speaker.
    EXPECT_EQ(archive,
              doubleMatrixEntry("s1", 2, 3, s1.data()) + doubleMatrixEntry("s2", 2, 3, s2.data()));
    // An offset points past the key and its space, 3 bytes here. The s1 entry is 3 + 15 + 48 = 66
    // bytes, so s2's matrix starts at 69.
    const std::size_t second = doubleMatrixEntry("s1", 2, 3, s1.data()).size() + 3;
    EXPECT_EQ(readFile(scratch / "cmvn.scp"),
              "s1 /x/cmvn.ark:3\ns2 /x/cmvn.ark:" + std::to_string(second) + "\n");
}

TEST(Speakers, OfEitherFile) {
    std::map<std::string, std::string> speakers;
    std::string error;
    ASSERT_TRUE(parseUtt2Spk("u1 s1\nu2 s1\n", "utt2spk", speakers, error));
    std::map<std::string, std::string> inverted;
    ASSERT_TRUE(parseSpk2Utt("s1 u1 u2\n", "spk2utt", inverted, error));
    // One file lists a speaker for each utterance and the other the utterances of each speaker,
    // yet both must parse to the same map from utterance to speaker.
    EXPECT_EQ(speakers, inverted);
    EXPECT_FALSE(parseUtt2Spk("u1 s1 s2\n", "utt2spk", speakers, error));
    EXPECT_NE(error.find("utt2spk:1"), std::string::npos) << error;
}
}  // namespace
