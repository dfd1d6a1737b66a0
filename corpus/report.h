// The report of a run as a tab-separated file, and its numbers as text.
#pragma once

#include <string>
#include <vector>

#include "files.h"
#include "mfcc39_corpus.h"

// The report's first line: its columns.
extern const char* const kReportHeader;

// One row as a line of the report, without its line feed.
std::string reportLine(const ReportRow& row);

// `value` with `decimals` digits after the point, whatever the locale.
std::string fixedNumber(double value, int decimals);

// The shortest text that reads back as `value`, whatever the locale.
std::string shortestNumber(double value);

// The peak as the report gives it: dB full scale to 0.01 dB, "-inf" for silence.
std::string peakText(double peakDb);

// Writes the report of `rows` as `name` in the open folder, under a temporary name first; false
// with `error` set.
bool writeReport(int folder, const std::string& name, const std::vector<ReportRow>& rows,
                 TemporaryNames& names, std::string& error);
