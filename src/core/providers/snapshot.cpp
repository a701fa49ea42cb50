/*
 * Checks values taken from provider responses before they are reused. Commit ids must be
 * hexadecimal with a SHA-1 or SHA-256 length, and paths are made relative with empty, "." or ".."
 * segments refused. Offending text is made lossy UTF-8 and passed through server_text before it
 * goes into an error message.
 */
#include "core/providers/snapshot.hpp"

#include <fmt/format.h>

#include "core/net/server_text.hpp"
#include "core/util/utf8.hpp"

namespace mivora::providers {

Error unsafe_path_error(std::string_view path) {
    return Error(fmt::format("repository response contains an unsafe path: {}",
                             net::server_text(utf8::lossy(path))));
}

Result<std::string> checked_commit_id(std::string id) {
    // Either letter case passes. An empty id passes the hex test but fails the length test.
    bool hex = id.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex || (id.size() != 40 && id.size() != 64)) {
        return fail(fmt::format("repository response contains an invalid commit id: {}",
                                net::server_text(utf8::lossy(id))));
    }
    return id;
}

Result<std::string> normalize_repository_path(std::string_view path) {
    std::string_view stripped = path;
    while (!stripped.empty() && stripped.front() == '/') stripped.remove_prefix(1);
    while (!stripped.empty() && stripped.back() == '/') stripped.remove_suffix(1);
    // "", "/", "///" and "/./" all reduce to "." for the repository root.
    if (stripped.empty() || stripped == ".") return std::string(".");
    std::size_t start = 0;
    // The loop runs while start <= size, so the segment after the last slash is still checked.
    // With outer slashes gone, an empty segment can only come from "//" inside: "a//b" yields ""
    // at start 2 and is refused, and "/a/b/" returns "a/b".
    while (start <= stripped.size()) {
        std::size_t end = stripped.find('/', start);
        if (end == std::string_view::npos) end = stripped.size();
        std::string_view segment = stripped.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            // The error quotes the path as received, not the stripped form.
            return std::unexpected(unsafe_path_error(path));
        }
        start = end + 1;
    }
    return std::string(stripped);
}

}  // namespace mivora::providers
