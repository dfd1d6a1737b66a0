// The plan's rules as tables: the order of the bytes, relative paths and outputs, shards that
// partition the list, duplicates, outputs that stay inside OUTDIR and never replace an input.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "paths.h"
#include "plan.h"

namespace {
// The defaults make the run a single shard, 1 of 1, whose plan is the whole list; a test that
// wants a part passes k and the number of shards. Options not set here keep the defaults of
// CorpusOptions.
CorpusOptions optionsFor(OutputFormat format, int32_t shard = 1, int32_t shards = 1) {
    CorpusOptions options;
    options.format = format;
    options.shard = shard;
    options.shards = shards;
    return options;
}

// Builds a list input as if the list lay in `base`: a relative path is resolved against it, so
// "a.wav" becomes "/data/a.wav", while a path that starts with a slash keeps its own place.
PlanInput listed(const std::vector<std::string>& paths, const std::string& base = "/data") {
    PlanInput input;
    input.kind = PlanInput::Kind::kList;
    input.base = base;
    for (const std::string& path : paths) {
        input.paths.push_back(absolutePath(path, base));
    }
    return input;
}

// Builds a folder input from names below the root, with "/work" standing for the working folder:
// the root "in" has the absolute path "/work/in", and makePlan is later given OUTDIR in the same
// two forms, "out" and "/work/out".
PlanInput walked(const std::vector<std::string>& relatives, const std::string& root = "in") {
    PlanInput input;
    input.kind = PlanInput::Kind::kFolder;
    input.root = root;
    input.rootAbsolute = absolutePath(root, "/work");
    for (const std::string& relative : relatives) {
        // The braces fill the entry by position, so a change in the order of its fields must be
        // followed here.
        input.found.push_back({relative, true, "", false, {}});
    }
    return input;
}

// Keeps the plan's order, which is what the order and shard tests compare.
std::vector<std::string> relativesOf(const std::vector<PlanEntry>& plan) {
    std::vector<std::string> relatives;
    for (const PlanEntry& entry : plan) {
        relatives.push_back(entry.relative);
    }
    return relatives;
}

// The sort goes by the key, not by the file's name: as names, "a b.wav" would come before "a.wav",
// since a space (0x20) is less than a dot (0x2e), but the key "a" is a prefix of "a b" and so
// comes first. Bytes compare as unsigned: "\xc3" and "\xff" come after "b", where signed
// characters would put them before the digits. Digits are plain bytes too, hence "10" before "9".
TEST(Plan, OrderIsTheBytesOfTheKeysWhateverTheLocale) {
    const std::vector<std::string> found = {"b.wav",        "B.wav",    "a/z.wav", "a.wav",
                                            "\xc3\xa9.wav", "_x.wav",   "a b.wav", "A.wav",
                                            "a-b.wav",      "\xff.wav", "10.wav",  "9.wav"};
    // As LC_ALL=C sort orders the keys: "a" before "a b", whose extension came first.
    const std::vector<std::string> expected = {"10.wav",  "9.wav", "A.wav",        "B.wav",
                                               "_x.wav",  "a.wav", "a b.wav",      "a-b.wav",
                                               "a/z.wav", "b.wav", "\xc3\xa9.wav", "\xff.wav"};
    const auto plan = makePlan(walked(found), "out", "/work/out", optionsFor(OutputFormat::kNpy));
    EXPECT_EQ(relativesOf(plan), expected);
}

// An output's place depends on its own path and the list's folder only. A root taken from what the
// listed files have in common would move a/x.mat as soon as the file was listed alone; the first
// two cases hold it still. The expected outputs stand in plan order, so "a/sub/y" comes before
// "a/x" although it is listed after it.
TEST(Plan, OutputsLieAtTheKeyBelowTheRootWhateverTheOtherFiles) {
    const struct {
        std::vector<std::string> listed;   // relative to the list's folder, /data
        std::vector<std::string> outputs;  // below OUTDIR
    } cases[] = {
        {{"/data/a/x.wav", "/data/a/sub/y.flac"}, {"a/sub/y.mat", "a/x.mat"}},
        {{"/data/a/x.wav"}, {"a/x.mat"}},  // alone, as with the others
        {{"/data/a/noext", "/data/b/z.WAV"}, {"a/noext.mat", "b/z.mat"}},
        // Outside the root: the absolute path without its slash.
        {{"/x.wav", "/data/y.wav", "/elsewhere/z.wav"}, {"elsewhere/z.mat", "x.mat", "y.mat"}},
        // Climbing entries are resolved first: nothing lands outside OUTDIR.
        {{"/../x.wav", "a/../../y.wav", "../../../../z.wav"}, {"x.mat", "y.mat", "z.mat"}},
        {{"/data/d\\e.wav", "/data/f:g.wav"}, {"d\\e.mat", "f:g.mat"}},
    };
    for (const auto& c : cases) {
        const auto plan =
            makePlan(listed(c.listed), "out", "/work/out", optionsFor(OutputFormat::kMat));
        std::vector<std::string> outputs;
        for (const PlanEntry& entry : plan) {
            EXPECT_EQ(entry.identifier, "") << entry.message;
            // The output path is built on OUTDIR as the caller gave it, "out", not on its absolute
            // form.
            EXPECT_EQ(entry.output, "out/" + entry.outputRelative);
            // rfind with position 0 asks whether the path starts with the prefix. Resolving comes
            // first, so an output such as "../x.mat" would turn into "/work/x.mat" and fail here,
            // which a look at the unresolved text would miss.
            EXPECT_EQ(absolutePath(entry.outputRelative, "/work/out").rfind("/work/out/", 0), 0u)
                << entry.outputRelative;
            outputs.push_back(entry.outputRelative);
        }
        EXPECT_EQ(outputs, c.outputs) << c.listed.front();
    }
}

// Shards are dealt out in turn, not cut into blocks. The counts run 1, 4, 7 up to 25, more than
// the 23 files, so that the last shards of 25 are empty and must still give a plan.
TEST(Plan, ShardsPartitionTheWholeList) {
    std::vector<std::string> found;
    for (int i = 0; i < 23; ++i) {
        // Counting from 100 gives the names the same width, so the order of the bytes is the order
        // of the numbers.
        found.push_back("f" + std::to_string(100 + i) + ".wav");
    }
    const auto whole =
        relativesOf(makePlan(walked(found), "out", "/work/out", optionsFor(OutputFormat::kNpy)));
    for (int32_t shards = 1; shards <= 25; shards += 3) {
        std::vector<std::string> union_;
        for (int32_t k = 1; k <= shards; ++k) {
            const auto part = relativesOf(makePlan(walked(found), "out", "/work/out",
                                                   optionsFor(OutputFormat::kNpy, k, shards)));
            for (std::size_t j = 0; j < part.size(); ++j) {
                // Entry j of shard k is entry (k - 1) + j * shards of the whole plan: of 4 shards,
                // the third entry (j = 2) of shard 2 is entry 1 + 2 * 4 = 9, f109.wav.
                EXPECT_EQ(
                    part[j],
                    whole[static_cast<std::size_t>(k - 1) + j * static_cast<std::size_t>(shards)]);
            }
            union_.insert(union_.end(), part.begin(), part.end());
        }
        // The shards' entries interleave, so they are sorted before the comparison; equality then
        // shows that no file is missing and none is in two shards.
        std::sort(union_.begin(), union_.end());
        EXPECT_EQ(union_, whole) << shards << " shards";
    }
    // The plan of a whole list has no shard in its name; a shard's name holds both numbers, which
    // keeps splits of different sizes apart.
    EXPECT_EQ(planName(optionsFor(OutputFormat::kNpy)), "mfcc39_corpus");
    EXPECT_EQ(planName(optionsFor(OutputFormat::kNpy, 2, 8)), "mfcc39_corpus_shard_2_of_8");
}

// Of the files that would write one output, the first in plan order keeps it and the later ones
// fail. Which rule applies depends on the format: file outputs are compared as a file system might
// fold them, archive keys are compared exactly but must be readable by a recipe. Accents count as
// different letters: spk/ete is no duplicate of the two accented names.
TEST(Plan, DuplicateOutputsFailButTheFirstInEveryShard) {
    const struct {
        OutputFormat format;
        std::vector<std::string> found;
        std::vector<std::string> identifiers;  // in plan order
    } cases[] = {
        {OutputFormat::kNpy,
         {"a.wav", "a.flac", "b.wav"},
         {"", "mfcc39:duplicateOutput", ""}},  // a.flac sorts first
        {OutputFormat::kMat,
         {"x/a.WAV", "x/a.wav", "x/a.Wav"},
         {"", "mfcc39:duplicateOutput", "mfcc39:duplicateOutput"}},
        {OutputFormat::kArk, {"a.wav", "a.flac", "b.wav"}, {"", "mfcc39:duplicateOutput", ""}},
        // A key that a recipe cannot read fails its file; '_' is a name's own byte.
        {OutputFormat::kArk,
         {"a b.wav", "a_b.wav", "a\tb.flac"},
         {"mfcc39:badKey", "mfcc39:badKey", ""}},
        {OutputFormat::kArk,
         {"x\xe9.wav", "x\x01.wav", "x.wav"},
         {"", "mfcc39:badKey", "mfcc39:badKey"}},
        {OutputFormat::kArk, {"d/a.wav", "d/a.npy.wav", "e/a.wav"}, {"", "", ""}},
        // Outputs that a file system folds into one name: letter case, composed and decomposed
        // letters (NFC, NFD); an archive's keys are no file names.
        {OutputFormat::kNpy, {"a.wav", "A.wav", "b.wav"}, {"", "mfcc39:duplicateOutput", ""}},
        {OutputFormat::kMat,
         {"Spk/\xc3\xa9t\xc3\xa9.wav", "spk/e\xcc\x81te\xcc\x81.wav", "spk/ete.wav"},
         {"", "", "mfcc39:duplicateOutput"}},  // spk/ete sorts before the decomposed one
        {OutputFormat::kArk, {"a.wav", "A.wav", "b.wav"}, {"", "", ""}},
    };
    for (const auto& c : cases) {
        const auto plan = makePlan(walked(c.found), "out", "/work/out", optionsFor(c.format));
        std::vector<std::string> identifiers;
        for (const PlanEntry& entry : plan) {
            identifiers.push_back(entry.identifier);
        }
        EXPECT_EQ(identifiers, c.identifiers) << c.found.front();
        // A shard alone decides as the whole list does.
        for (int32_t k = 1; k <= 3; ++k) {
            // Each case has three files, so each of three shards holds exactly one of them. For
            // a.flac, a.wav and b.wav, shard 2 holds a.wav alone and must still report it as a
            // duplicate of a.flac, which is in shard 1: the decision needs the whole list, not the
            // shard's part.
            const auto shard =
                makePlan(walked(c.found), "out", "/work/out", optionsFor(c.format, k, 3));
            ASSERT_EQ(shard.size(), 1u);
            EXPECT_EQ(shard[0].identifier, c.identifiers[static_cast<std::size_t>(k - 1)]);
        }
    }
}

// Both files have the key "s/a" when extensions are dropped, and the name breaks the tie, so
// s/a.flac is first either way. With keepExtension the extension is part of the key, the outputs
// differ and neither file fails.
TEST(Plan, TheSecondFileOfAKeyNamesTheFirstUnlessTheExtensionsAreKept) {
    for (const bool keep : {false, true}) {
        CorpusOptions options = optionsFor(OutputFormat::kNpy);
        options.keepExtension = keep;
        const auto plan = makePlan(walked({"s/a.wav", "s/a.flac"}), "out", "/work/out", options);
        ASSERT_EQ(plan.size(), 2u);
        EXPECT_EQ(plan[0].name, "s/a.flac");
        if (keep) {
            EXPECT_EQ(plan[0].key, "s/a.flac");
            EXPECT_EQ(plan[0].outputRelative, "s/a.flac.npy");
            EXPECT_EQ(plan[1].outputRelative, "s/a.wav.npy");
            EXPECT_EQ(plan[1].identifier, "");
        } else {
            EXPECT_EQ(plan[1].key, "s/a");
            EXPECT_EQ(plan[1].identifier, "mfcc39:duplicateOutput");
            EXPECT_NE(plan[1].message.find("'s/a.flac'"), std::string::npos) << plan[1].message;
        }
    }
}

// "X" (0x58) sorts before "x" (0x78), so X/a.wav keeps its output. The two outputs differ as text,
// so the message must give the refused output, the file that came first and the reason.
TEST(Plan, AnOutputThatAFileSystemFoldsIntoAnEarlierOneNamesItsFile) {
    const auto plan = makePlan(walked({"x/A.wav", "X/a.wav"}), "out", "/work/out",
                               optionsFor(OutputFormat::kNpy));
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].identifier, "");
    EXPECT_EQ(plan[1].identifier, "mfcc39:duplicateOutput");
    EXPECT_EQ(plan[0].name, "X/a.wav");  // first in the order of the bytes
    EXPECT_NE(plan[1].message.find("'x/A.npy'"), std::string::npos) << plan[1].message;
    EXPECT_NE(plan[1].message.find("'X/a.wav'"), std::string::npos) << plan[1].message;
    EXPECT_NE(plan[1].message.find("letter case"), std::string::npos) << plan[1].message;
}

// Three spellings resolve to /data/a.wav and b.wav stands twice, so five lines make two entries
// with counts of 3 and 2. Repeats of one input are merged, unlike different inputs with one
// output, which fail as duplicates.
TEST(Plan, APathListedAgainIsDoneOnceAndCounted) {
    const auto plan = makePlan(listed({"a.wav", "./a.wav", "b.wav", "x/../a.wav", "b.wav"}), "out",
                               "/work/out", optionsFor(OutputFormat::kNpy));
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].file, "/data/a.wav");
    EXPECT_EQ(plan[0].listed, 3);
    EXPECT_EQ(plan[1].listed, 2);
    EXPECT_EQ(plan[0].identifier, "");
}

TEST(Plan, NoOutputReplacesAnInput) {
    // OUTDIR is the list's folder: f's output f.mat is itself listed; g.mat's output is itself.
    const auto plan = makePlan(listed({"f", "f.mat", "g.wav", "h"}, "/data/d"), "/data/d",
                               "/data/d", optionsFor(OutputFormat::kMat));
    std::vector<std::string> identifiers;
    for (const PlanEntry& entry : plan) {
        identifiers.push_back(entry.identifier);
    }
    EXPECT_EQ(identifiers,
              (std::vector<std::string>{"mfcc39:outputIsInput", "mfcc39:outputIsInput", "", ""}));
    EXPECT_EQ(plan[3].outputRelative, "h.mat");  // appended, never h itself
}

}  // namespace
