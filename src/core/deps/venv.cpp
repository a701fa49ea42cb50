/*
 * Discovers the skills shipped inside the Python distributions installed in a virtual environment.
 * discover_venv_skills resolves the environment path and locates site-packages, trying the Windows
 * layout first and then lib or lib64 with a python* subdirectory. For each *.dist-info directory,
 * taken in name order, it reads METADATA for the name and version and RECORD for the installed
 * files. record_skill_directories picks from RECORD the directories that hold a SKILL.md below a
 * skills folder. Each such directory is checked against site-packages, loaded with the
 * distribution's provenance, stripped of escaping links and collected. A broken distribution or
 * skill is skipped; only errors in finding or listing site-packages are returned.
 */
#include "core/deps/venv.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "core/deps/csv.hpp"
#include "core/deps/link_guard.hpp"
#include "core/skill/resources.hpp"
#include "core/util/utf8.hpp"

namespace mivora::deps {
namespace {

// Far beyond real metadata; a RECORD of a large distribution is a few MiB.
constexpr std::uint64_t kMaxMetadataBytes = 16 * 1024 * 1024;
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024 * 1024;
constexpr std::uint64_t kMaxSkillDocumentBytes = 16 * 1024 * 1024;

constexpr std::string_view kDistInfoSuffix = ".dist-info";

// Empty parts are kept, so "a//b" gives {"a", "", "b"} and "" gives {""}; the result is never
// empty, which is what makes back() usable in the caller.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The skill directory a RECORD path names, or nothing.
std::optional<std::string> skill_directory_of(std::string path) {
    // Backslashes become slashes so that Windows-style RECORD paths split into the same segments.
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::vector<std::string_view> segments = split(path, '/');
    if (segments.back() != "SKILL.md") return std::nullopt;
    for (std::string_view segment : segments) {
        // This rejects absolute paths (whose first segment is empty), doubled slashes and any "."
        // or ".." segment.
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    }
    const std::size_t count = segments.size();
    // "pkg/skills/demo/SKILL.md" has four segments and segments[1] is "skills", giving
    // "pkg/skills/demo". The loop also accepts deeper paths such as
    // ".agents/skills/group/demo/SKILL.md".
    bool names_skill = count >= 3 && segments[count - 3] == "skills";
    for (std::size_t i = 0; !names_skill && i + 3 < count; ++i) {
        names_skill = segments[i] == ".agents" && segments[i + 1] == "skills";
    }
    if (!names_skill) return std::nullopt;
    // Cuts off the trailing "/SKILL.md" to leave the directory.
    return path.substr(0, path.size() - std::string_view("/SKILL.md").size());
}

Result<bool> directory_exists(fs::FileSystem& fs, const std::string& path) {
    return fs.is_dir(path);
}

}  // namespace

// Only the header block is read, and a later Name: or Version: line replaces an earlier one;
// "Name:  foo " gives "foo".
DistributionMetadata read_distribution_metadata(std::string_view text) {
    DistributionMetadata metadata;
    for (std::string_view line : split(text, '\n')) {
        // Handles CRLF line endings, so a "\r\n" blank line still ends the header block.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The header block ends at the first empty line; what follows is the
        // long description, whose text must not rename the distribution.
        if (line.empty()) break;
        if (line.starts_with("Name:")) {
            metadata.name = std::string(utf8::trim(line.substr(5)));
        } else if (line.starts_with("Version:")) {
            metadata.version = std::string(utf8::trim(line.substr(8)));
        }
    }
    return metadata;
}

std::vector<std::string> record_skill_directories(std::string_view record) {
    // The first well-formed row sets the expected column count, and rows of any other width are
    // ignored; malformed rows are skipped.
    std::optional<std::size_t> columns;
    // The set removes repeats and returns the directories in byte order.
    std::set<std::string> directories;
    for (CsvRow& row : read_csv(record)) {
        if (!row) continue;
        if (!columns) columns = row->size();
        if (row->size() != *columns) continue;
        if (auto directory = skill_directory_of(std::move(row->front()))) {
            directories.insert(std::move(*directory));
        }
    }
    return {directories.begin(), directories.end()};
}

Result<std::optional<std::string>> find_site_packages(fs::FileSystem& fs,
                                                      const std::string& environment) {
    // The Windows layout wins whenever it exists; an error while checking it is returned at once.
    const std::string windows = fs::join_path(environment, "Lib/site-packages");
    auto found = directory_exists(fs, windows);
    if (!found) return std::unexpected(found.error());
    if (*found) return windows;

    for (const char* lib : {"lib", "lib64"}) {
        const std::string lib_path = fs::join_path(environment, lib);
        auto is_lib = directory_exists(fs, lib_path);
        if (!is_lib) return std::unexpected(is_lib.error());
        if (!*is_lib) continue;
        auto names = fs.list_files(lib_path);
        if (!names) return std::unexpected(names.error());
        // Names are tried in descending byte order, so "python3.9" is tried before "python3.12",
        // and the first one that has site-packages is used.
        std::sort(names->begin(), names->end(), std::greater<>());
        for (const std::string& name : *names) {
            if (!name.starts_with("python")) continue;
            const std::string candidate = fs::join_path(lib_path, name);
            auto is_dir = directory_exists(fs, candidate);
            if (!is_dir) return std::unexpected(is_dir.error());
            if (!*is_dir) continue;
            const std::string site = fs::join_path(candidate, "site-packages");
            auto has_site = directory_exists(fs, site);
            if (!has_site) return std::unexpected(has_site.error());
            if (*has_site) return site;
        }
    }
    return std::optional<std::string>();
}

Result<std::vector<skill::Skill>> discover_venv_skills(fs::FileSystem& fs,
                                                       const std::string& venv_path,
                                                       const WarningSink& warn) {
    auto environment = fs.resolve(venv_path);
    if (!environment) return std::unexpected(environment.error());
    auto site = find_site_packages(fs, *environment);
    if (!site) return std::unexpected(site.error());
    std::vector<skill::Skill> skills;
    // An environment without site-packages yields no skills, not an error.
    if (!*site) return skills;

    auto names = fs.list_files(**site);
    if (!names) return std::unexpected(names.error());
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        if (!name.ends_with(kDistInfoSuffix)) continue;
        const std::string distribution = fs::join_path(**site, name);
        auto is_dir = fs.is_dir(distribution);
        // A path that cannot be checked counts the same as one that is not a directory.
        if (!is_dir || !*is_dir) continue;

        auto metadata_bytes = fs.read_bytes(fs::join_path(distribution, "METADATA"),
                                            kMaxMetadataBytes);
        if (!metadata_bytes || !utf8::is_valid(*metadata_bytes)) continue;
        DistributionMetadata metadata = read_distribution_metadata(*metadata_bytes);
        // A distribution with no Name header cannot be tagged with provenance and is skipped.
        if (!metadata.name) continue;
        auto record = fs.read_bytes(fs::join_path(distribution, "RECORD"), kMaxRecordBytes);
        if (!record) continue;

        skill::Provenance provenance;
        provenance.source = std::string(skill::kSourceDependency);
        provenance.package_name = metadata.name;
        provenance.package_version = metadata.version;
        provenance.package_ecosystem = "python";
        for (const std::string& relative : record_skill_directories(*record)) {
            const std::string document = fs::join_path(**site, relative + "/SKILL.md");
            // Skill directories that leave site-packages are skipped before their document is
            // read.
            if (leaves_directory(fs, fs::join_path(**site, relative), **site)) continue;
            auto text = fs.read_bytes(document, kMaxSkillDocumentBytes);
            if (!text || !utf8::is_valid(*text)) continue;
            auto loaded = skill::load_skill_text(fs, *text, document, provenance);
            if (!loaded) continue;
            // A skill is dropped whenever drop_escaping_links reports failure.
            if (!drop_escaping_links(fs, *loaded, warn)) continue;
            skills.push_back(std::move(*loaded));
        }
    }
    sort_dependency_skills(skills);
    return skills;
}

void sort_dependency_skills(std::vector<skill::Skill>& skills) {
    // The sort is stable, so skills with equal keys keep their discovery order.
    std::stable_sort(skills.begin(), skills.end(), [](const skill::Skill& a, const skill::Skill& b) {
        return std::tie(a.package_name, a.package_version, a.package_ecosystem, a.name) <
               std::tie(b.package_name, b.package_version, b.package_ecosystem, b.name);
    });
}

}  // namespace mivora::deps
