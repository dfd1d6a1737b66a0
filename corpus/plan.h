// The plan of a corpus run: which files, in which order, each to which output, in which shard.
// Pure rules over lists of paths, apart from the folder walk and the reading of a list file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mfcc39_corpus.h"

// A file the walk met whose name has an audio extension, or a folder it could not read.
struct FoundFile {
    std::string relative;  // below the walked folder
    bool regular = true;   // a regular file (after following symlinks)
    std::string problem;   // for what is not one, or an unreadable folder: why it fails
    bool unreadableFolder = false;
};

// Walks `folder` recursively: every name with an audio extension, in any letter case, and every
// regular file that the open folder `copies` holds a file for at its relative path (-1 for none);
// a folder reached through a symlink is followed once (by device and inode), so that a link to .
// or .. ends. Unreadable folders are reported, not left out.
std::vector<FoundFile> walkFolder(const std::string& folder, int copies = -1);

// Whether the open folder `copies` (-1 for none) holds a regular file at `relative`.
bool hasCopy(int copies, const std::string& relative);

// The paths a list file's text holds, one a line: a UTF-8 byte-order mark, the carriage return of
// a CRLF line end and the spaces and tabs around a path dropped; blank lines and lines starting
// with '#' skipped. Paths are bytes: spaces inside them, ':' and '\' are kept.
std::vector<std::string> listedPaths(const std::string& text);

// Whether a file's bytes may be a list (no NUL byte in them), rather than audio.
bool looksLikeList(const std::string& text);

// One file of the plan.
struct PlanEntry {
    std::string file;      // the path read: as walked (input joined with relative) or absolute
    std::string relative;  // the file's path below the plan's root
    std::string output;    // OUTDIR joined with the relative output path; for 'ark' the key
    std::string outputRelative;  // the output's path below OUTDIR ('ark': empty)
    int32_t listed = 1;          // how many times a list named this file
    // A failure the plan decides (identifier empty for none): a duplicate output, an output that
    // would replace an input, a file that is not a regular one, an unreadable folder.
    std::string identifier;
    std::string message;
};

// The source of the plan's files.
struct PlanInput {
    enum class Kind { kFolder, kList, kPaths } kind = Kind::kFolder;
    std::string root;                // kFolder: the folder as given
    std::string rootAbsolute;        // kFolder: the folder, absolute and lexical
    std::vector<FoundFile> found;    // kFolder: what the walk found
    std::vector<std::string> paths;  // kList, kPaths: absolute, lexical paths
};

// The plan's name: mfcc39_corpus, or mfcc39_corpus_shard_k_of_K; NAME.tsv is its report, and for
// 'ark' NAME.ark and NAME.scp its archive and index.
std::string planName(const CorpusOptions& options);

// The files of `input` in plan order (the bytes of their relative paths), each with its output
// under `outdir` (as given) whose absolute form is `outdirAbsolute`; the shard of `options` only.
std::vector<PlanEntry> makePlan(const PlanInput& input, const std::string& outdir,
                                const std::string& outdirAbsolute, const CorpusOptions& options);

// The extension of a format's files: "mat", "npy" or "ark".
const char* formatExtension(OutputFormat format) noexcept;
