#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/file_system.hpp"
#include "core/util/error.hpp"

namespace mivora::fs {

// The operating system's file system. Stateless: any thread may use it.
class NativeFileSystem : public FileSystem {
public:
    // Reads at most limit + 1 bytes, so a file that grows after its size was
    // checked still fails instead of being read past the limit.
    Result<std::string> read_bytes(const std::string& path,
                                   std::optional<std::uint64_t> limit = std::nullopt) override;
    Status write_bytes(const std::string& path, std::string_view data) override;
    Result<std::vector<std::string>> list_files(const std::string& path) override;
    Result<bool> exists(const std::string& path) override;
    Result<bool> is_dir(const std::string& path) override;
    Status make_dir(const std::string& path, bool parents, bool exist_ok) override;
    // Never follows a symbolic link: a link, at the top or below, is removed
    // itself and what it points to stays.
    Status remove_tree(const std::string& path) override;
    // Flushes the staging tree to the disk, then swaps the trees in one rename
    // where the system can, so that target holds the old or the new tree at
    // every moment, also if the process or the machine dies. Once the new
    // tree is in place, failing to remove the old one is only a warning.
    // Leftover temporary siblings of target made on this host by processes
    // that are gone, an hour or more ago, are removed afterwards.
    Status replace_tree(const std::string& target, const std::string& staging,
                        Warnings& warnings) override;
    Result<std::string> resolve(const std::string& path) override;
    Result<std::optional<FileIdentity>> identity(const std::string& path) override;
    Result<bool> is_link(const std::string& path) override;
    Result<std::vector<DirectoryEntry>> list_entries(const std::string& path) override;
    // Walks below root one directory at a time with links refused, so that
    // no link, planted before or during the walk, is ever followed.
    Status write_below(const std::string& root, std::string_view relative, std::string_view data,
                       bool overwrite) override;
    Status copy_link(const std::string& from, const std::string& to) override;
    Status copy_mode(const std::string& from, const std::string& to) override;
    Result<std::optional<std::uint64_t>> file_size(const std::string& path) override;
};

// All entries of a directory but "." and "..", in no particular order.
Result<std::vector<DirectoryEntry>> read_directory_entries(const std::string& path);

// mkdir -p: path and its missing ancestors (0777 before the umask); an
// existing directory, or a link to one, is no error.
Status make_directories(const std::string& path);

// Bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace mivora::fs
