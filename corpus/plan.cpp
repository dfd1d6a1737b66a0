#include "plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "identifiers.h"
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
        found.push_back({relative, false,
                         std::string("cannot read the folder: ") + std::strerror(errno), true});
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
        found.push_back({relative, false,
                         std::string("cannot read the whole folder: ") + std::strerror(errno),
                         true});
    }
    for (const std::string& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat status {};
        if (fstatat(dirfd(folder), name.c_str(), &status, 0) != 0) {
            // A symlink to nothing, say: reported when its name is an audio file's.
            if (hasAudioExtension(name)) {
                found.push_back(
                    {path, false, std::string("cannot read it: ") + std::strerror(errno), false});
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
                found.push_back({path, false,
                                 std::string("cannot read the folder: ") + std::strerror(errno),
                                 true});
                continue;
            }
            walkInto(child, path, copies, visited, found);
        } else if (hasAudioExtension(name)) {
            if (S_ISREG(status.st_mode)) {
                found.push_back({path, true, "", false});
            } else {
                found.push_back(
                    {path, false, "cannot read it: " + notRegularFile(status.st_mode), false});
            }
        } else if (S_ISREG(status.st_mode) && hasCopy(copies, path)) {
            found.push_back({path, true, "", false});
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
            {"", false, std::string("cannot read the folder: ") + std::strerror(errno), true});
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

std::string planName(const CorpusOptions& options) {
    if (options.shards == 1) {
        return "mfcc39_corpus";
    }
    return "mfcc39_corpus_shard_" + std::to_string(options.shard) + "_of_" +
           std::to_string(options.shards);
}

const char* formatExtension(OutputFormat format) noexcept {
    switch (format) {
        case OutputFormat::kMat:
            return "mat";
        case OutputFormat::kNpy:
            return "npy";
        case OutputFormat::kArk:
            break;
    }
    return "ark";
}

std::vector<PlanEntry> makePlan(const PlanInput& input, const std::string& outdir,
                                const std::string& outdirAbsolute, const CorpusOptions& options) {
    std::vector<PlanEntry> entries;
    std::unordered_set<std::string> inputs;  // every input's absolute path
    if (input.kind == PlanInput::Kind::kFolder) {
        for (const FoundFile& found : input.found) {
            PlanEntry entry;
            entry.relative = found.relative;
            entry.file = found.relative.empty() ? input.root : joinPath(input.root, found.relative);
            if (found.unreadableFolder) {
                entry.identifier = kBadFolderId;
                entry.message = "'" + entry.file + "': " + found.problem;
            } else if (!found.regular) {
                entry.identifier = kBadFileId;
                entry.message = "'" + entry.file + "': " + found.problem;
            }
            if (!found.unreadableFolder) {
                inputs.insert(joinPath(input.rootAbsolute, found.relative));
            }
            entries.push_back(std::move(entry));
        }
    } else {
        // A path listed again names the same file: it is done once, and the report says so.
        std::unordered_map<std::string, std::size_t> seen;
        std::vector<std::string> unique;
        for (const std::string& path : input.paths) {
            const auto [place, added] = seen.emplace(path, unique.size());
            if (added) {
                unique.push_back(path);
                entries.emplace_back();
                entries.back().file = path;
            } else {
                ++entries[place->second].listed;
            }
        }
        const std::string root = commonFolder(unique);
        for (PlanEntry& entry : entries) {
            entry.relative = relativeTo(root, entry.file);
            inputs.insert(entry.file);
        }
    }
    std::sort(entries.begin(), entries.end(), [](const PlanEntry& a, const PlanEntry& b) {
        return a.relative < b.relative;  // std::string compares bytes, unsigned
    });

    // The outputs, over the whole list so that every shard agrees which file comes first.
    const std::string extension = formatExtension(options.format);
    std::unordered_map<std::string, std::size_t> claimed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PlanEntry& entry = entries[i];
        if (!entry.identifier.empty()) {
            continue;
        }
        if (options.format == OutputFormat::kArk) {
            entry.output = archiveKey(entry.relative);
        } else {
            entry.outputRelative = withExtension(entry.relative, extension);
            entry.output = joinPath(outdir, entry.outputRelative);
            if (inputs.count(joinPath(outdirAbsolute, entry.outputRelative)) != 0) {
                entry.identifier = kOutputIsInputId;
                entry.message = "its output '" + entry.output + "' would replace an input";
                continue;
            }
        }
        if (!claimed.emplace(entry.output, i).second) {
            entry.identifier = kDuplicateOutputId;
            entry.message = "an earlier file of the list also gives " +
                            std::string(options.format == OutputFormat::kArk ? "the key " : "") +
                            entry.output;
        }
    }

    std::vector<PlanEntry> shard;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (static_cast<int64_t>(i % static_cast<std::size_t>(options.shards)) ==
            options.shard - 1) {
            shard.push_back(std::move(entries[i]));
        }
    }
    return shard;
}
