// The engine against the bare extraction on the same files, in one run: a corpus folder's files
// through runCorpus on one thread (decoding, extraction, digest, npy files, records and report),
// and their samples, decoded beforehand, through the extraction alone: computeFeatures, as a
// caller with nothing kept makes it, and computeFeaturesInto with one context and one block kept
// across files, as the extraction goes at its fastest. Rounds interleave the three; each prints
// files per second, and the end gives the medians and the median of the rounds' ratios.
//
//   mfcc39_bench_engine FOLDER OUTDIR [ROUNDS [FILES]]
//
// FOLDER's audio files are taken in the order of their names, the first FILES of them (default
// all, and the engine then walks FOLDER itself; else it reads a list of them); OUTDIR is made
// anew for each round of the engine. ROUNDS 0 makes one pass of each and prints nothing, for
// instruction counts: under callgrind with --toggle-collect='extractAll*' or 'runAll*' (what the
// script bench-corpus.sh does).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mfcc39.h"
#include "mfcc39_audio.h"
#include "mfcc39_corpus.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kDefaultRounds = 5;

struct Samples {
    std::vector<int32_t> values;
    int32_t rate = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The passes that the counts name, kept out of line.
[[gnu::noinline]] void extractAll(const std::vector<Samples>& decoded) {
    for (const Samples& samples : decoded) {
        FeatureMatrix block;
        computeFeatures(samples.values.data(), static_cast<int32_t>(samples.values.size()),
                        samples.rate, block);
    }
}

[[gnu::noinline]] void extractAllKept(const std::vector<Samples>& decoded, std::size_t values) {
    FeatureContext context;
    std::vector<float> block(values);
    for (const Samples& samples : decoded) {
        computeFeaturesInto(context, samples.values.data(),
                            static_cast<int32_t>(samples.values.size()), samples.rate,
                            block.data());
    }
}

// Into a new OUTDIR, which the caller removes.
[[gnu::noinline]] bool runAll(const std::string& input, const std::string& outdir) {
    CorpusInput source;
    source.path = input;
    CorpusOptions options;
    options.format = OutputFormat::kNpy;
    options.workers = 1;
    const CorpusResult result = runCorpus(source, outdir, options, CorpusHooks());
    if (result.outcome != CorpusOutcome::kDone) {
        std::fprintf(stderr, "the run failed: %s\n", result.error.c_str());
        return false;
    }
    return true;
}

// Removes OUTDIR and brings its file system to stable storage, so that no round's run waits for
// the removal of the round before; false when the file system would not.
bool clearOutdir(const std::string& outdir) {
    std::filesystem::remove_all(outdir);
    const std::string parent = std::filesystem::absolute(outdir).parent_path().string();
    const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && syncfs(folder) == 0;
    if (folder >= 0) {
        close(folder);
    }
    if (!synced) {
        std::fprintf(stderr, "cannot bring %s to stable storage\n", parent.c_str());
    }
    return synced;
}

template <typename Work>
double filesPerSecond(std::size_t files, Work work) {
    const Clock::time_point start = Clock::now();
    work();
    return static_cast<double>(files) / std::chrono::duration<double>(Clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mfcc39_bench_engine FOLDER OUTDIR [ROUNDS [FILES]]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string outdir = argv[2];
    const int rounds = argc > 3 ? std::atoi(argv[3]) : kDefaultRounds;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".wav") {
            paths.push_back(std::filesystem::absolute(entry.path()).string());
        }
    }
    std::sort(paths.begin(), paths.end());
    if (argc > 4) {
        paths.resize(std::min<std::size_t>(paths.size(), std::strtoul(argv[4], nullptr, 10)));
    }
    // The engine's input: a list of the files, so that it takes these and no others.
    const std::string list = outdir + ".list";
    {
        std::FILE* out = std::fopen(list.c_str(), "w");
        bool written = out != nullptr;
        for (std::size_t i = 0; written && i < paths.size(); ++i) {
            written = std::fprintf(out, "%s\n", paths[i].c_str()) > 0;
        }
        if (out == nullptr || std::fclose(out) != 0 || !written) {
            std::fprintf(stderr, "cannot write %s\n", list.c_str());
            return 1;
        }
    }
    std::vector<Samples> decoded(paths.size());
    std::size_t mostFrames = 0;
    double audioSeconds = 0.0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        AudioRequest request;
        request.path = paths[i];
        const AudioSamples samples = readChannel(request);
        if (!samples.read) {
            std::fprintf(stderr, "%s\n", samples.failure.message.c_str());
            return 1;
        }
        decoded[i].values.assign(samples.samples.begin(), samples.samples.end());
        decoded[i].rate = samples.facts.rate;
        audioSeconds += static_cast<double>(samples.facts.samples) / samples.facts.rate;
        mostFrames = std::max<std::size_t>(
            mostFrames,
            featureFrameCount(static_cast<int32_t>(decoded[i].values.size()), decoded[i].rate));
    }
    const std::string input = argc > 4 ? list : folder;
    const std::size_t values = mostFrames * kFeaturesPerFrame;
    if (rounds == 0) {
        extractAll(decoded);
        extractAllKept(decoded, values);
        const bool done = clearOutdir(outdir) && runAll(input, outdir);
        std::filesystem::remove_all(outdir);
        std::filesystem::remove(list);
        return done ? 0 : 1;
    }
    std::printf("%zu files, %.2f h of audio\n", paths.size(), audioSeconds / 3600.0);
    std::vector<double> engine;
    std::vector<double> bare;
    std::vector<double> kept;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(filesPerSecond(paths.size(), [&]() { extractAll(decoded); }));
        kept.push_back(filesPerSecond(paths.size(), [&]() { extractAllKept(decoded, values); }));
        // The last round's outputs are removed outside the time: removing is no part of a run.
        bool done = clearOutdir(outdir);
        engine.push_back(
            filesPerSecond(paths.size(), [&]() { done = done && runAll(input, outdir); }));
        if (!done) {
            return 1;
        }
        std::printf(
            "round %d: engine %.1f files/s; computeFeatures %.1f files/s; with a context kept "
            "%.1f files/s\n",
            round + 1, engine.back(), bare.back(), kept.back());
    }
    std::vector<double> toBare;
    std::vector<double> toKept;
    for (int round = 0; round < rounds; ++round) {
        toBare.push_back(engine[round] / bare[round]);
        toKept.push_back(engine[round] / kept[round]);
    }
    std::printf(
        "medians of %d rounds: engine %.1f files/s, computeFeatures %.1f, with a context kept "
        "%.1f; the engine at %.2f x computeFeatures and %.2f x the context kept (median of the "
        "rounds' ratios)\n",
        rounds, median(engine), median(bare), median(kept), median(toBare), median(toKept));
    std::filesystem::remove_all(outdir);
    std::filesystem::remove(list);
    return 0;
}
