// What makes OUTDIR a data directory that a recipe uses as it stands, beside the features'
// archive and index: feats.scp sorted by key, utt2num_frames and utt2dur sorted the same way, the
// speakers' CMVN statistics cmvn.ark with their index cmvn.scp, and copies of the input data
// directory's small text files (wav.scp, segments, utt2spk, spk2utt, text, ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"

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

// What the data directory's outputs hold.
struct DataOutputs {
    int64_t utterances = 0;
    int64_t speakers = 0;
};

// Writes feats.scp (when `merge`: the lines of the `indexes`, sorted by the bytes of their keys;
// otherwise feats.scp is the one index and is kept), utt2num_frames, utt2dur (from the seconds of
// the reports' rows of the files the indexes hold) and the statistics, in the open folder
// `outFolder` whose absolute path is `outdirAbsolute`. The speakers are those of OUTDIR's utt2spk,
// else of its spk2utt, else each utterance its own. False with `error` set.
bool writeDataOutputs(int outFolder, const std::string& outdirAbsolute,
                      const std::vector<std::string>& indexes,
                      const std::vector<std::string>& reports, bool merge, TemporaryNames& names,
                      DataOutputs& written, std::string& error);

// The shards' indexes and reports in the open folder: feats_shard_k_of_K.scp and
// mfcc39_corpus_shard_k_of_K.tsv for k = 1 ... K, one K. False with `error` saying what is
// missing or mixed.
bool findShards(int outFolder, std::vector<std::string>& indexes, std::vector<std::string>& reports,
                std::string& error);
