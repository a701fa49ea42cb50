#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace mivora::providers {

// Bounds enforced while a repository archive streams; absent means unbounded.
struct ArchiveRules {
    std::optional<std::uint64_t> max_entries;      // entries of any kind
    std::optional<std::uint64_t> max_file_bytes;   // declared size of one file
    std::optional<std::uint64_t> max_total_bytes;  // declared sizes of all files
};

inline constexpr std::uint64_t kMaxArchiveEntries = 100000;
inline constexpr std::uint64_t kMaxFileBytes = 10485760;    // 10 MiB
inline constexpr std::uint64_t kMaxTotalBytes = 524288000;  // 500 MiB

// Reads a gzip-compressed tar held in memory, entry by entry. Only regular
// files are kept (links, devices and directories are skipped); the top-level
// directory is dropped from every path and the rest must pass the
// repository-path rule. A later entry with the same path replaces an earlier one.
Result<std::map<std::string, std::string>> read_repository_archive(std::string_view archive,
                                                                   const ArchiveRules& rules);

}  // namespace mivora::providers
