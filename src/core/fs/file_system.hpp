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

// One directory entry, typed without following symbolic links where the file
// system can tell.
struct DirectoryEntry {
    std::string name;  // as text, bytes that are not UTF-8 replaced by U+FFFD
    bool is_real_directory = false;
    std::string bytes;  // the name as the directory holds it, when name is not that

    // What to join to the directory's path to reach the entry.
    const std::string& path_name() const { return bytes.empty() ? name : bytes; }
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
    // Makes the staging tree appear at target; target keeps its old tree on
    // failure. Problems that do not undo the swap go to warnings.
    virtual Status replace_tree(const std::string& target, const std::string& staging,
                                Warnings& warnings) = 0;
    virtual Result<std::string> resolve(const std::string& path) = 0;

    // The identity of what path names, following links; nothing when this
    // file system cannot tell (callers then fall back to cruder guards).
    virtual Result<std::optional<FileIdentity>> identity(const std::string& /*path*/) {
        return std::nullopt;
    }

    // True when path itself is a symbolic link (dangling or not); false where
    // this file system has no links.
    virtual Result<bool> is_link(const std::string& /*path*/) { return false; }

    // The entries of a directory, each typed without following links where
    // the file system can tell; elsewhere a directory is whatever is_dir says.
    virtual Result<std::vector<DirectoryEntry>> list_entries(const std::string& path);

    // Writes data to {root}/{relative} ("/"-separated, normal names only),
    // creating root and the directories on the way. Nothing at or below root
    // is followed if it is a symbolic link: such a link fails with "refusing
    // to write through symbolic link: {path}". Without overwrite any existing
    // entry, a dangling link included, fails with "refusing to overwrite
    // existing file: {path}".
    virtual Status write_below(const std::string& root, std::string_view relative,
                               std::string_view data, bool overwrite);
    // Makes a new link at `to` with the same target text as the link at
    // `from`; neither target is followed. Fails where this file system has no
    // links, and when anything stands at `to`.
    virtual Status copy_link(const std::string& from, const std::string& to);
    // Gives the regular file `to` the permission bits of the regular file
    // `from`, neither followed if it is a link; nothing where this file
    // system has no modes.
    virtual Status copy_mode(const std::string& /*from*/, const std::string& /*to*/) {
        return {};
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

// The only way skill files are written: write_below of the path's parent and
// name, so the parent is created, the file itself is never a followed link
// and an existing file stays unless overwrite is set.
Status write_file(FileSystem& fs, const std::string& path, std::string_view bytes, bool overwrite);

// ".{name}.mivora-tmp-{pid}-{counter}-{tag}" beside path: unique within the
// process, and the tag (this host's mark and a random part) keeps the name
// from being predicted or taken by another host sharing the directory.
Result<std::string> sibling_temp_path(std::string_view path);

// A new empty directory at a sibling_temp_path of path (its parent created
// first when missing), made by this call: a name that already stands (a link
// planted there included) is never used but skipped for another one.
Result<std::string> make_sibling_temp_dir(FileSystem& fs, std::string_view path);

// The parts of a sibling_temp_path name after the prefix.
struct SiblingTempName {
    long long pid = 0;
    std::string host_mark;  // empty for names made before the tag existed
};
std::optional<SiblingTempName> parse_sibling_temp_name(std::string_view entry,
                                                       std::string_view prefix);

// True for the name of any temporary sibling: ".{name}.mivora-tmp-...".
bool is_sibling_temp_name(std::string_view entry);

// This host's mark in temporary sibling names.
std::string host_mark();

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
// empty base gives name alone, an empty name base alone.
std::string join_path(std::string_view base, std::string_view name);

}  // namespace mivora::fs
