#pragma once

#include <string_view>

#include <toml++/toml.h>

#include "core/util/error.hpp"

namespace mivora {

// Parses a whole TOML document into its root table. A syntax error comes back
// as the reader's description; source_path only labels the reader's positions.
Result<toml::table> parse_toml(std::string_view text, std::string_view source_path = {});

}  // namespace mivora
