#include "core/fs/native_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/util/utf8.hpp"

namespace mivora::fs {

namespace {

constexpr std::size_t kReadChunk = 65536;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, reporting the failure that a destructor would swallow.
    Status close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return std::unexpected(last_os_error());
        return {};
    }

private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

Error size_error(std::uint64_t size, std::uint64_t limit, const std::string& path) {
    return Error(fmt::format("file size {} exceeds maximum {} bytes: {}", size, limit, path));
}

// The system's rename that swaps two entries in one step; false with errno
// ENOSYS or EINVAL where the system or the file system has none.
bool exchange_entries(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#elif defined(__APPLE__) && defined(RENAME_SWAP)
    return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0;
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return false;
#endif
}

bool exchange_unsupported(int error_number) {
    return error_number == ENOSYS || error_number == EINVAL || error_number == ENOTSUP ||
           error_number == EOPNOTSUPP;
}

Status rename_path(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_os_error());
    return {};
}

// True for "{prefix}{pid}-{counter}" where pid is another process that is gone.
bool is_abandoned_sibling(std::string_view entry, std::string_view prefix) {
    if (!entry.starts_with(prefix)) return false;
    const std::string_view rest = entry.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return false;
    long long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 1000000000) return false;
        pid = pid * 10 + (c - '0');
    }
    for (char c : rest.substr(dash + 1)) {
        if (c < '0' || c > '9') return false;
    }
    if (pid <= 0 || pid == static_cast<long long>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A process killed while replacing target leaves its staging tree (or, where
// the swap is not atomic, its backup) beside target; a later discovery of the
// skills directory would stumble over it. Siblings of live processes stay.
void remove_abandoned_siblings(NativeFileSystem& fs, const std::string& target) {
    auto split = split_path(target);
    if (!split || !is_normal_name(split->name)) return;
    const std::string directory = split->parent.empty() ? "." : split->parent;
    auto entries = fs.list_files(directory);
    if (!entries) return;
    const std::string prefix = sibling_temp_prefix(split->name);
    for (const std::string& entry : *entries) {
        if (is_abandoned_sibling(entry, prefix)) {
            (void)fs.remove_tree(join_path(split->parent, entry));
        }
    }
}

// mkdir of path, creating missing ancestors first when that is what failed.
Status make_directories(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    const int error_number = errno;
    struct stat info {};
    if (error_number == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return {};
    }
    auto split = split_path(path);
    if (error_number != ENOENT || !split || split->parent.empty() || split->parent == path) {
        return std::unexpected(os_error(error_number));
    }
    if (auto parent = make_directories(split->parent); !parent) return parent;
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    if (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return std::unexpected(last_os_error());
}

}  // namespace

Result<std::string> NativeFileSystem::read_bytes(const std::string& path,
                                                 std::optional<std::uint64_t> limit) {
    const std::uint64_t max = limit.value_or(kDefaultReadLimit);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
    if (static_cast<std::uint64_t>(info.st_size) > max) {
        return std::unexpected(size_error(static_cast<std::uint64_t>(info.st_size), max, path));
    }
    // Non-blocking so that a named pipe among a skill's files cannot stall a load.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::unexpected(last_os_error());

    std::string data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        // One byte past the limit is enough to know that the file grew beyond it.
        const std::uint64_t wanted = std::min<std::uint64_t>(kReadChunk, max + 1 - data.size());
        const ssize_t got = ::read(file.get(), chunk.data(), static_cast<std::size_t>(wanted));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        if (got == 0) break;
        data.append(chunk.data(), static_cast<std::size_t>(got));
        if (data.size() > max) {
            struct stat now {};
            std::uint64_t size = data.size();
            if (::fstat(file.get(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) > size) {
                size = static_cast<std::uint64_t>(now.st_size);
            }
            return std::unexpected(size_error(size, max, path));
        }
    }
    return data;
}

Status NativeFileSystem::write_bytes(const std::string& path, std::string_view data) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) return std::unexpected(last_os_error());
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(file.get(), data.data() + done, data.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        done += static_cast<std::size_t>(wrote);
    }
    return file.close();
}

Result<std::vector<std::string>> NativeFileSystem::list_files(const std::string& path) {
    auto entries = read_directory_entries(path);
    if (!entries) return std::unexpected(entries.error());
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (DirectoryEntry& entry : *entries) names.push_back(std::move(entry.name));
    return names;
}

Result<bool> NativeFileSystem::exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<bool> NativeFileSystem::is_dir(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Status NativeFileSystem::make_dir(const std::string& path, bool parents, bool exist_ok) {
    if (!parents) {
        if (::mkdir(path.c_str(), 0777) == 0) return {};
        if (errno == EEXIST && exist_ok) return {};
        return std::unexpected(last_os_error());
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!exist_ok) return fail(fmt::format("file exists: {}", path));
        if (S_ISDIR(info.st_mode)) return {};
        return std::unexpected(os_error(EEXIST));
    }
    return make_directories(path);
}

Status NativeFileSystem::remove_tree(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
    // remove_all removes symbolic links themselves and never descends through them.
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return std::unexpected(os_error(error.value()));
    return {};
}

Status NativeFileSystem::replace_tree(const std::string& target, const std::string& staging) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
        auto renamed = rename_path(staging, target);
        if (renamed) remove_abandoned_siblings(*this, target);
        return renamed;
    }

    if (exchange_entries(staging, target)) {
        // staging now holds the old tree.
        auto removed = remove_tree(staging);
        remove_abandoned_siblings(*this, target);
        return removed;
    }
    if (!exchange_unsupported(errno)) return std::unexpected(last_os_error());

    // Without an atomic swap: move the old tree aside, move the new one in,
    // and move the old one back if that fails.
    auto backup = sibling_temp_path(target);
    if (!backup) return std::unexpected(backup.error());
    if (auto moved = rename_path(target, *backup); !moved) return moved;
    auto installed = rename_path(staging, target);
    if (installed) {
        auto removed = remove_tree(*backup);
        remove_abandoned_siblings(*this, target);
        return removed;
    }
    if (auto restored = rename_path(*backup, target); !restored) {
        std::fprintf(stderr,
                     "mivora: failed to restore backup during replacement (original at %s): %s\n",
                     backup->c_str(), restored.error().message().c_str());
    }
    return installed;
}

Result<std::string> NativeFileSystem::resolve(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return std::unexpected(os_error(error.value()));
    return join_path(cwd.native(), path);
}

Result<std::optional<FileIdentity>> NativeFileSystem::identity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

Result<std::optional<std::uint64_t>> NativeFileSystem::file_size(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
    return static_cast<std::uint64_t>(info.st_size);
}

Result<std::vector<DirectoryEntry>> read_directory_entries(const std::string& path) {
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) return std::unexpected(last_os_error());
    std::vector<DirectoryEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(last_os_error());
            break;
        }
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        bool directory = false;
#ifdef DT_DIR
        if (entry->d_type != DT_UNKNOWN) {
            directory = entry->d_type == DT_DIR;
        } else
#endif
        {
            struct stat info {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return std::unexpected(last_os_error());
            }
            directory = S_ISDIR(info.st_mode);
        }
        entries.push_back(DirectoryEntry{lossy_utf8(raw), directory});
    }
    return entries;
}

std::string lossy_utf8(std::string_view bytes) { return utf8::lossy(bytes); }

}  // namespace mivora::fs
