#include "inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "files.h"
#include "mfcc39_audio.h"
#include "paths.h"

namespace {
constexpr const char* kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A folder being walked: its descriptor, its path below the root, and its entries' names.
struct OpenFolder {
    int descriptor;
    std::string relative;
};

void walkInto(int descriptor, const std::string& relative, int copies,
              std::set<std::pair<dev_t, ino_t>>& visited, std::vector<FoundFile>& found) {
    DIR* folder = fdopendir(descriptor);
    if (folder == nullptr) {
        found.push_back({relative,
                         false,
                         std::string("cannot read the folder: ") + std::strerror(errno),
                         true,
                         {}});
        close(descriptor);
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
        errno = 0;
    }
    if (errno != 0) {
        found.push_back({relative,
                         false,
                         std::string("cannot read the whole folder: ") + std::strerror(errno),
                         true,
                         {}});
    }
    for (const std::string& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat status {};
        if (fstatat(dirfd(folder), name.c_str(), &status, 0) != 0) {
            // A symlink to nothing, say: reported when its name is an audio file's.
            if (hasAudioExtension(name)) {
                found.push_back({path,
                                 false,
                                 std::string("cannot read it: ") + std::strerror(errno),
                                 false,
                                 {}});
            }
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (!visited.insert({status.st_dev, status.st_ino}).second) {
                continue;  // reached before, through a symlink or as itself
            }
            const int child =
                openat(dirfd(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child < 0) {
                found.push_back({path,
                                 false,
                                 std::string("cannot read the folder: ") + std::strerror(errno),
                                 true,
                                 {}});
                continue;
            }
            walkInto(child, path, copies, visited, found);
        } else if (hasAudioExtension(name)) {
            if (S_ISREG(status.st_mode)) {
                found.push_back({path, true, "", false, identityOf(status)});
            } else {
                found.push_back(
                    {path, false, "cannot read it: " + notRegularFile(status.st_mode), false, {}});
            }
        } else if (S_ISREG(status.st_mode) && hasCopy(copies, path)) {
            found.push_back({path, true, "", false, identityOf(status)});
        }
    }
    closedir(folder);
}
}  // namespace

bool hasCopy(int copies, const std::string& relative) {
    struct stat status {};
    return copies >= 0 && !relative.empty() && fstatat(copies, relative.c_str(), &status, 0) == 0 &&
           S_ISREG(status.st_mode);
}

std::vector<FoundFile> walkFolder(const std::string& folder, int copies) {
    std::vector<FoundFile> found;
    std::set<std::pair<dev_t, ino_t>> visited;
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        found.push_back(
            {"", false, std::string("cannot read the folder: ") + std::strerror(errno), true, {}});
        return found;
    }
    struct stat status {};
    if (fstat(descriptor, &status) == 0) {
        visited.insert({status.st_dev, status.st_ino});
    }
    walkInto(descriptor, "", copies, visited, found);
    return found;
}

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

bool looksLikeList(const std::string& text) {
    return text.find('\0') == std::string::npos;
}

bool readInput(const CorpusInput& input, const std::string& cwd, int copies, PlanInput& source,
               std::string& error) {
    source = PlanInput();
    const std::string root = input.root.empty() ? "" : absolutePath(input.root, cwd);
    if (!input.paths.empty()) {
        source.kind = PlanInput::Kind::kPaths;
        source.base = root.empty() ? absolutePath(".", cwd) : root;
        for (const std::string& path : input.paths) {
            source.paths.push_back(absolutePath(path, cwd));
        }
        return true;
    }
    struct stat status {};
    if (input.path.empty() || stat(input.path.c_str(), &status) != 0) {
        error = "the input must be a folder, a list file or an audio file: '" + input.path +
                "': " + (input.path.empty() ? "no path given" : std::strerror(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        source.kind = PlanInput::Kind::kFolder;
        source.root = input.path;
        source.rootAbsolute = absolutePath(input.path, cwd);
        source.found = walkFolder(input.path, copies);
        return true;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "the input must be a folder, a list file or an audio file: '" + input.path +
                "' is none of them";
        return false;
    }
    std::string text;
    const bool audio = hasAudioExtension(input.path) || hasCopy(copies, lastPart(input.path));
    if (!audio) {
        // Found a regular file above; should it have become a FIFO since, it cannot block.
        const Descriptor list(open(input.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!list || !readWhole(list.get(), text)) {
            error = "cannot read the list '" + input.path + "': " + std::strerror(errno);
            return false;
        }
    }
    if (audio || !looksLikeList(text)) {
        source.kind = PlanInput::Kind::kPaths;  // a corpus of one
        source.paths.push_back(absolutePath(input.path, cwd));
        source.base = parentFolder(source.paths.back());
        return true;
    }
    source.kind = PlanInput::Kind::kList;
    const std::string folder = parentFolder(absolutePath(input.path, cwd));
    source.base = root.empty() ? folder : root;
    for (const std::string& path : listedPaths(text)) {
        source.paths.push_back(absolutePath(path, folder));
    }
    if (source.paths.empty()) {
        error = "the list '" + input.path + "' names no file";
        return false;
    }
    return true;
}
