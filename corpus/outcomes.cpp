// What each outcome of a run is called: its name and, for one that did nothing or stopped, its
// identifier.
#include "identifiers.h"
#include "mfcc39_corpus.h"

// Both functions here are switches over CorpusOutcome without a default case, so a compiler that
// checks switches can point out an enumerator added without a case of its own.
const char* outcomeIdentifier(CorpusOutcome outcome) noexcept {
    switch (outcome) {
        case CorpusOutcome::kBadOptions:
            return kBadOptionId;
        case CorpusOutcome::kBadInput:
            return kBadInputId;
        case CorpusOutcome::kBadOutdir:
            return kBadOutdirId;
        case CorpusOutcome::kStopped:
            return kStoppedId;
        case CorpusOutcome::kNoFiles:
            return kNoFilesId;
        case CorpusOutcome::kDone:
        case CorpusOutcome::kSomeFailed:
            break;
    }
    // kDone and kSomeFailed come here: a caller tests for an empty text, not for null.
    return "";
}

const char* outcomeName(CorpusOutcome outcome) noexcept {
    switch (outcome) {
        case CorpusOutcome::kDone:
            return "done";
        case CorpusOutcome::kSomeFailed:
            return "someFailed";
        case CorpusOutcome::kStopped:
            return "stopped";
        case CorpusOutcome::kBadOptions:
            return "badOptions";
        case CorpusOutcome::kBadInput:
            return "badInput";
        case CorpusOutcome::kNoFiles:
            return "noFiles";
        case CorpusOutcome::kBadOutdir:
            break;
    }
    // kBadOutdir breaks out to this line, so a value outside the enumeration would be named
    // badOutdir too.
    return "badOutdir";
}
