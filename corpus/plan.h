// The plan of a corpus run: which files of the input, in which order, each to which output, in
// which shard. Pure rules over lists of paths.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "inputs.h"
#include "mfcc39_corpus.h"

// One file of the plan.
struct PlanEntry {
    std::string file;      // the path read: as walked (input joined with relative) or absolute
    std::string relative;  // the file's path below the plan's root (mfcc39_corpus.h)
    std::string name;      // the report's name of it: relative, or absolute when not below
    std::string key;       // the file's key (mfcc39_corpus.h)
    std::string output;    // OUTDIR joined with the relative output path; for 'ark' the key
    std::string outputRelative;  // the output's path below OUTDIR ('ark': empty; also where a file
                                 // not read would have had it)
    int32_t listed = 1;          // how many times a list named this file
    // Of a data directory: the utterance (in PlanInput::data.utterances; -1 for none) and whether
    // its recording is a command's output.
    int64_t utterance = -1;
    bool command = false;
    // What its record must have been made from: the path read as the kernel resolves it, its
    // folder's symlinks and '..' followed (empty when its folder cannot be found), for an
    // utterance with its segment's times after it; a command's text as it stands.
    std::string madeFrom;
    FileIdentity input;  // as a folder's walk found it; size -1 when not yet looked at
    // A failure the plan decides (identifier empty for none): a duplicate output, an output that
    // would replace an input, a file that is not a regular one, an unreadable folder.
    std::string identifier;
    std::string message;
};

// The plan's name: mfcc39_corpus, or mfcc39_corpus_shard_k_of_K; NAME.tsv is its report, and for
// 'ark' NAME.ark and NAME.scp its archive and index.
std::string planName(const CorpusOptions& options);

// The report of the plan named `planName`: NAME.tsv, at OUTDIR's top.
std::string reportName(const std::string& planName);

// The files of `input` in plan order (the bytes of their keys, then of their relative paths),
// each with its output
// under `outdir` (as given) whose absolute form is `outdirAbsolute`; the shard of `options` only.
std::vector<PlanEntry> makePlan(const PlanInput& input, const std::string& outdir,
                                const std::string& outdirAbsolute, const CorpusOptions& options);

// Resolves each entry's `madeFrom`, each folder once.
void resolveInputs(std::vector<PlanEntry>& plan);

// The folders below OUTDIR that the plan's output files go in ("" for OUTDIR itself), each once.
std::set<std::string> outputFolders(const std::vector<PlanEntry>& plan);
