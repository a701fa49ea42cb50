#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivora::deps {

// One record of comma-separated text; empty when it could not be read (a
// stray or unterminated quote, bytes that are not UTF-8).
using CsvRow = std::optional<std::vector<std::string>>;

// Reads RFC 4180 text: fields separated by ",", records by "\n" or "\r\n",
// quoted fields may hold commas, line breaks and doubled quotes. A record
// that cannot be read costs the one line it starts on; the reader goes on
// with the next.
// Blank lines are not records.
std::vector<CsvRow> read_csv(std::string_view text);

}  // namespace mivora::deps
