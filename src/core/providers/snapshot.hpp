#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace mivora::providers {

// One repository at one commit, as far as skill discovery needs it.
struct RepositorySnapshot {
    std::string source_ref;  // the ref written into skill source URLs
    std::string commit;
    std::map<std::string, std::string> files;  // "/"-separated path -> bytes, byte order
};

// A provider-returned path made relative and safe: leading and trailing "/"
// stripped, "." for the root, and any empty, "." or ".." segment refused.
Result<std::string> normalize_repository_path(std::string_view path);

// "repository response contains an unsafe path: {path}"
Error unsafe_path_error(std::string_view path);

// A commit id from a response goes into the next request's URL, so it must be
// what providers use: 40 (SHA-1) or 64 (SHA-256) hexadecimal digits.
Result<std::string> checked_commit_id(std::string id);

}  // namespace mivora::providers
