// What makes OUTDIR a data directory that a recipe uses as it stands, beside the features'
// archive and index: feats.scp sorted by key, utt2num_frames and utt2dur sorted the same way, the
// speakers' CMVN statistics cmvn.ark with their index cmvn.scp, and copies of the input data
// directory's small text files (wav.scp, segments, utt2spk, spk2utt, text, ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "mfcc39_corpus.h"

// The names of what a data directory's run writes in OUTDIR.
constexpr const char* kFeatsName = "feats";  // feats.ark, feats.scp; a shard's feats_shard_K_of_N
constexpr const char* kCmvnName = "cmvn";    // cmvn.ark, cmvn.scp
constexpr const char* kUtt2NumFrames = "utt2num_frames";
constexpr const char* kUtt2Dur = "utt2dur";

// The archive's name (without .ark) of a data directory's run: feats, or for shard k of K
// feats_shard_k_of_K.
std::string featsName(int32_t shard, int32_t shards);

// Copies every regular file of at most a few megabytes in the data directory `data` that a run
// does not write itself into the open folder `outFolder`, each whole under a temporary name first;
// nothing when the two are one folder. False with `error` set.
bool copyDataFiles(const std::string& data, int outFolder, TemporaryNames& names,
                   std::string& error);

// Writes spk2utt from OUTDIR's utt2spk, or utt2spk from its spk2utt, when only one is there: a
// recipe wants both. False with `error` set.
bool completeSpeakers(int outFolder, TemporaryNames& names, std::string& error);

// What the data directory's outputs hold.
struct DataOutputs {
    int64_t utterances = 0;
    int64_t speakers = 0;
};

// Writes, in the open folder `outFolder` whose absolute path is `outdirAbsolute`, utt2num_frames
// and utt2dur (the seconds of the reports' rows) sorted by the bytes of the keys, and the
// speakers' statistics in that order. For 'ark' the utterances are those of the `indexes`, which
// become feats.scp when `merge` (otherwise feats.scp is the one index, kept), and the statistics
// cmvn.ark and cmvn.scp. For 'npy' and 'mat' they are the reports' rows with a feature file, read
// back, and the statistics OUTDIR/cmvn/SPK.npy (a 2 x 40 float64 array) or SPK.mat (its 2 x 40
// double matrix cmvn), one file per speaker. The speakers are those of OUTDIR's utt2spk, else of
// its spk2utt, else each utterance its own. False with `error` set.
bool writeDataOutputs(int outFolder, const std::string& outdirAbsolute, OutputFormat format,
                      const std::vector<std::string>& indexes,
                      const std::vector<std::string>& reports, bool merge, TemporaryNames& names,
                      DataOutputs& written, std::string& error);

// The shards' reports and indexes in the open folder: mfcc39_corpus_shard_k_of_K.tsv and
// feats_shard_k_of_K.scp for k = 1 ... K, one K; `archived` when the shards wrote archives (every
// index there), not feature files. False with `error` saying what is missing or mixed.
bool findShards(int outFolder, std::vector<std::string>& indexes, std::vector<std::string>& reports,
                bool& archived, std::string& error);
