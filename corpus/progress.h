// What the closing lines say of a folder's files that a run did not take.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// "3 .m4a files left out", "3 .m4a and 1 extensionless files left out", up to three extensions
// and then "and 7 other files"; empty for none. `leftOut` as CorpusResult holds it.
std::string leftOutText(const std::vector<std::pair<std::string, int64_t>>& leftOut);

// Why a folder gives nothing to do: "no audio file in 'in' (3 .m4a files left out): a folder's
// files are taken by their extension, in any letter case: wav, flac, ... or sph".
std::string noFilesMessage(const std::string& folder,
                           const std::vector<std::pair<std::string, int64_t>>& leftOut);
