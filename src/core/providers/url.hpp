#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"

namespace mivora::providers {

// An absolute URL taken apart by the URL parser. Parts are raw (not
// percent-decoded) except the host, which is lower-cased.
struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::optional<std::string> port;  // only when the URL states one
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool has_credentials = false;
};

// Any scheme is accepted; the parser's own message is the error.
Result<ParsedUrl> parse_url(std::string_view text);

// The path split on "/", empty segments skipped, each segment percent-decoded
// with invalid UTF-8 replaced.
std::vector<std::string> path_segments(std::string_view path);

// The explicit port, or the scheme's default one (443 for https, 80 for http).
std::string effective_port(const ParsedUrl& url);

}  // namespace mivora::providers
