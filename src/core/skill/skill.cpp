/*
 * Builds skill records from parsed documents and answers questions about them. build_skill merges
 * caller-given provenance with the document's managed metadata keys, with given values winning,
 * and managed_metadata goes the other way, writing the record's provenance back over those keys.
 * The remaining functions compare records, form package references and derive a directory name or
 * document path from the record's path.
 */
#include "core/skill/skill.hpp"

#include <utility>

#include "core/util/utf8.hpp"

namespace mivora::skill {

namespace {

std::optional<std::string> metadata_value(const std::map<std::string, std::string>& metadata,
                                          std::string_view key) {
    auto entry = metadata.find(std::string(key));
    if (entry == metadata.end()) return std::nullopt;
    return entry->second;
}

// Only the three known source strings count; anything else stored in metadata is ignored.
bool is_source_text(std::string_view source) {
    return source == kSourceUnknown || source == kSourceDependency || source == kSourceRepository;
}

// Windows style means a leading backslash or an ASCII letter followed by a colon, as in
// "C:\skills" or "\\host\share".
bool is_windows_style(std::string_view path) {
    if (path.starts_with('\\')) return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

}  // namespace

Skill build_skill(ParsedDocument fields, std::string raw, std::optional<std::string> path,
                  const Provenance& provenance) {
    Skill skill;
    const auto& metadata = fields.metadata;
    // A given value wins even when it is an empty string; only an absent one falls back to the
    // document's metadata.
    auto pick = [&](const std::optional<std::string>& given, std::string_view key) {
        return given ? given : metadata_value(metadata, key);
    };

    // The provenance source wins, and a stored source is used only when it is known text;
    // otherwise the default "unknown" stays.
    if (provenance.source) {
        skill.source = *provenance.source;
    } else if (auto stored = metadata_value(metadata, kMetaSource)) {
        if (is_source_text(*stored)) skill.source = *stored;
    }
    skill.package_name = pick(provenance.package_name, kMetaPackageName);
    skill.package_version = pick(provenance.package_version, kMetaPackageVersion);
    skill.repository_provider = provenance.repository_provider;
    if (!skill.repository_provider) {
        if (auto stored = metadata_value(metadata, kMetaRepositoryProvider)) {
            // A stored provider name that does not parse leaves the provider unset.
            if (auto provider = parse_provider_name(*stored))
                skill.repository_provider = *provider;
        }
    }
    skill.repository_url = pick(provenance.repository_url, kMetaRepositoryUrl);
    skill.repository_commit_sha = pick(provenance.repository_commit_sha, kMetaRepositoryCommitSha);
    skill.package_ecosystem = pick(provenance.package_ecosystem, kMetaPackageEcosystem);
    // A dependency with no recorded ecosystem defaults to "python", which package_reference then
    // formats as "name==version".
    if (!skill.package_ecosystem && skill.source == kSourceDependency)
        skill.package_ecosystem = "python";

    skill.name = std::move(fields.name);
    skill.description = std::move(fields.description);
    skill.body = std::move(fields.body);
    skill.raw = std::move(raw);
    skill.path = std::move(path);
    skill.license = std::move(fields.license);
    skill.compatibility = std::move(fields.compatibility);
    skill.allowed_tools = std::move(fields.allowed_tools);
    // Metadata is kept whole, managed keys included, so is_installed can still see them.
    skill.metadata = std::move(fields.metadata);
    skill.kept_entries = std::move(fields.kept);
    skill.kept_metadata = std::move(fields.kept_metadata);
    return skill;
}

Result<Skill> skill_from_text(std::string_view text, std::optional<std::string> path,
                              const Provenance& provenance) {
    auto fields = parse_skill_text(text);
    if (!fields) return std::unexpected(fields.error());
    return build_skill(std::move(*fields), std::string(text), std::move(path), provenance);
}

// Starts from the record's metadata; each set provenance field overwrites its key, and an unset
// field leaves any existing entry as it was.
std::map<std::string, std::string> managed_metadata(const Skill& skill) {
    std::map<std::string, std::string> metadata = skill.metadata;
    auto set = [&metadata](std::string_view key, const std::optional<std::string>& value) {
        if (value) metadata.insert_or_assign(std::string(key), *value);
    };
    if (is_source_text(skill.source)) set(kMetaSource, skill.source);
    set(kMetaPackageName, skill.package_name);
    set(kMetaPackageVersion, skill.package_version);
    set(kMetaPackageEcosystem, skill.package_ecosystem);
    set(kMetaRepositoryUrl, skill.repository_url);
    set(kMetaRepositoryCommitSha, skill.repository_commit_sha);
    if (skill.repository_provider)
        set(kMetaRepositoryProvider,
            std::string(provider_name(*skill.repository_provider)));
    return metadata;
}

std::optional<std::string> package_reference(const Skill& skill) {
    if (!skill.package_name) return std::nullopt;
    const std::string& name = *skill.package_name;
    if (!skill.package_version || skill.package_version->empty()) return name;
    const std::string& version = *skill.package_version;
    if (skill.package_ecosystem == "node") return name + "@" + version;
    if (skill.package_ecosystem == "maven") return name + ":" + version;
    return name + "==" + version;
}

// Package identity comes first: both ecosystems equal (both unset counts as equal), the same
// package name and the same skill name. Otherwise, when both have a URL and a provider, the
// repository decides and names are not compared. Failing both, only names are compared.
bool matches(const Skill& skill, const Skill& other) {
    if (skill.package_name && other.package_name) {
        if (skill.package_ecosystem != other.package_ecosystem) return false;
        if (*skill.package_name != *other.package_name) return false;
        return skill.name == other.name;
    }
    if (skill.repository_url && other.repository_url && skill.repository_provider &&
        other.repository_provider) {
        return *skill.repository_provider == *other.repository_provider &&
               *skill.repository_url == *other.repository_url;
    }
    return skill.name == other.name;
}

// Any one managed key in the metadata is enough.
bool is_installed(const Skill& skill) {
    for (std::string_view key : kManagedMetadataKeys)
        if (skill.metadata.contains(std::string(key))) return true;
    return false;
}

bool is_dependency(const Skill& skill) { return skill.source == kSourceDependency; }

bool can_update(const Skill& skill) {
    return skill.source == kSourceDependency || skill.repository_url.has_value();
}

// Valid UTF-8 in raw, the bytes as read.
bool is_text(const Skill& skill) { return utf8::is_valid(skill.raw); }

std::string directory_name(const Skill& skill) {
    if (!skill.path) return skill.name;
    std::string_view path = *skill.path;
    // A Windows path handed in by a host separates with either slash; a
    // drive prefix ("C:") is not a name.
    std::string_view separators = "/";
    // Only a Windows-style path also splits on backslashes, and a drive prefix is removed, so
    // "C:foo" yields "foo".
    if (is_windows_style(path)) {
        separators = "/\\";
        if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
    }
    // The last component, ignoring trailing separators and "." components.
    while (!path.empty()) {
        std::size_t end = path.find_last_not_of(separators);
        // Nothing but separators is left, as with "/" or "C:\", so the skill's name is used.
        if (end == std::string_view::npos) return skill.name;
        path = path.substr(0, end + 1);
        std::size_t start = path.find_last_of(separators);
        std::string_view component =
            start == std::string_view::npos ? path : path.substr(start + 1);
        if (component == ".") {
            if (start == std::string_view::npos) return skill.name;  // a leading "." is not a name
            path = path.substr(0, start);
            continue;
        }
        // A ".." or a component that is not valid UTF-8 falls back to the skill's name.
        if (component == ".." || !utf8::is_valid(component)) return skill.name;
        return std::string(component);
    }
    return skill.name;
}

// The separator follows the path's style: "/a" gives "/a/SKILL.md", "C:\a" gives "C:\a\SKILL.md",
// and an empty path gives just "SKILL.md".
std::optional<std::string> skill_markdown_path(const Skill& skill) {
    if (!skill.path) return std::nullopt;
    const std::string& path = *skill.path;
    if (path.starts_with('/'))
        return path.ends_with('/') ? path + "SKILL.md" : path + "/SKILL.md";
    if (is_windows_style(path))
        return path.ends_with('\\') ? path + "SKILL.md" : path + "\\SKILL.md";
    if (path.empty() || path.ends_with('/')) return path + "SKILL.md";
    return path + "/SKILL.md";
}

}  // namespace mivora::skill
