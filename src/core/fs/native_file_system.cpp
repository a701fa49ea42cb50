/*
 * Implements the FileSystem interface on POSIX calls, with helpers for reading directories,
 * creating directory chains and replacing a tree durably. read_bytes checks the size limit from
 * stat before opening and again while reading. write_below walks one directory descriptor at a
 * time with O_NOFOLLOW so that no link is traversed. replace_tree flushes the staging tree with
 * sync_tree, then swaps it in with the system's exchange rename, or with a backup rename where
 * there is none. It then flushes the parent and removes the old tree and any abandoned temporary
 * siblings. FileDescriptor and DirHandle close their descriptors on every return path.
 */
#include "core/fs/native_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/util/utf8.hpp"

namespace mivora::fs {

namespace {

// Upper bound on each read() call in read_bytes; the buffer is allocated once at this size and
// reused.
constexpr std::size_t kReadChunk = 65536;

// Owns one descriptor and closes it when destroyed; -1 means it owns none, which is what a failed
// open() leaves and what a move leaves behind.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Gives up ownership without closing, for handing the descriptor to another owner such as
    // fdopendir in sync_tree.
    int release() { return std::exchange(fd_, -1); }
    // Closes now, reporting the failure that a destructor would swallow.
    Status close() {
        // The field is cleared before close() so that the destructor never closes the number a
        // second time, whether or not close() fails.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return std::unexpected(last_os_error());
        return {};
    }

private:
    int fd_;
};

// Deleter for DirHandle; closedir also closes the descriptor underneath, including one passed in
// through fdopendir.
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
    // RENAME_EXCHANGE needs both paths to exist and leaves each one holding the other's entry.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#elif defined(__APPLE__) && defined(RENAME_SWAP)
    return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0;
#else
    (void)a;
    (void)b;
    // ENOSYS is set so that exchange_unsupported sends replace_tree to its backup-rename path.
    errno = ENOSYS;
    return false;
#endif
}

// The errno values taken to mean that no exchange rename exists; any other errno after
// exchange_entries is a real failure and fails replace_tree.
bool exchange_unsupported(int error_number) {
    return error_number == ENOSYS || error_number == EINVAL || error_number == ENOTSUP ||
           error_number == EOPNOTSUPP;
}

Status rename_path(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_os_error());
    return {};
}

// Leftovers younger than this are left alone even when their process seems
// gone: a process of another pid namespace sharing the directory may still
// be writing them.
constexpr std::time_t kAbandonedAfterSeconds = 3600;

// True for a temporary sibling that a process of this host made, that
// process being gone and the entry an hour or more old.
bool is_abandoned_sibling(int directory, std::string_view entry, std::string_view prefix) {
    auto name = parse_sibling_temp_name(entry, prefix);
    // Unparsable names, and names whose mark belongs to another host, are never removed, because
    // the pid check below only means something on this host.
    if (!name || name->host_mark != host_mark()) return false;
    // A pid of zero or below is rejected because kill() would then signal a process group, and
    // this process's own siblings are still in use.
    if (name->pid <= 0 || name->pid == static_cast<long long>(::getpid())) return false;
    // Signal 0 only probes for the process. Only ESRCH proves it is gone; EPERM means it exists
    // under another user and is kept.
    if (::kill(static_cast<pid_t>(name->pid), 0) == 0 || errno != ESRCH) return false;
    struct stat info {};
    const std::string entry_name(entry);
    // lstat-style check relative to the open directory, so a link named like a sibling is not
    // taken for a directory.
    if (::fstatat(directory, entry_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Age is measured from the directory's mtime: an entry modified 3000 seconds ago is 600
    // seconds short of the limit and stays.
    return S_ISDIR(info.st_mode) && std::time(nullptr) - info.st_mtime >= kAbandonedAfterSeconds;
}

// A process killed while replacing target leaves its staging tree (or, where
// the swap is not atomic, its backup) beside target. Only what is surely
// abandoned goes; anything else stays for a later run.
void remove_abandoned_siblings(NativeFileSystem& fs, const std::string& target) {
    auto split = split_path(target);
    // A target such as "/" or ".." has no normal last name and so no siblings to look for.
    if (!split || !is_normal_name(split->name)) return;
    // A bare name's parent is "", which here means the current directory.
    const std::string directory = split->parent.empty() ? "." : split->parent;
    // The directory is opened once so that each candidate is checked by fstatat relative to it; if
    // it cannot be opened, cleanup is skipped.
    FileDescriptor handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() < 0) return;
    auto entries = fs.list_files(directory);
    if (!entries) return;
    const std::string prefix = sibling_temp_prefix(split->name);
    for (const std::string& entry : *entries) {
        if (is_abandoned_sibling(handle.get(), entry, prefix)) {
            (void)fs.remove_tree(join_path(split->parent, entry));
        }
    }
}

// The next entry but "." and "..", or nullptr at the end.
Result<const dirent*> next_entry(DIR* dir) {
    for (;;) {
        // readdir returns null both at the end and on error, and only errno tells them apart, so
        // errno is cleared first.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(last_os_error());
            return nullptr;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") return entry;
    }
}

Status sync_descriptor(int fd) {
    // fsync interrupted by a signal is retried; any other failure is returned.
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(last_os_error());
    }
    return {};
}

// fsync of every file and directory below (and including) the directory open
// at fd, links not followed, so that the tree is on the disk before it is
// renamed into place.
Status sync_tree(const FileDescriptor& directory) {
    // The duplicate goes to fdopendir, which then owns it, while the caller's descriptor stays
    // open for the fstatat and openat calls below.
    FileDescriptor listing(::dup(directory.get()));
    if (listing.get() < 0) return std::unexpected(last_os_error());
    DirHandle dir(::fdopendir(listing.get()));
    if (!dir) return std::unexpected(last_os_error());
    (void)listing.release();
    for (;;) {
        auto next = next_entry(dir.get());
        if (!next) return std::unexpected(next.error());
        const dirent* entry = *next;
        if (entry == nullptr) break;
        struct stat info {};
        if (::fstatat(directory.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(last_os_error());
        }
        // Links, pipes, sockets and devices are skipped; only regular files and directories are
        // flushed.
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
        // O_NOFOLLOW makes the open fail if the entry was swapped for a link after the fstatat.
        // O_NONBLOCK keeps the open from blocking if it became a named pipe.
        const int flags = S_ISDIR(info.st_mode) ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                                                : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        FileDescriptor child(::openat(directory.get(), entry->d_name, flags));
        if (child.get() < 0) return std::unexpected(last_os_error());
        // Directories recurse, so the recursion is as deep as the tree.
        auto synced = S_ISDIR(info.st_mode) ? sync_tree(child) : sync_descriptor(child.get());
        if (!synced) return synced;
    }
    // The directory itself is flushed after all its children, so that its entries reach the disk
    // last.
    return sync_descriptor(directory.get());
}

Status sync_path(const std::string& path) {
    FileDescriptor directory(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) return std::unexpected(last_os_error());
    return sync_tree(directory);
}

// The directory holding path, flushed so that a rename in it is durable.
void sync_parent(const std::string& path) {
    auto split = split_path(path);
    // Flushing the parent is best effort: a path without a parent, a failed open or a failed fsync
    // are all ignored.
    if (!split) return;
    const std::string parent_path = split->parent.empty() ? "." : split->parent;
    FileDescriptor parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0) (void)sync_descriptor(parent.get());
}

// Used after a failed open to tell a link (reported as a refusal) from any other error.
bool is_link_at(int directory, const std::string& name) {
    struct stat info {};
    return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode);
}

Status write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    // write() may write only part of the data; the loop continues from where it stopped and
    // retries on EINTR.
    while (done < data.size()) {
        const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

Error link_refusal(std::string_view path) {
    return Error(fmt::format("refusing to write through symbolic link: {}", path));
}

}  // namespace

Status make_directories(const std::string& path) {
    // The common case: the parent exists and one mkdir is enough.
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    const int error_number = errno;
    struct stat info {};
    // stat follows links, so an existing directory, or a link to one, counts as success.
    if (error_number == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return {};
    }
    auto split = split_path(path);
    // Only ENOENT (a missing ancestor) climbs to the parent. For "a/b/c" with "a" missing, the
    // calls recurse to "a", create it, then "a/b", then "a/b/c".
    if (error_number != ENOENT || !split || split->parent.empty() || split->parent == path) {
        return std::unexpected(os_error(error_number));
    }
    if (auto parent = make_directories(split->parent); !parent) return parent;
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    // EEXIST here means another process created the directory between the two attempts, which is
    // accepted.
    if (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return std::unexpected(last_os_error());
}

Result<std::string> NativeFileSystem::read_bytes(const std::string& path,
                                                 std::optional<std::uint64_t> limit) {
    // Without a limit, kDefaultReadLimit applies.
    const std::uint64_t max = limit.value_or(kDefaultReadLimit);
    struct stat info {};
    // stat follows links; a file already larger than max fails before it is opened.
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
    if (static_cast<std::uint64_t>(info.st_size) > max) {
        return std::unexpected(size_error(static_cast<std::uint64_t>(info.st_size), max, path));
    }
    // Non-blocking so that a named pipe among a skill's files cannot stall a load.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::unexpected(last_os_error());

    std::string data;
    // Reserved from the stat size, which is only a hint: the file may have changed size since.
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
        // Zero bytes means end of file. On a named pipe with no data, the non-blocking read fails
        // with EAGAIN and that error is returned.
        if (got == 0) break;
        data.append(chunk.data(), static_cast<std::size_t>(got));
        if (data.size() > max) {
            struct stat now {};
            std::uint64_t size = data.size();
            // If the file grew further, its current size is reported, since it is more telling
            // than max + 1.
            if (::fstat(file.get(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) > size) {
                size = static_cast<std::uint64_t>(now.st_size);
            }
            return std::unexpected(size_error(size, max, path));
        }
    }
    return data;
}

Status NativeFileSystem::write_bytes(const std::string& path, std::string_view data) {
    FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) return std::unexpected(last_os_error());
    if (auto written = write_all(file.get(), data); !written) return written;
    // Closed explicitly so that an error surfacing at close() is returned instead of lost in the
    // destructor.
    return file.close();
}

Result<std::vector<std::string>> NativeFileSystem::list_files(const std::string& path) {
    // Names come back lossily decoded; the raw bytes in DirectoryEntry are dropped here.
    auto entries = read_directory_entries(path);
    if (!entries) return std::unexpected(entries.error());
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (DirectoryEntry& entry : *entries) names.push_back(std::move(entry.name));
    return names;
}

Result<bool> NativeFileSystem::exists(const std::string& path) {
    struct stat info {};
    // Any stat failure, permission errors included, gives false rather than an error; a dangling
    // link gives false because stat follows it.
    return ::stat(path.c_str(), &info) == 0;
}

Result<bool> NativeFileSystem::is_dir(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Status NativeFileSystem::make_dir(const std::string& path, bool parents, bool exist_ok) {
    if (!parents) {
        // Without parents, a missing ancestor fails with ENOENT.
        if (::mkdir(path.c_str(), 0777) == 0) return {};
        if (errno == EEXIST && exist_ok) return {};
        return std::unexpected(last_os_error());
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        // With parents but without exist_ok, anything already at the path fails, even a directory.
        if (!exist_ok) return fail(fmt::format("file exists: {}", path));
        if (S_ISDIR(info.st_mode)) return {};
        // Something that is not a directory stands at the path; with exist_ok, this fails as
        // EEXIST.
        return std::unexpected(os_error(EEXIST));
    }
    return make_directories(path);
}

Status NativeFileSystem::remove_tree(const std::string& path) {
    struct stat info {};
    // lstat first so that a missing path is an error; remove_all alone treats a missing path as
    // nothing to do.
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
    // remove_all removes symbolic links themselves and never descends through them.
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return std::unexpected(os_error(error.value()));
    return {};
}

Status NativeFileSystem::replace_tree(const std::string& target, const std::string& staging,
                                      Warnings& warnings) {
    // The staging tree is flushed before any rename. On failure the target is untouched.
    if (auto synced = sync_path(staging); !synced) return synced;
    auto old_tree_kept = [&warnings](const std::string& path, const Error& error) {
        warnings.push_back(
            fmt::format("failed to remove the replaced tree {}: {}", path, error.message()));
    };

    struct stat info {};
    // Nothing at target (lstat, so a dangling link counts as something): a plain rename is enough.
    if (::lstat(target.c_str(), &info) != 0) {
        if (auto renamed = rename_path(staging, target); !renamed) return renamed;
        sync_parent(target);
        remove_abandoned_siblings(*this, target);
        return {};
    }

    // After the exchange, target holds the new tree and staging holds the old one.
    if (exchange_entries(staging, target)) {
        sync_parent(target);
        // staging now holds the old tree.
        if (auto removed = remove_tree(staging); !removed) old_tree_kept(staging, removed.error());
        remove_abandoned_siblings(*this, target);
        return {};
    }
    // errno is still the one set by exchange_entries. A real failure leaves both trees where they
    // were.
    if (!exchange_unsupported(errno)) return std::unexpected(last_os_error());

    // Without an atomic swap: move the old tree aside, move the new one in,
    // and move the old one back if that fails.
    auto backup = sibling_temp_path(target);
    if (!backup) return std::unexpected(backup.error());
    // If the old tree cannot be moved aside, nothing has changed yet.
    if (auto moved = rename_path(target, *backup); !moved) return moved;
    auto installed = rename_path(staging, target);
    if (installed) {
        sync_parent(target);
        if (auto removed = remove_tree(*backup); !removed) old_tree_kept(*backup, removed.error());
        remove_abandoned_siblings(*this, target);
        return {};
    }
    // Between the two renames, target does not exist. If the restore fails, the old tree stays
    // under the backup name given in the warning.
    if (auto restored = rename_path(*backup, target); !restored) {
        warnings.push_back(
            fmt::format("failed to restore backup during replacement (original at {}): {}",
                        *backup, restored.error().message()));
    }
    // The caller gets the install error even when the restore succeeded.
    return installed;
}

Result<std::string> NativeFileSystem::resolve(const std::string& path) {
    // Absolute paths come back as given; relative ones are joined to the current directory without
    // normalising or resolving links. For example, "a/b" with current directory "/home/x" gives
    // "/home/x/a/b".
    if (path.starts_with('/')) return path;
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return std::unexpected(os_error(error.value()));
    return join_path(cwd.native(), path);
}

Result<std::optional<FileIdentity>> NativeFileSystem::identity(const std::string& path) {
    struct stat info {};
    // stat follows links; an unreachable path is an error, not an empty identity.
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

Result<bool> NativeFileSystem::is_link(const std::string& path) {
    struct stat info {};
    // Any lstat failure, a missing path included, gives false.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Result<std::vector<DirectoryEntry>> NativeFileSystem::list_entries(const std::string& path) {
    return read_directory_entries(path);
}

Status NativeFileSystem::write_below(const std::string& root, std::string_view relative,
                                     std::string_view data, bool overwrite) {
    // An empty root means the current directory, while path stays "" so that reported paths are
    // relative.
    const std::string start = root.empty() ? "." : root;
    if (auto made = make_directories(start); !made) return made;
    FileDescriptor directory(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return std::unexpected(last_os_error());

    std::string path = root;
    std::string name;
    std::string_view rest = relative;
    // Each pass takes one component. For "a/b/f.txt", "a" and "b" are created or opened in turn,
    // and the loop stops with name "f.txt" and directory open on "b".
    for (;;) {
        const std::size_t slash = rest.find('/');
        name = std::string(rest.substr(0, slash));
        // Empty components (from "a//b" or a leading or trailing "/"), "." and ".." are rejected,
        // so the walk cannot leave root.
        if (!is_normal_name(name)) {
            return fail(fmt::format("invalid relative resource path: {}", relative));
        }
        path = join_path(path, name);
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
        // EEXIST is accepted here; whatever stands there is checked by the open that follows.
        if (::mkdirat(directory.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::unexpected(last_os_error());
        }
        // O_NOFOLLOW fails on a link and O_DIRECTORY fails on a file. Because the step is taken
        // relative to the parent descriptor, a link planted afterwards is never followed.
        FileDescriptor child(::openat(directory.get(), name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.get() < 0) {
            const int error_number = errno;
            // errno is saved first because is_link_at's fstatat may overwrite it.
            if (is_link_at(directory.get(), name)) return std::unexpected(link_refusal(path));
            return std::unexpected(os_error(error_number));
        }
        // The move assignment closes the parent's descriptor and keeps only the child's.
        directory = std::move(child);
    }

    // Non-blocking so that a named pipe standing at the path cannot stall the write.
    const int flags =
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
    // O_EXCL with O_CREAT fails on any existing entry, a dangling link included; with overwrite
    // set, O_NOFOLLOW makes a link fail instead.
    FileDescriptor file(::openat(directory.get(), name.c_str(), flags, 0666));
    if (file.get() < 0) {
        const int error_number = errno;
        if (error_number == EEXIST && !overwrite) {
            return fail(fmt::format("refusing to overwrite existing file: {}", path));
        }
        if (is_link_at(directory.get(), name)) return std::unexpected(link_refusal(path));
        return std::unexpected(os_error(error_number));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(last_os_error());
    // Other non-regular entries, such as a named pipe or a device, opened without blocking, are
    // refused here.
    if (!S_ISREG(info.st_mode)) {
        return fail(fmt::format("refusing to overwrite existing file: {}", path));
    }
    // Truncated only once it is known to be a regular file.
    if (overwrite && ::ftruncate(file.get(), 0) != 0) return std::unexpected(last_os_error());
    if (auto written = write_all(file.get(), data); !written) return written;
    return file.close();
}

Status NativeFileSystem::copy_link(const std::string& from, const std::string& to) {
    // One byte more than any target can hold tells a truncated answer apart.
    std::string target(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink(from.c_str(), target.data(), target.size());
    if (length < 0) return std::unexpected(last_os_error());
    if (static_cast<std::size_t>(length) == target.size()) {
        return fail(fmt::format("symbolic link target too long: {}", from));
    }
    target.resize(static_cast<std::size_t>(length));
    // symlink() fails with EEXIST if anything, a dangling link included, stands at `to`.
    if (::symlink(target.c_str(), to.c_str()) != 0) return std::unexpected(last_os_error());
    return {};
}

Status NativeFileSystem::copy_mode(const std::string& from, const std::string& to) {
    struct stat source {};
    // lstat, so a source that is a link is not regular and nothing is copied.
    if (::lstat(from.c_str(), &source) != 0) return std::unexpected(last_os_error());
    if (!S_ISREG(source.st_mode)) return {};
    // With O_NOFOLLOW, a link at `to` fails the open and that error is returned.
    FileDescriptor file(::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(last_os_error());
    struct stat target {};
    if (::fstat(file.get(), &target) != 0) return std::unexpected(last_os_error());
    if (!S_ISREG(target.st_mode)) return {};
    // Permission bits only: a set-user-id bit is not for a copy to inherit.
    if (::fchmod(file.get(), source.st_mode & 0777) != 0) return std::unexpected(last_os_error());
    return {};
}

Result<std::optional<std::uint64_t>> NativeFileSystem::file_size(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(last_os_error());
    // stat follows links, so this always answers with the size of the final target.
    return static_cast<std::uint64_t>(info.st_size);
}

Result<std::vector<DirectoryEntry>> read_directory_entries(const std::string& path) {
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) return std::unexpected(last_os_error());
    std::vector<DirectoryEntry> entries;
    for (;;) {
        auto next = next_entry(dir.get());
        if (!next) return std::unexpected(next.error());
        const dirent* entry = *next;
        if (entry == nullptr) break;
        const std::string_view raw = entry->d_name;
        bool directory = false;
#ifdef DT_DIR
        // d_type describes the entry itself, so a link to a directory reports DT_LNK and counts as
        // no directory.
        if (entry->d_type != DT_UNKNOWN) {
            directory = entry->d_type == DT_DIR;
        } else
#endif
        {
            struct stat info {};
            // Where the file system gives no type, an lstat-style fstatat relative to the open
            // directory decides.
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return std::unexpected(last_os_error());
            }
            directory = S_ISDIR(info.st_mode);
        }
        std::string name = lossy_utf8(raw);
        // bytes stays empty when decoding changed nothing, so path_name() falls back to name;
        // otherwise it keeps the exact bytes for joining.
        std::string bytes = name == raw ? std::string() : std::string(raw);
        entries.push_back(DirectoryEntry{std::move(name), directory, std::move(bytes)});
    }
    return entries;
}

// Decoding is delegated to utf8::lossy.
std::string lossy_utf8(std::string_view bytes) { return utf8::lossy(bytes); }

}  // namespace mivora::fs
