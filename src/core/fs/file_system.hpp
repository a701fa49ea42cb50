#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"

namespace mivora::fs {

inline constexpr std::uint64_t kDefaultReadLimit = 104857600;  // 100 MiB

// Device and inode of a directory: two paths with the same identity are the
// same directory, however they were reached.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The one interface through which skill operations touch files: the disk
// (NativeFileSystem) or an object supplied by the host program. Paths are
// used exactly as given; bytes travel in std::string.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual Result<std::string> read_bytes(const std::string& path,
                                           std::optional<std::uint64_t> limit = std::nullopt) = 0;
    virtual Status write_bytes(const std::string& path, std::string_view data) = 0;
    // Entry names, in no particular order, without "." and "..".
    virtual Result<std::vector<std::string>> list_files(const std::string& path) = 0;
    virtual Result<bool> exists(const std::string& path) = 0;
    virtual Result<bool> is_dir(const std::string& path) = 0;
    virtual Status make_dir(const std::string& path, bool parents, bool exist_ok) = 0;
    // Removes path and everything below it; a symbolic link is removed itself,
    // never followed.
    virtual Status remove_tree(const std::string& path) = 0;
    // Makes the staging tree appear at target; target keeps its old tree on failure.
    virtual Status replace_tree(const std::string& target, const std::string& staging) = 0;
    virtual Result<std::string> resolve(const std::string& path) = 0;

    // The identity of what path names, following links; nothing when this
    // file system cannot tell (callers then fall back to cruder guards).
    virtual Result<std::optional<FileIdentity>> identity(const std::string& /*path*/) {
        return std::nullopt;
    }

    // The size of the file path names, following links; nothing when this
    // file system cannot tell without reading the file.
    virtual Result<std::optional<std::uint64_t>> file_size(const std::string& /*path*/) {
        return std::nullopt;
    }
};

// read_bytes with the default limit, checked to be UTF-8.
Result<std::string> read_text(FileSystem& fs, const std::string& path);
Status write_text(FileSystem& fs, const std::string& path, std::string_view text);

// The only way skill files are written: creates the parent directory and
// refuses to replace an existing file unless overwrite is set.
Status write_file(FileSystem& fs, const std::string& path, std::string_view bytes, bool overwrite);

// ".{name}.mivora-tmp-{pid}-{counter}" beside path, unique within the process.
Result<std::string> sibling_temp_path(std::string_view path);

// The marker that every temporary sibling of a directory called name starts with.
std::string sibling_temp_prefix(std::string_view name);

// A path's parent and last component, trailing "/" ignored. The parent of a
// bare name is "" and that of "/x" is "/"; "", "/" and "//" have none. The
// name may be "." or ".." (not a normal name).
struct PathSplit {
    std::string parent;
    std::string name;
};
std::optional<PathSplit> split_path(std::string_view path);

// True for a last component that names an entry: not empty, ".", "..".
bool is_normal_name(std::string_view name);

// base joined with name by "/", without doubling a trailing "/" of base; an
// empty base gives name alone.
std::string join_path(std::string_view base, std::string_view name);

}  // namespace mivora::fs
