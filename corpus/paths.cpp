/*
 * Takes paths apart and puts them together as plain bytes. Only currentFolder, resolvedPath and,
 * for a ".." part, absolutePath ask the system; the rest work on the text alone and touch no file.
 * extensionStart decides what counts as an extension for lowerExtension, withExtension and
 * fileKey, and isBelow decides for relativeTo what lies under a root. Folders compared there must
 * be absolute and, but for "/", without a trailing slash.
 */
#include "paths.h"

#include <unistd.h>
#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "fields.h"

namespace {
// The extensions of the audio files a folder's walk takes, lower case.
constexpr const char* kAudioExtensions[] = {"wav", "flac", "ogg",  "oga",  "opus",
                                            "au",  "snd",  "aif",  "aiff", "aifc",
                                            "caf", "w64",  "rf64", "mp3",  "sph"};

constexpr unsigned char kFirstPrintable = 0x20;  // the bytes below it are control bytes
constexpr char kDelete = 0x7F;

// Written out rather than left to isspace, which depends on the locale and is undefined for the
// negative values a char may hold.
bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Bytes outside A to Z pass unchanged, so the parts of a multibyte UTF-8 character are never
// altered.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string currentFolder() {
    // The buffer doubles from 4096 bytes up to and including 1 MiB. Any failure of getcwd, not
    // just a short buffer, leads to the next size.
    for (std::size_t size = 4096; size <= (std::size_t{1} << 20); size *= 2) {
        std::unique_ptr<char[]> buffer(new char[size]);
        if (getcwd(buffer.get(), size) != nullptr) {
            return buffer.get();
        }
    }
    return "";
}

std::string absolutePath(const std::string& path, const std::string& base) {
    // A base of "/" gives "//a" here; the empty part between the slashes is dropped below.
    const std::string whole = !path.empty() && path[0] == '/' ? path : base + "/" + path;
    std::string result;  // "/a/b", or empty for the root
    std::size_t start = 0;
    // With `<=` a path that ends in '/' yields one last empty part, which is dropped. After the
    // last part start is size + 1, which ends the loop.
    while (start <= whole.size()) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos) {
            end = whole.size();
        }
        const std::string part = whole.substr(start, end - start);
        // A ".." at the root matches neither branch and vanishes: "/../a" becomes "/a".
        if (part == ".." && !result.empty()) {
            // "link/.." is the folder above where link leads, as the kernel takes it; a path
            // that is not there goes up by its text (as realpath -m does).
            const std::string resolved = resolvedPath(result);
            // If "/a/link" leads to "/b/c", then "/a/link/.." becomes "/b", not "/a". A resolved
            // "/" is stored as the empty text that stands for the root.
            if (!resolved.empty()) {
                result = resolved == "/" ? "" : resolved;
            }
            // A result that is not empty starts with '/', so rfind finds one; "/a" shrinks to the
            // empty root.
            result.erase(result.empty() ? 0 : result.rfind('/'));
        } else if (!part.empty() && part != "." && part != "..") {
            result += "/" + part;
        }
        start = end + 1;
    }
    return result.empty() ? "/" : result;
}

std::string resolvedPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence std::free as the
    // deleter.
    const std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr),
                                                          std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string parentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string parentFolderBelow(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

std::string withoutTrailingSlashes(const std::string& path) {
    const std::size_t last = path.find_last_not_of('/');
    if (path.empty()) {
        return path;
    }
    // Only slashes were found, so "///" becomes "/"; the empty path has already returned above.
    return last == std::string::npos ? "/" : path.substr(0, last + 1);
}

std::string lastPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool isBelow(const std::string& root, const std::string& path) {
    if (root == "/") {
        return path.size() > 1 && path[0] == '/';
    }
    // The byte after the root must be '/', so "/ab/c" is not below "/a". The size test demands at
    // least one byte after that slash and keeps the index in range.
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

std::string relativeTo(const std::string& root, const std::string& path) {
    if (!isBelow(root, path)) {
        return path.empty() || path[0] != '/' ? path : path.substr(1);
    }
    // For the root "/a", "/a/b/c" gives "b/c"; for "/", only the leading slash goes.
    return path.substr(root == "/" ? 1 : root.size() + 1);
}

std::size_t extensionStart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A dot at or before the start of the name is no extension: ".wav" has none, nor has "a.d/b",
    // whose dot belongs to the folder.
    if (dot == std::string::npos || dot <= nameStart) {
        return std::string::npos;
    }
    return dot;
}

std::string lowerExtension(const std::string& path) {
    const std::size_t dot = extensionStart(path);
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : extension) {
        c = lowerAscii(c);
    }
    return extension;
}

bool hasAudioExtension(const std::string& path) {
    const std::string extension = lowerExtension(path);
    if (extension.empty()) {
        return false;
    }
    for (const char* audio : kAudioExtensions) {
        if (extension == audio) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> audioExtensions() {
    return {std::begin(kAudioExtensions), std::end(kAudioExtensions)};
}

std::string withExtension(const std::string& path, const std::string& extension) {
    // The dot is looked for in the last part only, so "a.b/c" with "npy" gives "a.b/c.npy".
    const std::size_t dot = extensionStart(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + "." + extension;
}

std::string foldedName(const std::string& name) {
    if (isValidUtf8(name)) {
        utf8proc_uint8_t* folded = nullptr;
        const utf8proc_ssize_t length = utf8proc_map(
            reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
            static_cast<utf8proc_ssize_t>(name.size()), &folded,
            static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
        // utf8proc_map allocates its result with malloc, and the caller frees it. The pointer is
        // owned before the length is tested, so both ways out release it; freeing null does
        // nothing.
        const std::unique_ptr<utf8proc_uint8_t, void (*)(void*)> owned(folded, std::free);
        if (length >= 0) {
            return std::string(reinterpret_cast<const char*>(folded),
                               static_cast<std::size_t>(length));
        }
    }
    // Names that are not valid UTF-8, or that utf8proc fails to map, come here.
    std::string folded = name;
    for (char& c : folded) {
        c = lowerAscii(c);
    }
    return folded;
}

std::string fileKey(const std::string& relative, bool keepExtension) {
    // "a/b.wav" gives "a/b", and so does "a/b.flac": without keepExtension two files can share a
    // key.
    const std::size_t dot = keepExtension ? std::string::npos : extensionStart(relative);
    return dot == std::string::npos ? relative : relative.substr(0, dot);
}

std::string keyFault(const std::string& key) {
    if (key.empty()) {
        return "is empty";
    }
    for (const char c : key) {
        // Whitespace is tested first, as tabs and newlines are also below 0x20 and would otherwise
        // be called control bytes.
        if (isWhitespace(c)) {
            return "holds whitespace";
        }
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
        // non-ASCII letter would count as a control byte.
        if (static_cast<unsigned char>(c) < kFirstPrintable || c == kDelete) {
            return "holds a control byte";
        }
    }
    return isValidUtf8(key) ? "" : "is not valid UTF-8";
}
