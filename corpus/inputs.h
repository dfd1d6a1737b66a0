// INPUT as a run takes it: a folder walked for audio files, a list file of paths, one audio file,
// or the paths a host gave. What it names becomes the plan's source; the plan's rules (order,
// shards, outputs) are plan.h's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data_directory.h"
#include "files.h"
#include "mfcc39_corpus.h"

// A file the walk met whose name has an audio extension, or a folder it could not read.
struct FoundFile {
    std::string relative;  // below the walked folder
    bool regular = true;   // a regular file (after following symlinks)
    std::string problem;   // for what is not one, or an unreadable folder: why it fails
    bool unreadableFolder = false;
    FileIdentity identity;  // a regular file's, as the walk found it
};

// The regular files a walk left out for their extension: how many of each extension, lower case
// ("" for none). Hidden names (starting with '.') are not counted.
using LeftOutFiles = std::map<std::string, int64_t>;

// What a folder's walk found.
struct FolderWalk {
    std::vector<FoundFile> found;
    LeftOutFiles leftOut;
};

// Walks `folder` recursively: every name with an audio extension, in any letter case, and every
// regular file that the open folder `copies` holds a file for at its relative path (-1 for none).
// Each folder is walked once (by device and inode), so that a link to . or .. ends: the tree's
// real folders first, where they are, and a folder reached through a symlink only when it was not
// reached as itself, under the first such link in byte order. Unreadable folders are reported,
// not left out.
FolderWalk walkFolder(const std::string& folder, int copies = -1);

// Whether the open folder `copies` (-1 for none) holds a regular file at `relative`.
bool hasCopy(int copies, const std::string& relative);

// The paths a list file's text holds, one a line: a UTF-8 byte-order mark, the carriage return of
// a CRLF line end and the spaces and tabs around a path dropped; blank lines and lines starting
// with '#' skipped. Paths are bytes: spaces inside them, ':' and '\' are kept.
std::vector<std::string> listedPaths(const std::string& text);

// Whether a file's bytes may be a list (no NUL byte in them), rather than audio.
bool looksLikeList(const std::string& text);

// The paths of a list whose paths each end with a NUL byte (the last one may lack it), exactly as
// they are; empty ones skipped.
std::vector<std::string> nullSeparatedPaths(const std::string& text);

// A list's text in UTF-8: as it is, or decoded from UTF-16 when it starts with UTF-16's
// byte-order mark (as Windows tools write a list), which `utf16` then tells. False with `error`
// set for UTF-16 that is broken.
bool listText(std::string& text, bool& utf16, std::string& error);

// The source of the plan's files: what INPUT named.
struct PlanInput {
    enum class Kind { kFolder, kList, kPaths, kDataDirectory } kind = Kind::kFolder;
    std::string root;                // kFolder: the folder as given
    std::string rootAbsolute;        // kFolder: the folder, absolute (paths.h)
    std::vector<FoundFile> found;    // kFolder: what the walk found
    LeftOutFiles leftOut;            // kFolder: what it left out
    std::vector<std::string> paths;  // kList, kPaths: absolute paths
    std::string base;                // kList, kPaths: the root, absolute; kDataDirectory: the cwd
    FileIdentity list;   // kList: the list file itself, which no output may replace either
    DataDirectory data;  // kDataDirectory: what it holds, checked
};

// The source that `input` names, its relative paths resolved against the folder `cwd`; the open
// folder of decoded copies `copies` (-1 for none) adds the files it holds a copy of. A folder that
// holds wav.scp, or a file named wav.scp, is a data directory. False with `error` set when INPUT
// is none of the kinds, or unreadable, or a list that names no file, or a data directory whose
// lines do not pass its checks.
bool readInput(const CorpusInput& input, const std::string& cwd, int copies, PlanInput& source,
               std::string& error);
