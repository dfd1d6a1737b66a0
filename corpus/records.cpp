/*
 * Turns records into tab-separated lines and back, and keeps a run's journal of them. open() loads
 * the records files of the state folder into byOutput_, then opens this plan's own for appending,
 * so it has to succeed before append() is called. append() and rewrite() change the disk alone:
 * byOutput_ stays as open() read it. Both hold appending_, because they share journal_, which
 * rewrite() replaces.
 */
#include "records.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fields.h"

namespace {
constexpr const char* kRecordTag = "r2";  // the line format's version
// The tag at index 0 and nineteen values after it. recordLine sets their order and parseRecordLine
// reads them by index, so a change of layout must be made in both, with a new tag so that lines of
// the old layout are turned down.
constexpr std::size_t kRecordFields = 20;
constexpr const char* kRecordsSuffix = ".records";
// The records of an output that has none; made as the program or module loads, since a
// function-local static made at its first use by a run's thread would leave a process forked
// meanwhile its guard held for good.
const std::vector<Record> kNoRecords;

std::string number(int64_t value) {
    return std::to_string(value);
}

// A double that reads back exactly.
std::string exactNumber(double value) {
    char text[40];
    // Seventeen significant digits tell any two doubles apart. With sign, point and exponent the
    // text has at most 24 characters, as in -2.2250738585072014e-308, so it is never cut. An
    // infinity is written as "-inf" or "inf", which strtod reads back.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool parseInteger(const std::string& text, int64_t& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise make a good number fail.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must have reached the terminator: "12x" stops at the x and is refused.
    // `value` is untouched on failure.
    if (errno != 0 || *end != '\0') {
        return false;
    }
    value = parsed;
    return true;
}

bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // Unlike parseInteger, this stores a value even when the text is then refused.
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

}  // namespace

std::string recordKey(const PlanEntry& entry, OutputFormat format, const std::string& planName) {
    if (format == OutputFormat::kArk) {
        return planName + ".ark:" + entry.output;
    }
    return entry.outputRelative;
}

std::string recordLine(const Record& record) {
    // The options and the digest go in unescaped, so neither may hold a tab or a line feed: a tab
    // would give 21 fields, and parseRecordLine would refuse the line. Device and inode numbers
    // are written as signed; a 64-bit inode with its top bit set becomes negative here, and the
    // cast back on reading restores it.
    const std::string fields[kRecordFields] = {
        kRecordTag,
        escapeField(record.output),
        escapeField(record.input),
        number(static_cast<int64_t>(record.inputFile.device)),
        number(static_cast<int64_t>(record.inputFile.inode)),
        number(record.inputFile.size),
        number(record.inputFile.modifiedNs),
        record.options,
        number(static_cast<int64_t>(record.file.device)),
        number(static_cast<int64_t>(record.file.inode)),
        number(record.file.size),
        number(record.file.modifiedNs),
        number(record.offset),
        number(record.length),
        number(record.summary.frames),
        exactNumber(record.summary.seconds),
        number(record.summary.rate),
        exactNumber(record.summary.peakDb),
        record.summary.sha256,
        escapeField(record.note),
    };
    std::string line = fields[0];
    for (std::size_t i = 1; i < kRecordFields; ++i) {
        line += '\t';
        line += fields[i];
    }
    return line;
}

bool parseRecordLine(const std::string& line, Record& record) {
    const std::vector<std::string> fields = splitTabs(line);
    // The count is checked first, so that the fixed indexes below are all in range.
    if (fields.size() != kRecordFields || fields[0] != kRecordTag) {
        return false;
    }
    int64_t inputDevice = 0;
    int64_t inputInode = 0;
    int64_t device = 0;
    int64_t inode = 0;
    int64_t rate = 0;
    // The chain stops at the first field that fails and leaves the record partly filled, so a
    // caller must drop the record when this returns false.
    const bool parsed =
        unescapeField(fields[1], record.output) && unescapeField(fields[2], record.input) &&
        parseInteger(fields[3], inputDevice) && parseInteger(fields[4], inputInode) &&
        parseInteger(fields[5], record.inputFile.size) &&
        parseInteger(fields[6], record.inputFile.modifiedNs) && parseInteger(fields[8], device) &&
        parseInteger(fields[9], inode) && parseInteger(fields[10], record.file.size) &&
        parseInteger(fields[11], record.file.modifiedNs) &&
        parseInteger(fields[12], record.offset) && parseInteger(fields[13], record.length) &&
        parseInteger(fields[14], record.summary.frames) &&
        parseDouble(fields[15], record.summary.seconds) && parseInteger(fields[16], rate) &&
        parseDouble(fields[17], record.summary.peakDb) && unescapeField(fields[19], record.note);
    // A SHA-256 digest in hexadecimal is 64 characters; the length alone is checked here.
    if (!parsed || fields[18].size() != 64) {
        return false;
    }
    record.options = fields[7];
    record.inputFile.device = static_cast<dev_t>(inputDevice);
    record.inputFile.inode = static_cast<ino_t>(inputInode);
    record.file.device = static_cast<dev_t>(device);
    record.file.inode = static_cast<ino_t>(inode);
    record.summary.rate = static_cast<int32_t>(rate);
    record.summary.sha256 = fields[18];
    return true;
}

bool RecordStore::open(int stateFolder, const std::string& planName, std::string& error) {
    stateFolder_ = stateFolder;
    fileName_ = planName + kRecordsSuffix;
    // closedir closes the descriptor its listing was made from, so the listing gets one of its own
    // and stateFolder stays open for the calls below.
    Descriptor copy = reopenFolder(stateFolder);
    DIR* listing = copy ? fdopendir(copy.get()) : nullptr;
    if (listing == nullptr) {
        error = std::string("cannot read the output folder's records: ") + std::strerror(errno);
        return false;
    }
    copy.release();  // the listing owns it now
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        const std::size_t suffix = std::strlen(kRecordsSuffix);
        // Something must stand before the suffix: "train.records" passes with 13 characters
        // against 8, while a bare ".records" does not.
        if (name.size() > suffix && name[0] != '.' &&
            name.compare(name.size() - suffix, suffix, kRecordsSuffix) == 0) {
            names.push_back(name);
        }
    }
    closedir(listing);
    // This plan's own last, so that its records come last among those of an output.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names in a folder are unique, so this moves one name at most; met again at the last
        // index, it is swapped with itself, to no effect.
        if (names[i] == fileName_) {
            std::swap(names[i], names.back());
        }
    }
    for (const std::string& name : names) {
        std::string cause;
        const Descriptor file = openOwnFile(stateFolder, name, O_RDONLY, cause);
        std::string text;
        if (!file || !readWhole(file.get(), text)) {
            continue;  // another run's, gone meanwhile: its outputs are redone
        }
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start)) {
            Record record;
            record.own = name == fileName_;
            record.plan = name.substr(0, name.size() - std::strlen(kRecordsSuffix));
            // A line that does not parse is passed over and the rest are still read.
            if (parseRecordLine(text.substr(start, end - start), record)) {
                // std::move is just a cast here: the record is moved inside push_back, after its
                // output has served as the key.
                byOutput_[record.output].push_back(std::move(record));
            }
        }
        // A last line without its line feed was cut short by a kill: it is no record.
    }
    std::string cause;
    journal_ = openOwnFile(stateFolder, fileName_, O_WRONLY | O_CREAT | O_APPEND, cause);
    if (!journal_) {
        error = "cannot write the output folder's records " + fileName_ + ": " + cause;
        return false;
    }
    return true;
}

const std::vector<Record>& RecordStore::recordsOf(const std::string& output) const {
    const auto found = byOutput_.find(output);
    // Both arms are lvalues of one type, so no temporary is made and the reference stays valid
    // after the return.
    return found == byOutput_.end() ? kNoRecords : found->second;
}

bool RecordStore::append(const Record& record, std::string& error) {
    // The line feed goes out in the same buffer as the record, since open() takes a line without
    // one for cut short.
    const std::string line = recordLine(record) + "\n";
    const std::lock_guard<std::mutex> guard(appending_);
    if (!writeAll(journal_.get(), line.data(), line.size())) {
        error = "cannot write the output folder's records: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

bool RecordStore::rewrite(const std::vector<Record>& records, TemporaryNames& names,
                          std::string& error) {
    std::string text;
    for (const Record& record : records) {
        text += recordLine(record);
        text += '\n';
    }
    // Held until journal_ is open on the new file: an append between the replacement and the
    // reopening would go to the old file and be lost.
    const std::lock_guard<std::mutex> guard(appending_);
    const auto contents = [&](int fd, std::string&) {
        return writeAll(fd, text.data(), text.size());
    };
    if (!writeWholeFile(stateFolder_, fileName_, "the output folder's records", names, contents,
                        error)) {
        return false;
    }
    // Appends go on in the file that now holds the records.
    std::string cause;
    // There is no O_CREAT, as the file was put in place just above; should it be missing, that is
    // reported instead of an empty one being started.
    journal_ = openOwnFile(stateFolder_, fileName_, O_WRONLY | O_APPEND, cause);
    if (!journal_) {
        error = "cannot write the output folder's records " + fileName_ + ": " + cause;
        return false;
    }
    return true;
}
