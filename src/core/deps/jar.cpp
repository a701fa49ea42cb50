/*
 * Pulls skills out of a jar held in memory. zip_entry_count reads the ZIP end record to reject an
 * archive with too many entries before any entry is read. jar_skills then walks the entries with
 * libarchive and keeps regular files under .agents/skills/<name>/ or skills/<name>/, buffering
 * each one while it enforces per-entry, total and count limits. Files are grouped by directory
 * name and prefix. After the walk, each directory found under exactly one prefix and holding
 * SKILL.md becomes a skill whose other files are its resources. Problems with one entry or
 * directory become warnings, while archive-wide problems and duplicates fail the whole jar.
 */
#include "core/deps/jar.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "core/skill/resources.hpp"
#include "core/util/utf8.hpp"

namespace mivora::deps {
namespace {

struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// libarchive may have no message for the last error; the fixed text keeps every failure message
// non-empty.
std::string reader_message(archive* reader) {
    const char* message = archive_error_string(reader);
    return message != nullptr ? message : "unknown archive error";
}

// Builds the value from width bytes starting at at, lowest byte first: the bytes 0x34 0x12 with
// width 2 give 0x1234. The caller must keep at + width within bytes.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Tried in this order, so an entry belongs to the first prefix it starts with.
constexpr std::string_view kPrefixes[] = {".agents/skills/", "skills/"};

// The safe "/"-separated form of an entry name, or nothing.
std::optional<std::string> safe_entry_path(std::string name) {
    // Backslashes count as separators, so "skills\x\..\y" becomes "skills/x/../y" and is then
    // rejected at its ".." segment.
    std::replace(name.begin(), name.end(), '\\', '/');
    // An empty or absolute name has no safe form.
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        // When no slash is left, slash is npos and substr takes the rest, so the last segment is
        // checked too. An empty segment catches both "a//b" and a trailing "/".
        const std::string_view segment = std::string_view(name).substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        if (slash == std::string::npos) return name;
        start = slash + 1;
    }
}

// Where a considered entry belongs: its prefix, skill directory name and the
// path inside that directory.
struct SkillFile {
    std::string_view prefix;
    std::string directory;
    std::string inner;
};

// Splits a safe path into its prefix, the first segment after it and the rest:
// "skills/pdf/ref/a.md" gives "skills/", "pdf" and "ref/a.md". A file lying directly under a
// prefix, with no directory, is not considered.
std::optional<SkillFile> skill_file(const std::string& path) {
    for (std::string_view prefix : kPrefixes) {
        if (!path.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(path).substr(prefix.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        return SkillFile{prefix, std::string(rest.substr(0, slash)),
                         std::string(rest.substr(slash + 1))};
    }
    return std::nullopt;
}

// The files of one skill directory under one prefix. The map keeps inner paths sorted and unique,
// so resources come out in byte order.
struct SkillGroup {
    std::string_view prefix;
    std::map<std::string, std::string> files;  // inner path -> content
};

}  // namespace

std::optional<std::uint64_t> zip_entry_count(std::string_view data) {
    constexpr std::size_t kEndRecordSize = 22;
    if (data.size() < kEndRecordSize) return std::nullopt;
    // The end record is 22 bytes plus a comment of up to 65535 bytes, so its signature can only
    // start within the last 22 + 65535 bytes. For a 100-byte archive, lowest is 0 and the first
    // offset tried is 78.
    const std::size_t lowest = data.size() > kEndRecordSize + 65535
                                   ? data.size() - kEndRecordSize - 65535
                                   : 0;
    // Scans backwards, so the signature nearest the end wins. The first offset tried is
    // data.size() - 22, the latest start at which a whole record fits.
    for (std::size_t at = data.size() - kEndRecordSize + 1; at-- > lowest;) {
        if (data.compare(at, 4, "PK\x05\x06") != 0) continue;
        // Offset 10 of the end record holds the total entry count as two little-endian bytes.
        std::uint64_t count = little_endian(data, at + 10, 2);
        // ZIP64 keeps the real count in its own end record, found through the locator.
        if (count == 0xFFFF && at >= 20 && data.compare(at - 20, 4, "PK\x06\x07") == 0) {
            // The locator sits 20 bytes before the end record and holds the ZIP64 end record's
            // offset at its byte 8. That record is used only when its 56 bytes lie inside data and
            // start with its signature; its count is at byte 32.
            const std::uint64_t zip64 = little_endian(data, at - 20 + 8, 8);
            if (zip64 + 56 <= data.size() && data.compare(zip64, 4, "PK\x06\x06") == 0) {
                count = little_endian(data, zip64 + 32, 8);
            }
        }
        return count;
    }
    // With no signature in range, jar_skills relies only on counting entries as it reads them.
    return std::nullopt;
}

Result<JarSkills> jar_skills(std::string_view jar, const skill::Provenance& provenance) {
    // Checked before libarchive sees the bytes, so an over-large buffer is never parsed.
    if (jar.size() > kMaxJarBytes) {
        return fail(
            fmt::format("archive size {} exceeds maximum {} bytes", jar.size(), kMaxJarBytes));
    }
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader) return fail("invalid ZIP archive: libarchive could not be loaded");
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_memory(reader.get(), jar.data(), jar.size()) != ARCHIVE_OK) {
        return fail(fmt::format("invalid ZIP archive: {}", reader_message(reader.get())));
    }
    // An early rejection from the end record alone. An archive without one, or with an understated
    // count, is still bounded by the per-entry counter below.
    if (auto count = zip_entry_count(jar); count && *count > kMaxJarEntries) {
        return fail(fmt::format("archive entry count {} exceeds maximum {}", *count,
                                kMaxJarEntries));
    }

    JarSkills out;
    std::set<std::string> seen;
    // Maps directory name, then prefix, to the collected files. Two prefixes under one name mark
    // that directory as ambiguous after the loop.
    std::map<std::string, std::map<std::string_view, SkillGroup>> groups;
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // ARCHIVE_OK and ARCHIVE_WARN both pass, so a header read with a warning is still
        // processed; only more serious statuses end the read.
        if (status < ARCHIVE_WARN) {
            return fail(fmt::format("invalid ZIP archive: {}", reader_message(reader.get())));
        }
        // The end record may understate the count; the entries themselves decide.
        if (++entries > kMaxJarEntries) {
            return fail(fmt::format("archive entry count {} exceeds maximum {}", entries,
                                    kMaxJarEntries));
        }
        // Falls back to the raw name when no UTF-8 form is given, and then to an empty name, which
        // safe_entry_path rejects with a warning.
        const char* raw_name = archive_entry_pathname_utf8(entry);
        if (raw_name == nullptr) raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name != nullptr ? raw_name : "";
        // Directories carry no content; skill directories are derived from the file paths instead.
        if (name.ends_with('/') || name.ends_with('\\') ||
            archive_entry_filetype(entry) == AE_IFDIR) {
            continue;
        }
        auto path = safe_entry_path(name);
        if (!path) {
            out.warnings.push_back(fmt::format("skipping unsafe archive entry path: {}", name));
            continue;
        }
        auto file = skill_file(*path);
        // Merged jars repeat META-INF files; only skill files must be unique.
        if (!file) continue;
        // Checked after normalising, so "skills/a/x" and "skills\a\x" collide and fail the whole
        // jar.
        if (!seen.insert(*path).second) {
            return fail(fmt::format("duplicate archive entry path: {}", *path));
        }
        // A link entry would name a file outside the skill; it is never made a link.
        if (archive_entry_filetype(entry) != AE_IFREG) {
            out.warnings.push_back(fmt::format("skipping link archive entry {}", *path));
            continue;
        }

        std::string content;
        std::optional<std::uint64_t> oversized;
        // Content is read in 64 KiB chunks, and each chunk is checked against kMaxJarEntryBytes
        // before it is appended.
        char buffer[65536];
        for (;;) {
            const la_ssize_t count = archive_read_data(reader.get(), buffer, sizeof buffer);
            if (count < 0) {
                return fail(fmt::format("could not read archive entry {}: {}", *path,
                                        reader_message(reader.get())));
            }
            if (count == 0) break;
            const auto size = static_cast<std::uint64_t>(count);
            // Counted as inflated: a header that understates the size changes nothing.
            if (content.size() + size > kMaxJarEntryBytes) {
                // The reported size is the larger of the bytes inflated so far and the header's
                // size, which is clamped to 0 when negative. For example, with a 10 MiB limit and
                // a header claiming 1 KiB, the warning shows the inflated count that passed 10
                // MiB.
                const auto declared = std::max<la_int64_t>(archive_entry_size(entry), 0);
                oversized = std::max<std::uint64_t>(content.size() + size,
                                                    static_cast<std::uint64_t>(declared));
                break;
            }
            content.append(buffer, static_cast<std::size_t>(count));
        }
        if (oversized) {
            out.warnings.push_back(
                fmt::format("skipping oversized archive entry {} ({} bytes)", *path, *oversized));
            continue;
        }
        // Only kept entries count toward the total; skipped oversized entries add nothing.
        total += content.size();
        if (total > kMaxJarTotalBytes) {
            return fail(fmt::format("cumulative uncompressed size {} exceeds maximum {} bytes",
                                    total, kMaxJarTotalBytes));
        }
        // The prefix points into kPrefixes, which lives for the whole program, so the string_view
        // key stays valid.
        SkillGroup& group = groups[file->directory][file->prefix];
        group.prefix = file->prefix;
        group.files.emplace(std::move(file->inner), std::move(content));
    }

    for (auto& [directory, by_prefix] : groups) {
        // The same directory name under both prefixes cannot be resolved to one skill, so neither
        // copy is kept.
        if (by_prefix.size() > 1) {
            out.warnings.push_back(fmt::format(
                "ambiguous duplicate skill directory name {} found in archive; both copies ignored",
                directory));
            continue;
        }
        SkillGroup& group = by_prefix.begin()->second;
        // The name is matched exactly, so a directory holding only a lower-case skill.md is
        // skipped.
        auto document = group.files.find("SKILL.md");
        if (document == group.files.end()) {
            out.warnings.push_back(fmt::format(
                "no SKILL.md found in archive skill directory {}{}; skipping", group.prefix,
                directory));
            continue;
        }
        // Unlike the per-entry problems, invalid UTF-8 or an unparsable SKILL.md fails the whole
        // jar rather than adding a warning.
        if (auto invalid = utf8::find_invalid(document->second)) {
            return fail(fmt::format("SKILL.md in {}{} is not valid UTF-8: {}", group.prefix,
                                    directory, invalid->reason()));
        }
        auto skill = skill::skill_from_text(document->second, std::nullopt, provenance);
        if (!skill) return std::unexpected(skill.error());
        // Each resource keeps its path relative to the skill directory, and resources are added in
        // sorted order.
        for (auto& [inner, content] : group.files) {
            if (inner == "SKILL.md") continue;
            skill->resources.push_back({inner, skill::resource_kind(inner), std::move(content)});
        }
        out.skills.push_back(std::move(*skill));
    }
    return out;
}

}  // namespace mivora::deps
