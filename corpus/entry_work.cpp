/*
 * Takes plan entries from audio to a finished ledger row. processGroup sends a whole file through
 * process and extract, and the stale utterances of one recording through extractRecording; both
 * paths hand good features to complete and failures to finishWithout. Without an archive, complete
 * writes the output and finishes the row itself. With one, it offers the features to the queue,
 * and writeTurn later appends them, stores the record and finishes the row. An entry that fails or
 * is too short gives up its place in the queue through passTurn.
 */
#include "entry_work.h"

#include <new>
#include <utility>

#include "decoding.h"
#include "identifiers.h"
#include "paths.h"
#include "recordings.h"
#include "records.h"

namespace {
// A row of the plan's entry, its status and outputs yet to be told.
ReportRow rowOf(const PlanEntry& entry) {
    ReportRow row;
    row.file = entry.name;
    row.key = entry.key;
    return row;
}
}  // namespace

ReportRow failedRow(const PlanEntry& entry, const std::string& identifier,
                    const std::string& message) {
    ReportRow row = rowOf(entry);
    row.identifier = identifier;
    row.message = message;
    return row;
}

std::string pathRead(const PlanEntry& entry, int copies, const std::string& copiesFolder) {
    // A file with a decoded copy is read from the copy; it stays the file of its row and output.
    return hasCopy(copies, entry.relative) ? joinPath(copiesFolder, entry.relative) : entry.file;
}

ReportRow EntryWork::skippedRow(std::size_t i, const Record& record,
                                const std::string& output) const {
    ReportRow row = rowOf(place_.plan[i]);
    row.output = output;
    row.status = FileStatus::kSkipped;
    row.message = record.note;
    row.summary = record.summary;
    return row;
}

void EntryWork::finishWithout(std::size_t i, ReportRow row) {
    // A reference into row, so it must not be read once the row has been moved into the ledger
    // below.
    const std::string& identifier = row.identifier;
    const bool theirs = identifier == kDuplicateOutputId || identifier == kOutputIsInputId ||
                        identifier == kUnsafeOutputId;
    // The order of the tests matters: outputs is set for mat and npy runs, so the archive test has
    // to come before the call through it, and removeStale, which deletes, comes last.
    if (place_.archive == nullptr && !theirs && place_.outputs->removeStale(place_.plan[i])) {
        row.message += std::string(row.message.empty() ? "" : "; ") + "its output '" +
                       place_.plan[i].outputRelative + "' of an earlier run was removed";
    }
    // The null record tells the ledger that no record goes with this row.
    place_.ledger.finish(i, std::move(row), nullptr);
}

void EntryWork::passTurn(std::size_t i) {
    // Without an archive there is no queue, so callers may pass a turn without asking which kind
    // of run this is.
    if (place_.queue) {
        place_.queue->pass(i);
    }
}

void EntryWork::processGroup(const std::vector<std::size_t>& group, std::size_t thread) {
    // The first entry decides for the group, which must not be empty. A negative utterance means a
    // whole file, and then the rest of the group is not looked at.
    if (place_.plan[group.front()].utterance < 0) {
        process(group.front(), thread);
        return;
    }
    std::vector<std::size_t> todo;
    for (const std::size_t i : group) {
        if (place_.freshness[i].upToDate) {
            process(i, thread);  // copied from the archive set aside
        } else {
            todo.push_back(i);
        }
    }
    // When all utterances are up to date the recording is not decoded. The check is also needed
    // because extractRecording takes the front of the list.
    if (!todo.empty()) {
        extractRecording(todo, thread);
    }
}

void EntryWork::extractRecording(const std::vector<std::size_t>& todo, std::size_t thread) {
    RecordingRequest request;
    for (const std::size_t i : todo) {
        request.utterances.push_back(
            &place_.data.utterances[static_cast<std::size_t>(place_.plan[i].utterance)]);
    }
    request.recording = &place_.data.recordings[request.utterances.front()->recording];
    request.channel = place_.options.channel;
    request.normalise = place_.options.normalise;
    request.stop = &place_.stopped;
    request.context = &place_.contexts[thread];
    request.decoder = &place_.decoders[thread];
    request.scratchFolder = place_.folder.stateFolder();
    request.scratchPath = joinPath(place_.outdir, kStateFolder);
    request.names = &place_.folder.names();
    // One past the last utterance handed to the callback, which relies on k rising from 0. If
    // memory runs out while the fourth of five is being prepared, told is 3 and the handler below
    // fails k = 3 and 4.
    std::size_t told = 0;
    try {
        recordingFeatures(request, [&](std::size_t k, AudioFeatures& features) {
            const std::size_t i = todo[k];
            told = k + 1;
            // A negative frame count marks a failure whose cause is in features.failure; zero is a
            // valid count, which complete treats as too short.
            if (features.frames < 0) {
                finishWithout(i, failedRow(place_.plan[i], features.failure.identifier,
                                           features.failure.message));
                passTurn(i);
            } else {
                complete(i, features);
            }
        });
    } catch (const std::bad_alloc&) {
        for (std::size_t k = told; k < todo.size(); ++k) {
            const PlanEntry& entry = place_.plan[todo[k]];
            finishWithout(todo[k], failedRow(entry, kOutOfMemoryId,
                                             "not enough memory for " + entry.key + " of '" +
                                                 entry.name + "'"));
            passTurn(todo[k]);
        }
    }
}

void EntryWork::process(std::size_t i, std::size_t thread) {
    try {
        if (place_.freshness[i].upToDate) {  // an up-to-date entry of an archive written anew
            // A copy carries no features, just the old record and the old place in the archive.
            // The queue is used unchecked, so an up-to-date entry may come here only in an archive
            // run.
            ArchiveTurn turn;
            turn.copy = true;
            turn.record = place_.freshness[i].record;
            turn.old = place_.freshness[i].indexed;
            place_.queue->offer(i, std::move(turn));
        } else {
            extract(i, thread);
        }
    } catch (const std::bad_alloc&) {
        // Caught per entry, so that a file too large for memory costs its own row and the thread
        // can go on to other work.
        const PlanEntry& entry = place_.plan[i];
        finishWithout(
            i, failedRow(entry, kOutOfMemoryId, "not enough memory for '" + entry.file + "'"));
        passTurn(i);
    }
}

void EntryWork::extract(std::size_t i, std::size_t thread) {
    const PlanEntry& entry = place_.plan[i];
    AudioRequest request;
    request.path = pathRead(entry, place_.copies, place_.options.decoded);
    request.channel = place_.options.channel;
    request.normalise = place_.options.normalise;
    request.stop = &place_.stopped;
    request.context = &place_.contexts[thread];
    request.decoder = &place_.decoders[thread];
    // begin and end bracket the decoding for this thread; end has to stay ahead of the returns
    // below.
    request.decoded = place_.watch.begin(thread, i);
    AudioFeatures decoded = fileFeatures(request);
    place_.watch.end(thread);
    if (decoded.frames < 0) {
        // Returning before finishWithout also keeps an earlier run's output, which that call could
        // remove.
        if (stoppedBy(decoded.failure)) {
            return;  // not done: left out of the report
        }
        finishWithout(i, failedRow(entry, decoded.failure.identifier, decoded.failure.message));
        passTurn(i);
        return;
    }
    complete(i, decoded);
}

void EntryWork::complete(std::size_t i, AudioFeatures& decoded) {
    const PlanEntry& entry = place_.plan[i];
    ReportRow row = rowOf(entry);
    // Taken while the block is still here: an archive turn moves it out of decoded further down.
    row.summary = summaryOf(decoded.facts, decoded.frames, decoded.block.get());
    row.message = fileNote(decoded.facts, place_.options.normalise);
    // Too short for a single frame: the row keeps its summary and note but no output is written,
    // and one left by an earlier run is removed.
    if (decoded.frames == 0) {
        row.status = FileStatus::kShort;
        finishWithout(i, std::move(row));
        passTurn(i);
        return;
    }
    Record record;
    record.output = recordKey(entry, place_.options.format, place_.archiveName);
    record.input = entry.madeFrom;
    record.inputFile = place_.freshness[i].input;
    record.options = place_.optionsText;
    record.summary = row.summary;
    record.note = row.message;
    if (place_.archive != nullptr) {
        // The row leaves here without status or output, which writeTurn fills in once the entry
        // has been written.
        ArchiveTurn turn;
        turn.block = std::move(decoded.block);
        turn.frames = decoded.frames;
        turn.row = std::move(row);
        turn.record = std::move(record);
        place_.queue->offer(i, std::move(turn));
        return;
    }
    const char* identifier = "";
    std::string message;
    if (!place_.outputs->write(entry, decoded.block, decoded.frames, row.summary.rate, record,
                               identifier, message)) {
        finishWithout(i, failedRow(entry, identifier, message));
        return;
    }
    row.status = FileStatus::kOk;
    row.output = entry.outputRelative;
    place_.ledger.finish(i, std::move(row), &record);
}

void EntryWork::writeTurn(std::size_t i, ArchiveTurn& turn) {
    // A copy, because the place in the new archive is filled in here while turn.record is still
    // needed for a skipped row.
    Record record = turn.record;
    // Handed to copy and append, which supply the entry's offset and length; the record can be
    // stored only once these are known.
    const auto keepRecord = [&](const ArchiveEntry& at, std::string& error) {
        record.offset = at.offset;
        record.length = at.length;
        return place_.folder.records().append(record, error);
    };
    ArchiveEntry placed;
    std::string error;
    const bool written = turn.copy ? place_.archive->copy(turn.old, keepRecord, placed, error)
                                   : place_.archive->append(place_.plan[i].output, turn.block.get(),
                                                            turn.frames, keepRecord, placed, error);
    if (!written) {
        place_.ledger.finish(i, failedRow(place_.plan[i], kWriteFailedId, error), nullptr);
        return;
    }
    ReportRow row = turn.copy ? skippedRow(i, turn.record, "") : std::move(turn.row);
    // Set for both kinds of turn; it replaces the empty output that skippedRow was given.
    row.output = place_.archive->name();
    if (!turn.copy) {
        row.status = FileStatus::kOk;
    }
    place_.ledger.finish(i, std::move(row), &record);
}
