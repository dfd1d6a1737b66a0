/*
 * Turns what the user named as input into a PlanInput: explicit paths, a data directory, a folder,
 * a list file or a single audio file. readInput tries these in that order and fills the kind, the
 * base folder and either absolute paths or the files found. A folder goes through FolderWalker,
 * which reports unreadable entries as results beside the good ones instead of stopping. A list is
 * read whole, decoded from UTF-16 when it starts with that byte order mark, then split by lines or
 * by NUL bytes.
 */
#include "inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "files.h"
#include "mfcc39_audio.h"
#include "paths.h"

namespace {
// Three bytes long; listedPaths compares and skips exactly that many.
constexpr const char* kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Why an input that is not a regular file is not read; for a pipe, how its audio can be.
std::string notReadInCorpus(mode_t mode) {
    return notRegularFile(mode) +
           (S_ISFIFO(mode) ? ": a corpus never waits on a pipe; give its audio to 'mfcc39 "
                             "features -' on standard input, or its command to a data "
                             "directory's wav.scp (a line ending in |)"
                           : "");
}

// Reads errno, so it must be called straight after the call that failed, before anything else can
// change it.
FoundFile unreadableFolder(const std::string& relative, const char* what) {
    return {relative, false, std::string(what) + std::strerror(errno), true, {}};
}

// One walk of a folder tree (walkFolder's rule): the real folders depth first, each folder's
// names in byte order; the folders that symlinks lead to after them, round after round (those
// that links inside such a folder lead to in the next), each round in byte order.
class FolderWalker {
  public:
    FolderWalker(int copies, FolderWalk& walk) : copies_(copies), walk_(walk) {}

    // A root that cannot be opened becomes one found entry with an empty relative path, so the
    // walk itself returns no error.
    void walk(const std::string& folder) {
        const Descriptor root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (!root || fstat(root.get(), &status) != 0) {
            walk_.found.push_back(unreadableFolder("", "cannot read the folder: "));
            return;
        }
        // Marking the root first keeps a link that leads back to it from starting the whole walk
        // again.
        visited_.insert({status.st_dev, status.st_ino});
        // The root is opened a second time because walkInto closes the descriptor it is given,
        // while `root` must stay open: the later rounds open their links relative to it.
        walkInto(openat(root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "");
        while (!linked_.empty()) {
            std::vector<Linked> round;
            // Emptying linked_ before the loop matters: walkInto appends to it, which would
            // invalidate an iteration over the same vector, and what it appends belongs to the
            // next round.
            round.swap(linked_);
            std::sort(round.begin(), round.end(),
                      [](const Linked& a, const Linked& b) { return a.relative < b.relative; });
            for (const Linked& link : round) {
                // Checked here and not when the link was met, so that a folder reached both
                // directly and by a link is listed under its real path. Of links 'a/x' and 'b/y'
                // to one outside folder in the same round, 'a/x' sorts first and is walked; 'b/y'
                // adds nothing.
                if (visited_.insert(link.folder).second) {
                    walkInto(openat(root.get(), link.relative.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                             link.relative);
                }
            }
        }
    }

  private:
    // A folder that a symlink leads to, not yet walked.
    struct Linked {
        std::string relative;
        // Device and inode of the folder the link leads to, not of the link, so it compares with
        // visited_.
        std::pair<dev_t, ino_t> folder;
    };

    // Walks the open folder `descriptor` (closing it), at `relative` below the root.
    void walkInto(int descriptor, const std::string& relative) {
        // On success the stream owns the descriptor and closedir closes both; on failure the
        // descriptor is still this method's to close, after errno has been put in the message.
        DIR* folder = descriptor < 0 ? nullptr : fdopendir(descriptor);
        if (folder == nullptr) {
            walk_.found.push_back(unreadableFolder(relative, "cannot read the folder: "));
            if (descriptor >= 0) {
                close(descriptor);
            }
            return;
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on a fault, and only errno tells them apart, so
        // it is cleared before each call; storing a name in between may have changed it.
        errno = 0;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
            errno = 0;
        }
        if (errno != 0) {
            // The names read before the fault are still taken below, so a partly read folder gives
            // its files as well as this entry.
            walk_.found.push_back(unreadableFolder(relative, "cannot read the whole folder: "));
        }
        // readdir's order depends on the file system; sorting makes the same tree give the same
        // plan order.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // Subfolders recurse from here while this stream is open, since take opens them
            // relative to it; a walk thus holds one open folder for each level of depth.
            take(dirfd(folder), name, relative.empty() ? name : relative + "/" + name);
        }
        closedir(folder);
    }

    // The entry `name` of the open folder `folder`, at `path` below the root.
    void take(int folder, const std::string& name, const std::string& path) {
        struct stat status {};
        // Flag 0 follows symlinks, so status describes the target: a linked audio file is taken
        // like a real one, with the target's identity.
        if (fstatat(folder, name.c_str(), &status, 0) != 0) {
            // A symlink to nothing, say: reported when its name is an audio file's.
            if (hasAudioExtension(name)) {
                walk_.found.push_back({path,
                                       false,
                                       std::string("cannot read it: ") + std::strerror(errno),
                                       false,
                                       {}});
            }
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            // The first look went through any link, so a second one that does not follow is needed
            // to tell a linked folder from a real one.
            struct stat link {};
            const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
            if (fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode)) {
                linked_.push_back({path, identity});  // once every real folder is walked
            } else if (visited_.insert(identity).second) {
                // The folder was marked visited before this descent, so meeting it again further
                // down, by a bind mount for instance, does not loop.
                walkInto(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
            }
        } else if (hasAudioExtension(name)) {
            if (S_ISREG(status.st_mode)) {
                walk_.found.push_back({path, true, "", false, identityOf(status)});
            } else {
                walk_.found.push_back(
                    {path, false, "cannot read it: " + notReadInCorpus(status.st_mode), false, {}});
            }
        } else if (S_ISREG(status.st_mode) && hasCopy(copies_, path)) {
            // A file without an audio extension still counts as input when `copies` holds a
            // regular file at the same relative path.
            walk_.found.push_back({path, true, "", false, identityOf(status)});
        } else if (S_ISREG(status.st_mode) && name[0] != '.') {
            // Tallied by lower-case extension, so 'a.TXT' and 'b.txt' share a count; names
            // starting with a dot are passed over without one.
            ++walk_.leftOut[lowerExtension(name)];
        }
    }

    int copies_;
    FolderWalk& walk_;
    std::set<std::pair<dev_t, ino_t>> visited_;  // the folders walked
    std::vector<Linked> linked_;
};
}  // namespace

// A negative `copies` means there is no such folder, and the answer is then false for every path.
// Symlinks are followed, so a link to a regular file counts.
bool hasCopy(int copies, const std::string& relative) {
    struct stat status {};
    return copies >= 0 && !relative.empty() && fstatat(copies, relative.c_str(), &status, 0) == 0 &&
           S_ISREG(status.st_mode);
}

FolderWalk walkFolder(const std::string& folder, int copies) {
    FolderWalk walk;
    FolderWalker(copies, walk).walk(folder);
    return walk;
}

// Blanks are trimmed at both ends and a carriage return at the end, so '  a b.wav ' before CRLF
// gives 'a b.wav', inner space kept. The '#' test comes after trimming, so an indented comment is
// dropped too; a file whose name starts with '#' can be listed as './#name'. Blank lines give
// nothing, and a last line needs no newline.
std::vector<std::string> listedPaths(const std::string& text) {
    std::vector<std::string> paths;
    std::size_t start = text.compare(0, 3, kUtf8ByteOrderMark) == 0 ? 3 : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && (text[first] == ' ' || text[first] == '\t')) {
            ++first;
        }
        while (last > first &&
               (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r')) {
            --last;
        }
        if (first < last && text[first] != '#') {
            paths.push_back(text.substr(first, last - first));
        }
        start = end + 1;
    }
    return paths;
}

// Nothing is trimmed and '#' has no meaning here, so names with blanks or newlines come through
// unchanged. Empty pieces are skipped, and the last name needs no NUL after it.
std::vector<std::string> nullSeparatedPaths(const std::string& text) {
    std::vector<std::string> paths;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            paths.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return paths;
}

// Text without a UTF-16 byte order mark is left as it is and succeeds. On failure `text` keeps its
// undecoded bytes, since it is replaced only once everything has been decoded.
bool listText(std::string& text, bool& utf16, std::string& error) {
    const bool little = text.compare(0, 2, "\xFF\xFE") == 0;
    utf16 = little || text.compare(0, 2, "\xFE\xFF") == 0;
    if (!utf16) {
        return true;
    }
    // Reads two bytes, so the caller must make sure at + 1 is inside the text. In little-endian
    // order 41 00 gives 0x0041.
    const auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(text[at]);
        const auto second = static_cast<unsigned char>(text[at + 1]);
        return static_cast<uint32_t>(little ? first | second << 8 : first << 8 | second);
    };
    std::string decoded;
    for (std::size_t at = 2; at < text.size(); at += 2) {
        // An odd byte left at the end has no partner; the value above 0x10FFFF sends it to the
        // error below.
        uint32_t code = at + 1 < text.size() ? unit(at) : 0xFFFFFFFF;
        if (code >= 0xD800 && code < 0xDC00 && at + 3 < text.size() && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra step of 2 passes the second half, which would otherwise be refused as a
            // surrogate alone.
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFFFFFF;  // a surrogate alone
        }
        // Four bytes are the longest UTF-8 form of a code point, so the encoder cannot overrun
        // this.
        utf8proc_uint8_t bytes[4];
        if (code > 0x10FFFF || code == 0) {  // no path holds NUL
            error = "it is UTF-16 with a broken character at byte " + std::to_string(at) +
                    ": write the list in UTF-8";
            return false;
        }
        decoded.append(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(
                           utf8proc_encode_char(static_cast<utf8proc_int32_t>(code), bytes)));
    }
    text = std::move(decoded);
    return true;
}

bool looksLikeList(const std::string& text) {
    return text.find('\0') == std::string::npos;
}

// `source` is reset first, so nothing of an earlier input remains; after a false return it may be
// partly filled and only `error` counts.
bool readInput(const CorpusInput& input, const std::string& cwd, int copies, PlanInput& source,
               std::string& error) {
    source = PlanInput();
    const std::string root = input.root.empty() ? "" : absolutePath(input.root, cwd);
    if (!input.paths.empty()) {
        source.kind = PlanInput::Kind::kPaths;
        source.base = root.empty() ? absolutePath(".", cwd) : root;
        for (const std::string& path : input.paths) {
            // Relative paths resolve against `cwd` even when a root is given; the root only sets
            // the base.
            source.paths.push_back(absolutePath(path, cwd));
        }
        return true;
    }
    std::string data;
    // Must come before the folder case, which would otherwise walk a data directory as a plain
    // tree.
    if (!input.path.empty() && !input.nullSeparated && isDataDirectory(input.path, data)) {
        source.kind = PlanInput::Kind::kDataDirectory;
        source.base = absolutePath(".", cwd);  // wav.scp's paths are the current folder's
        return readDataDirectory(data, source.data, error);
    }
    struct stat status {};
    if (input.path.empty() || stat(input.path.c_str(), &status) != 0) {
        // An empty path is worded apart because stat was not called for it and errno says nothing
        // about it.
        error = "the input must be a folder, a list file or an audio file: '" + input.path +
                "': " + (input.path.empty() ? "no path given" : std::strerror(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode) && input.nullSeparated) {
        error = "--null takes a list file, and '" + input.path + "' is a folder";
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        source.kind = PlanInput::Kind::kFolder;
        source.root = input.path;
        source.rootAbsolute = absolutePath(input.path, cwd);
        FolderWalk walk = walkFolder(input.path, copies);
        source.found = std::move(walk.found);
        source.leftOut = std::move(walk.leftOut);
        return true;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "the input must be a folder, a list file or an audio file: '" + input.path +
                "' is none of them, " + notReadInCorpus(status.st_mode);
        return false;
    }
    std::string text;
    // With --null the file is taken as a list whatever its name. A single file has no folder to be
    // relative to, so its copy is looked up by its bare name.
    const bool audio = !input.nullSeparated &&
                       (hasAudioExtension(input.path) || hasCopy(copies, lastPart(input.path)));
    if (!audio) {
        // Found a regular file above; should it have become a FIFO since, it cannot block.
        std::string why;
        const Descriptor list = openRegularFile(AT_FDCWD, input.path, O_RDONLY, why);
        if (!list || !readWhole(list.get(), text)) {
            error =
                "cannot read the list '" + input.path + "': " + (list ? std::strerror(errno) : why);
            return false;
        }
    }
    bool utf16 = false;
    // Decoding comes before the NUL test below, since UTF-16 holds a zero byte for each ASCII
    // character and would fail that test.
    if (!audio && !input.nullSeparated && !listText(text, utf16, error)) {
        error = "cannot read the list '" + input.path + "': " + error;
        return false;
    }
    // Bytes with a NUL that are not UTF-16 cannot be a list of lines, so the file itself becomes
    // the one input, even without an audio extension.
    if (audio || (!input.nullSeparated && !utf16 && !looksLikeList(text))) {
        source.kind = PlanInput::Kind::kPaths;  // a corpus of one
        source.paths.push_back(absolutePath(input.path, cwd));
        source.base = parentFolder(source.paths.back());
        return true;
    }
    source.kind = PlanInput::Kind::kList;
    // The identity comes from the look taken before the list was read.
    source.list = identityOf(status);
    const std::string folder = parentFolder(absolutePath(input.path, cwd));
    source.base = root.empty() ? folder : root;
    for (const std::string& path :
         input.nullSeparated ? nullSeparatedPaths(text) : listedPaths(text)) {
        // Lines resolve against the list's own folder, not the current one, and a given root does
        // not change that.
        source.paths.push_back(absolutePath(path, folder));
    }
    if (source.paths.empty()) {
        error = "the list '" + input.path + "' names no file";
        return false;
    }
    return true;
}
