// What the threads do with a run's entries: a file decoded, extracted and written, or a
// recording's utterances cut from one decoding; each entry's row finished in the ledger with the
// record that holds for its output, and for an archive its turn offered to the queue, which
// writes it in plan order. An entry that ends with no output takes with it the output that an
// earlier run made for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "archive.h"
#include "archive_queue.h"
#include "data_directory.h"
#include "decoding_watch.h"
#include "freshness.h"
#include "ledger.h"
#include "mfcc39_audio.h"
#include "mfcc39_corpus.h"
#include "output_folder.h"
#include "outputs.h"
#include "plan.h"

// The row of an entry that failed with `identifier` and `message`.
ReportRow failedRow(const PlanEntry& entry, const std::string& identifier,
                    const std::string& message);

// The path that the entry's audio is read from: its decoded copy in the open folder `copies`
// (named `copiesFolder`; -1 for none) when there is one, else its own file. The copy stays the
// file of its row and output.
std::string pathRead(const PlanEntry& entry, int copies, const std::string& copiesFolder);

// What the work reads and writes, settled before the threads start; the run owns each of them.
struct WorkPlace {
    const CorpusOptions& options;
    const std::vector<PlanEntry>& plan;
    const std::vector<Freshness>& freshness;
    const DataDirectory& data;
    OutputFolder& folder;
    Ledger& ledger;
    DecodingWatch& watch;
    std::vector<FeatureContext>& contexts;  // one per thread, kept from one file to the next
    std::vector<DecoderState>& decoders;    // likewise
    const std::atomic<bool>& stopped;
    int copies;                      // the folder of decoded copies, -1 for none
    std::string outdir;              // as given
    std::string optionsText;         // the options as records hold them
    std::string archiveName;         // the archive's and its index's, without .ark
    OutputFiles* outputs = nullptr;  // for mat and npy
    Archive* archive = nullptr;      // for ark, with
    ArchiveQueue* queue = nullptr;   // the order it is written in
};

class EntryWork {
  public:
    explicit EntryWork(const WorkPlace& place) : place_(place) {}

    // Thread `thread` does a piece of work: one entry, or utterances of one recording.
    void processGroup(const std::vector<std::size_t>& group, std::size_t thread);

    // The queue's turn of entry i: its features (or its up-to-date entry copied from the archive
    // set aside) appended to the archive and its row finished.
    void writeTurn(std::size_t i, ArchiveTurn& turn);

    // Entry i ends with `row` and no output that it vouches for: an output an earlier run made
    // for it goes, unless it is another file's (a duplicate), an input, or not the engine's.
    void finishWithout(std::size_t i, ReportRow row);

    // The row of entry i skipped as up to date, with its record's summary and note.
    ReportRow skippedRow(std::size_t i, const Record& record, const std::string& output) const;

    // Entry i takes no turn in the archive.
    void passTurn(std::size_t i);

  private:
    void process(std::size_t i, std::size_t thread);
    void extract(std::size_t i, std::size_t thread);
    void extractRecording(const std::vector<std::size_t>& todo, std::size_t thread);
    void complete(std::size_t i, AudioFeatures& decoded);

    WorkPlace place_;
};
