// Paths as bytes, as POSIX has them: '/' separates the parts, and every other byte, a backslash
// or a ':' too, belongs to a name. Names need not be valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The current folder; empty when it cannot be had.
std::string currentFolder();

// `path` made absolute against `base` (itself absolute) as the kernel finds it: empty and "."
// parts dropped, ".." going up from where the parts before it lead, their symlinks followed (by
// the text where they do not exist, as realpath -m does), never above the root. A path without
// ".." keeps its parts, symlinks and all. No part of the result is "..", so that a path below a
// folder stays below it.
std::string absolutePath(const std::string& path, const std::string& base);

// The path as the kernel resolves it, absolute, every symlink and '..' followed; empty when it
// cannot be resolved (a part is missing).
std::string resolvedPath(const std::string& path);

// The folder of an absolute path ("/" for "/a").
std::string parentFolder(const std::string& path);

// The folder of a relative path, "" for a name alone ("a/b" for "a/b/c").
std::string parentFolderBelow(const std::string& relative);

// `path` without the slashes that end it ("out" for "out/"), "/" staying itself.
std::string withoutTrailingSlashes(const std::string& path);

// The last part of a path.
std::string lastPart(const std::string& path);

// `folder` and `name` joined by one '/'.
std::string joinPath(const std::string& folder, const std::string& name);

// The part of the absolute `path` below the absolute folder `root`; for a path not below it, the
// path itself without its leading '/', so that its place depends on the path alone.
std::string relativeTo(const std::string& root, const std::string& path);

// Whether the absolute `path` lies below the absolute folder `root`.
bool isBelow(const std::string& root, const std::string& path);

// Where the extension of the last part starts (its last '.', unless that is the part's first
// byte), or npos when it has none.
std::size_t extensionStart(const std::string& path);

// The extension of the last part in lower case, without its dot; empty for none.
std::string lowerExtension(const std::string& path);

// Whether the extension, in any letter case, is one of the audio files' that a folder's walk
// takes (wav, flac, ogg, opus, aiff, caf, mp3, sph ...).
bool hasAudioExtension(const std::string& path);

// Those extensions, lower case, in the order the README gives them.
std::vector<std::string> audioExtensions();

// The path with its extension replaced by `extension` (without the dot), or `extension` added
// when it has none.
std::string withExtension(const std::string& path, const std::string& extension);

// A file's key: its relative path without its extension (with it when `keepExtension`).
std::string fileKey(const std::string& relative, bool keepExtension);

// Why a recipe's tools cannot take `key` (they split lines at whitespace and read UTF-8): "" for
// a good key, else the fault ("holds whitespace", "holds a control byte", "is not valid UTF-8",
// "is empty").
std::string keyFault(const std::string& key);

// The name that file systems which fold names take `name` for: its letters case-folded and its
// Unicode in composed form (NFC), so that "A.npy" and "a.npy", or an "é" composed and decomposed,
// give one name, as FAT, and the default file systems of macOS and Windows, hold them. Bytes that
// are not valid UTF-8 stay as they are, but for ASCII letters, which are folded.
std::string foldedName(const std::string& name);
