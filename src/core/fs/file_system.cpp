/*
 * Implements the shared helpers of the FileSystem abstraction on top of its primitive calls:
 * listing entries with their kinds, writing below a root without following symbolic links, strict
 * UTF-8 reads, and temporary directories placed next to a destination. Temporary names carry the
 * process id, a process-wide counter, a host mark and a random word, and parse_sibling_temp_name
 * reads the pid and host mark back. split_path and join_path treat paths purely as text.
 */
#include "core/fs/file_system.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>

#include <fmt/format.h>

#include "core/util/utf8.hpp"


namespace mivora::fs {

namespace {

// Shared by all threads. Each temporary name takes the next value, so names made within one
// process do not repeat.
std::atomic<std::uint64_t> sibling_counter{0};

// Enough attempts that only a directory flooded on purpose with our names
// exhausts them.
constexpr int kTempDirAttempts = 16;

Error link_refusal(std::string_view path) {
    return Error(fmt::format("refusing to write through symbolic link: {}", path));
}

std::uint32_t random_word() {
    std::uint32_t word = 0;
    if (::getentropy(&word, sizeof word) == 0) return word;
    // Without the system's entropy, the clock and the counter still keep
    // names from repeating, though not from being guessed.
    return static_cast<std::uint32_t>(std::time(nullptr)) ^
           static_cast<std::uint32_t>(sibling_counter.load() * 2654435761u);
}

bool is_hex(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool is_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

Result<std::vector<DirectoryEntry>> FileSystem::list_entries(const std::string& path) {
    auto names = list_files(path);
    if (!names) return std::unexpected(names.error());
    std::vector<DirectoryEntry> entries;
    entries.reserve(names->size());
    for (std::string& name : *names) {
        // One is_dir query is made per name, and the first one that fails aborts the whole
        // listing.
        auto directory = is_dir(join_path(path, name));
        if (!directory) return std::unexpected(directory.error());
        entries.push_back(DirectoryEntry{std::move(name), *directory, {}});
    }
    return entries;
}

Status FileSystem::copy_link(const std::string& from, const std::string& /*to*/) {
    return fail(fmt::format("cannot copy symbolic link: {}", from));
}

Status FileSystem::write_below(const std::string& root, std::string_view relative,
                               std::string_view data, bool overwrite) {
    // A file system without links answers is_link with false throughout, and
    // then this is the plain make_dir, exists, write_bytes sequence.
    std::string path = root;
    std::string_view rest = relative;
    // Walks relative one component at a time, so "a/b/c.md" checks root/a, root/a/b and
    // root/a/b/c.md for links before anything is created.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        path = join_path(path, rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        auto link = is_link(path);
        if (!link) return std::unexpected(link.error());
        if (*link) {
            // A link as the final component with overwrite off leaves the loop and is then refused
            // below as an existing file. A link in an intermediate component, or a final one with
            // overwrite on, is refused outright.
            if (rest.empty() && !overwrite) break;
            return std::unexpected(link_refusal(path));
        }
    }
    // Parents are created only when the last component is a normal name, so nothing is made for a
    // path ending in "." or "..".
    if (auto split = split_path(path); split && !split->parent.empty() &&
                                       is_normal_name(split->name)) {
        if (auto made = make_dir(split->parent, true, true); !made) return made;
    }
    auto present = exists(path);
    if (!present) return std::unexpected(present.error());
    // When exists says no, is_link is asked as well, so a dangling link still counts as present
    // and is not written through unless overwrite is on.
    if (!*present) {
        auto link = is_link(path);
        if (!link) return std::unexpected(link.error());
        present = *link;
    }
    if (*present && !overwrite) {
        return fail(fmt::format("refusing to overwrite existing file: {}", path));
    }
    return write_bytes(path, data);
}

Result<std::string> read_text(FileSystem& fs, const std::string& path) {
    // The read is capped at kDefaultReadLimit, and the first invalid sequence rejects the whole
    // file with its reason.
    auto bytes = fs.read_bytes(path, kDefaultReadLimit);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto invalid = utf8::find_invalid(*bytes)) {
        return fail(fmt::format("invalid UTF-8 in {}: {}", path, invalid->reason()));
    }
    return bytes;
}

Status write_text(FileSystem& fs, const std::string& path, std::string_view text) {
    return fs.write_bytes(path, text);
}

Status write_file(FileSystem& fs, const std::string& path, std::string_view bytes,
                  bool overwrite) {
    // Splitting hands write_below only the final name to check for links. When there is no parent,
    // or the name is "." or "..", the whole path is walked from an empty root instead.
    if (auto split = split_path(path); split && !split->parent.empty() &&
                                       is_normal_name(split->name)) {
        return fs.write_below(split->parent, split->name, bytes, overwrite);
    }
    return fs.write_below("", path, bytes, overwrite);
}

std::string sibling_temp_prefix(std::string_view name) {
    return fmt::format(".{}.mivora-tmp-", name);
}

Result<std::string> sibling_temp_path(std::string_view path) {
    auto split = split_path(path);
    if (!split) return fail(fmt::format("skill destination has no parent: {}", path));
    if (!is_normal_name(split->name) || !utf8::is_valid(split->name)) {
        return fail(fmt::format("skill destination has no valid name: {}", path));
    }
    // The name is the prefix, the pid, a dash, the counter, a dash, then the 8-hex host mark and
    // the 8-hex random word run together. For ".skill.mivora-tmp-", pid 42 and counter 3 give
    // ".skill.mivora-tmp-42-3-" followed by 16 hex digits.
    const std::uint64_t counter = sibling_counter.fetch_add(1);
    return join_path(split->parent,
                     fmt::format("{}{}-{}-{}{:08x}", sibling_temp_prefix(split->name),
                                 static_cast<long>(::getpid()), counter, host_mark(),
                                 random_word()));
}

Result<std::string> make_sibling_temp_dir(FileSystem& fs, std::string_view path) {
    if (auto split = split_path(path); split && !split->parent.empty()) {
        if (auto made = fs.make_dir(split->parent, true, true); !made) {
            return std::unexpected(made.error());
        }
    }
    Error last("could not create a temporary directory");
    for (int attempt = 0; attempt < kTempDirAttempts; ++attempt) {
        auto candidate = sibling_temp_path(path);
        if (!candidate) return std::unexpected(candidate.error());
        // Without parents, make_dir creates exactly this entry or fails; it
        // never reuses what stands there, a link included.
        auto made = fs.make_dir(*candidate, false, false);
        if (made) return candidate;
        last = made.error();
        auto present = fs.exists(*candidate);
        auto link = fs.is_link(*candidate);
        const bool taken = (present && *present) || (link && *link);
        // A failure while the candidate is neither present nor a link is not a name collision, so
        // retrying would not help and the error is returned at once.
        if (!taken) return std::unexpected(last);
    }
    return std::unexpected(last);
}

std::optional<SiblingTempName> parse_sibling_temp_name(std::string_view entry,
                                                       std::string_view prefix) {
    if (!entry.starts_with(prefix)) return std::nullopt;
    std::string_view rest = entry.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    // At most nine pid digits are accepted; an empty run or a longer one rejects the name.
    if (dash == std::string_view::npos || !is_digits(rest.substr(0, dash)) || dash > 9) {
        return std::nullopt;
    }
    SiblingTempName name;
    for (char c : rest.substr(0, dash)) name.pid = name.pid * 10 + (c - '0');
    rest = rest.substr(dash + 1);
    const std::size_t tag = rest.find('-');
    if (!is_digits(rest.substr(0, tag))) return std::nullopt;
    // A name with only a pid and a counter, and no mark, still parses, with host_mark left at its
    // default.
    if (tag == std::string_view::npos) return name;
    const std::string_view mark = rest.substr(tag + 1);
    if (mark.size() != 16 || !is_hex(mark)) return std::nullopt;
    // The random word is dropped: the mark "0123abcd89ef4567" gives host_mark "0123abcd". The
    // counter is checked but not kept.
    name.host_mark = std::string(mark.substr(0, 8));
    return name;
}

bool is_sibling_temp_name(std::string_view entry) {
    // Looser than parse_sibling_temp_name: any entry that starts with a dot and contains
    // ".mivora-tmp-" after its first byte qualifies, whatever name precedes it.
    return entry.starts_with('.') && entry.find(".mivora-tmp-", 1) != std::string_view::npos;
}

std::string host_mark() {
    // Computed once per process, on the first call. gethostname is given one byte less than the
    // buffer, so the zero-filled last byte always ends the name; when the call fails, an empty
    // name is hashed.
    static const std::string mark = [] {
        std::array<char, 256> name{};
        if (::gethostname(name.data(), name.size() - 1) != 0) name[0] = '\0';
        // FNV-1a: a stable mark, not a secret.
        std::uint32_t hash = 2166136261u;
        for (const char* c = name.data(); *c != '\0'; ++c) {
            hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
        }
        return fmt::format("{:08x}", hash);
    }();
    return mark;
}

std::optional<PathSplit> split_path(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const std::string_view trimmed = path.substr(0, end);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return PathSplit{"", std::string(trimmed)};
    std::size_t parent_end = slash;
    while (parent_end > 0 && trimmed[parent_end - 1] == '/') --parent_end;
    std::string parent(parent_end == 0 ? std::string_view("/") : trimmed.substr(0, parent_end));
    return PathSplit{std::move(parent), std::string(trimmed.substr(slash + 1))};
}

bool is_normal_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

std::string join_path(std::string_view base, std::string_view name) {
    if (base.empty()) return std::string(name);
    if (name.empty()) return std::string(base);
    // A base that already ends in "/" gets no second one, so "/" and "x" give "/x".
    if (base.back() == '/') return fmt::format("{}{}", base, name);
    return fmt::format("{}/{}", base, name);
}

}  // namespace mivora::fs
