/*
 * Turns the utterances, walked files or listed paths of a run into sorted entries, each with an
 * output or a failure, and hands back one shard of them. makePlan works in passes over the
 * complete list: gather, give keys, sort, settle outputs, then deal out the shard. The order
 * matters, because duplicates are judged by who comes first in the sorted list. A file that fails
 * stays in the plan with its identifier and message. resolveInputs runs afterwards on the finished
 * plan to complete `madeFrom`, and outputFolders reads the output paths that makePlan set.
 */
#include "plan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "identifiers.h"
#include "paths.h"

std::string planName(const CorpusOptions& options) {
    if (options.shards == 1) {
        return "mfcc39_corpus";
    }
    return "mfcc39_corpus_shard_" + std::to_string(options.shard) + "_of_" +
           std::to_string(options.shards);
}

std::string reportName(const std::string& planName) {
    return planName + ".tsv";
}

std::vector<PlanEntry> makePlan(const PlanInput& input, const std::string& outdir,
                                const std::string& outdirAbsolute, const CorpusOptions& options) {
    std::vector<PlanEntry> entries;
    std::unordered_set<std::string> inputs;  // every input's absolute path
    if (input.kind == PlanInput::Kind::kDataDirectory) {
        for (std::size_t u = 0; u < input.data.utterances.size(); ++u) {
            const Utterance& utterance = input.data.utterances[u];
            const Recording& recording = input.data.recordings[utterance.recording];
            PlanEntry entry;
            entry.utterance = static_cast<int64_t>(u);
            entry.command = recording.command;
            entry.file = recording.source;  // a path relative to the current folder, as recipes
            entry.name = recording.command ? recording.source + " |" : recording.source;
            entry.relative = utterance.id;
            entry.key = utterance.id;
            // Must begin with exactly `name`: resolveInputs cuts that many characters off to get
            // the segment's times back.
            entry.madeFrom = entry.name + (utterance.segment
                                               ? " " + utterance.startText + " " + utterance.endText
                                               : std::string());
            if (!recording.command) {
                inputs.insert(absolutePath(recording.source, input.base));
            }
            entries.push_back(std::move(entry));
        }
    } else if (input.kind == PlanInput::Kind::kFolder) {
        for (const FoundFile& found : input.found) {
            PlanEntry entry;
            entry.relative = found.relative;
            entry.input = found.identity;
            entry.file = found.relative.empty() ? input.root : joinPath(input.root, found.relative);
            entry.name = found.relative.empty() ? input.root : found.relative;
            if (found.unreadableFolder) {
                entry.identifier = kBadFolderId;
                entry.message = "'" + entry.file + "': " + found.problem;
            } else if (!found.regular) {
                entry.identifier = kBadFileId;
                entry.message = "'" + entry.file + "': " + found.problem;
            }
            // A folder that could not be listed is no file an output could replace; a file that is
            // not regular still counts as an input.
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
            // `unique` and `entries` grow together, so the index stored here is also the path's
            // index in `entries`. For the list a, b, a the third path finds index 0, and the entry
            // of a ends with `listed` 2.
            const auto [place, added] = seen.emplace(path, unique.size());
            if (added) {
                unique.push_back(path);
                entries.emplace_back();
                entries.back().file = path;
            } else {
                ++entries[place->second].listed;
            }
        }
        for (PlanEntry& entry : entries) {
            entry.relative = relativeTo(input.base, entry.file);
            entry.name = isBelow(input.base, entry.file) ? entry.relative : entry.file;
            inputs.insert(entry.file);
        }
    }
    for (PlanEntry& entry : entries) {
        // An utterance keeps its id as key, whatever dots it holds. An entry with an empty
        // relative path keeps an empty key and so sorts first.
        if (!entry.relative.empty() && entry.utterance < 0) {
            entry.key = fileKey(entry.relative, options.keepExtension);
        }
    }
    std::sort(entries.begin(), entries.end(), [](const PlanEntry& a, const PlanEntry& b) {
        // std::string compares bytes, unsigned: the order of LC_ALL=C sort
        return a.key != b.key ? a.key < b.key : a.relative < b.relative;
    });

    // The outputs, over the whole list so that every shard agrees which file comes first.
    const std::string extension = formatName(options.format);
    std::unordered_map<std::string, std::size_t> claimed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PlanEntry& entry = entries[i];
        // An entry that has already failed claims no key, so it cannot turn a good file with the
        // same key into a duplicate.
        if (!entry.identifier.empty()) {
            if (entry.identifier == kBadFileId && options.format != OutputFormat::kArk) {
                // Not read (a FIFO, say), so that an output an earlier run made of it goes.
                entry.outputRelative = entry.key + "." + extension;
            }
            continue;
        }
        if (options.format == OutputFormat::kArk) {
            const std::string fault = keyFault(entry.key);
            if (!fault.empty()) {
                entry.identifier = kBadKeyId;
                entry.message = "its key '" + entry.key + "' " + fault +
                                ", which an archive's index cannot hold: rename the file";
                continue;
            }
            entry.output = entry.key;
        } else {
            entry.outputRelative = entry.key + "." + extension;
            entry.output = joinPath(outdir, entry.outputRelative);
            // Compared in absolute form, since `inputs` holds absolute paths while `outdir` may be
            // relative; the message shows the path as the user gave it. Leaving here also keeps
            // the key unclaimed.
            if (inputs.count(joinPath(outdirAbsolute, entry.outputRelative)) != 0) {
                entry.identifier = kOutputIsInputId;
                entry.message = "its output '" + entry.output + "' would replace an input";
                continue;
            }
        }
        // Output files that differ only in letter case or Unicode normalisation are one file
        // where the file system folds names: duplicates on every file system, so that a corpus
        // gives the same outputs everywhere. An archive's keys are not files.
        const bool files = options.format != OutputFormat::kArk;
        // emplace leaves an existing claim alone, so a third file with the key is also reported
        // against the first. The extension is left out of the claim because the outputs of a run
        // share it.
        const auto [first, added] = claimed.emplace(files ? foldedName(entry.key) : entry.key, i);
        if (!added) {
            const PlanEntry& earlier = entries[first->second];
            entry.identifier = kDuplicateOutputId;
            // A duplicate keeps the `output` it was given above, so `identifier` tells whether an
            // entry is to be done, not an empty `output`. The second wording arises for files
            // alone: an archive's keys clash only when they are equal.
            entry.message =
                earlier.key == entry.key
                    ? "'" + earlier.name + "' has the same key, " + entry.key +
                          (options.keepExtension ? ""
                                                 : " (--keep-extension keeps the extensions apart)")
                    : "its output '" + entry.outputRelative + "' and that of '" + earlier.name +
                          "', '" + earlier.outputRelative +
                          "', differ only in letter case or Unicode normalisation: one file "
                          "where a file system folds names";
        }
    }

    std::vector<PlanEntry> shard;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Deals the sorted entries out in turn: with 3 shards, shard 2 takes the indices 1, 4, 7
        // and so on. Failed entries are dealt like the others, so each is reported by one shard.
        // `shards` must be at least 1.
        if (static_cast<int64_t>(i % static_cast<std::size_t>(options.shards)) ==
            options.shard - 1) {
            shard.push_back(std::move(entries[i]));
        }
    }
    return shard;
}

// Call it once on a plan: the cut by the length of `name` below holds only while an utterance's
// `madeFrom` still begins with that name.
void resolveInputs(std::vector<PlanEntry>& plan) {
    std::unordered_map<std::string, std::string> folders;  // as given, as resolved
    for (PlanEntry& entry : plan) {
        if (entry.file.empty() || entry.command) {
            continue;  // a command is what its text says
        }
        const std::string folder = parentFolder(entry.file);
        auto found = folders.find(folder);
        // A folder that cannot be resolved is remembered too, as an empty string, and is not tried
        // again.
        if (found == folders.end()) {
            found = folders.emplace(folder, resolvedPath(folder)).first;
        }
        // An utterance's madeFrom is its recording's name, then its segment's times, which stay.
        const std::string segment =
            entry.utterance < 0 ? std::string() : entry.madeFrom.substr(entry.name.size());
        // Only the folder is resolved; the file's last part stays as written, even where it is a
        // symlink. With folder in/../a resolved to /r/a, x.wav with the times 0.5 and 1.2 gives
        // "/r/a/x.wav 0.5 1.2". Without a folder the whole text is empty, times included.
        entry.madeFrom =
            found->second.empty() ? "" : joinPath(found->second, lastPart(entry.file)) + segment;
    }
}

std::set<std::string> outputFolders(const std::vector<PlanEntry>& plan) {
    // OUTDIR itself is in the set from the start, so it is there for an archive or an empty shard
    // too.
    std::set<std::string> folders{""};
    for (const PlanEntry& entry : plan) {
        if (!entry.outputRelative.empty()) {
            folders.insert(parentFolderBelow(entry.outputRelative));
        }
    }
    return folders;
}
