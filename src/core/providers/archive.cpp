/*
 * Unpacks a gzip-compressed tar held in memory into a map from repository path to file content.
 * The libarchive reader is owned by a unique_ptr, which frees it on every return. Each header is
 * checked against the entry, per-file and total limits before its data is read. The data is then
 * read in fixed chunks and held to the declared size. The entry count and the running total live
 * across the whole loop, so the limits hold for the archive as a whole.
 */
#include "core/providers/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "core/net/server_text.hpp"
#include "core/providers/snapshot.hpp"
#include "core/util/utf8.hpp"

namespace mivora::providers {
namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

Error reader_error(archive* reader) {
    const char* message = archive_error_string(reader);
    return Error(message != nullptr ? message : "failed to read repository archive");
}

// The entry's path as text: the UTF-8 form when the archive provides one,
// else its raw bytes with invalid sequences replaced.
std::optional<std::string> entry_path(archive_entry* entry) {
    if (const char* unicode = archive_entry_pathname_utf8(entry)) return utf8::lossy(unicode);
    if (const char* raw = archive_entry_pathname(entry)) return utf8::lossy(raw);
    return std::nullopt;
}

// Drops the top-level directory; nothing is left for the directory itself.
std::optional<std::string> below_top_directory(std::string_view path) {
    // For "repo-abc/src/a.txt" this gives "src/a.txt". A bare "repo-abc" has no slash, so the
    // caller skips it.
    std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(slash + 1));
}

}  // namespace

Result<std::map<std::string, std::string>> read_repository_archive(std::string_view data,
                                                                   const ArchiveRules& rules) {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader) return fail("failed to read repository archive: libarchive could not be loaded");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), data.data(), data.size()) != ARCHIVE_OK) {
        return std::unexpected(reader_error(reader.get()));
    }

    std::map<std::string, std::string> files;
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Warnings are tolerated; only statuses below ARCHIVE_WARN end the read with the reader's
        // message.
        if (status < ARCHIVE_WARN) return std::unexpected(reader_error(reader.get()));
        // Checked once, at the first header, so a plain tar is refused before any entry is
        // counted.
        if (entries == 0 && archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
            return fail("repository archive is not gzip-compressed");
        }
        ++entries;
        // Every entry counts, including the links and directories skipped below: with max_entries
        // 3, the fourth header fails.
        if (rules.max_entries && entries > *rules.max_entries) {
            return fail(
                fmt::format("repository archive exceeds maximum {} entries", *rules.max_entries));
        }
        // A hard link is stored as a regular-file entry that names its target.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
            continue;
        }
        auto raw_path = entry_path(entry);
        if (!raw_path) continue;
        auto inner = below_top_directory(*raw_path);
        if (!inner) continue;
        auto path = normalize_repository_path(*inner);
        if (!path) return std::unexpected(path.error());
        // A path that normalizes to "." names no file and is not stored.
        if (*path == ".") continue;

        // A negative declared size counts as zero.
        auto declared =
            static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
        if (rules.max_file_bytes && declared > *rules.max_file_bytes) {
            return fail(fmt::format("repository archive entry {} exceeds maximum {} bytes",
                                    net::server_text(*path), *rules.max_file_bytes));
        }
        // Written as a subtraction so the sum cannot overflow. total never exceeds the maximum, so
        // the subtraction cannot underflow either. With a maximum of 100 and 90 already counted, a
        // declared 20 fails because 20 > 10.
        if (rules.max_total_bytes && declared > *rules.max_total_bytes - total) {
            return fail(
                fmt::format("repository archive exceeds maximum {} bytes", *rules.max_total_bytes));
        }
        total += declared;

        // Grown as bytes arrive: the declared size is the archive's word only.
        std::string content;
        char buffer[65536];
        for (;;) {
            la_ssize_t count = archive_read_data(reader.get(), buffer, sizeof buffer);
            if (count < 0) return std::unexpected(reader_error(reader.get()));
            if (count == 0) break;
            // The declared size bounds what is kept, whatever the reader produces.
            if (content.size() + static_cast<std::uint64_t>(count) > declared) {
                return fail(fmt::format("repository archive entry {} is longer than declared",
                                        net::server_text(*path)));
            }
            content.append(buffer, static_cast<std::size_t>(count));
        }
        // A repeated path replaces the earlier content, while both declared sizes stay counted in
        // total.
        files.insert_or_assign(std::move(*path), std::move(content));
    }
    return files;
}

}  // namespace mivora::providers
