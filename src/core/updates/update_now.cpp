/*
 * Updates one installed skill immediately. The skill's provenance picks a path, and the matching
 * UpdateSources callable fetches what is available now. When that differs from what is installed,
 * the skill is replaced under its directory name through skill::replace_to. Each path returns a
 * display line for the no-change cases and passes errors from parsing, discovery and replacement
 * back unchanged. Warnings gathered during replacement are collected and then dropped.
 */
#include "core/updates/update_now.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/providers/location.hpp"
#include "core/providers/update_detection.hpp"
#include "core/skill/install.hpp"

namespace mivora::updates {
namespace {

std::string or_unknown(const std::optional<std::string>& value) {
    return value.value_or("unknown");
}

Result<std::string> update_dependency(const skill::Skill& installed, const std::string& name,
                                      const std::string& skills_directory,
                                      const net::ClientSettings& settings,
                                      fs::FileSystem& fs, const UpdateSources& sources) {
    auto available = sources.dependencies(skills_directory, settings);
    if (!available) return std::unexpected(available.error());
    // The first available skill that skill::matches the installed one is taken; any later match is
    // ignored.
    auto candidate = std::find_if(available->begin(), available->end(),
                                  [&](const skill::Skill& c) { return skill::matches(installed, c); });
    // A missing match is returned as a normal line, not as an error.
    if (candidate == available->end()) {
        return fmt::format("No dependency source found for {}", name);
    }
    // Only equality of package versions is tested, so any different version is installed, older
    // ones too; two missing versions count as equal.
    if (candidate->package_version == installed.package_version) {
        return fmt::format("{} is already up to date ({})", name,
                           or_unknown(installed.package_version));
    }
    Warnings warnings;  // leftovers of earlier replacements; the update itself stands
    auto replaced = skill::replace_to(*candidate, skills_directory, name, fs, warnings);
    if (!replaced) return std::unexpected(replaced.error());
    return fmt::format("Updated {} to {}", name, or_unknown(replaced->package_version));
}

Result<std::string> update_repository(const skill::Skill& installed, const std::string& name,
                                      const std::string& skills_directory,
                                      const net::ClientSettings& settings,
                                      fs::FileSystem& fs, const UpdateSources& sources) {
    // update_skill_now calls this only when both repository fields are set, and the dereference of
    // repository_url relies on that check.
    auto location = providers::parse_repository_location(*installed.repository_url,
                                                         installed.repository_provider);
    if (!location) return std::unexpected(location.error());
    auto discovered = sources.repository(*location, settings);
    if (!discovered) return std::unexpected(discovered.error());
    auto update = providers::available_repository_update(installed, *discovered);
    if (!update) return std::unexpected(update.error());
    // An outer error means the check failed; an empty inner value means there is nothing to
    // install, and the line shows the installed commit.
    if (!*update) {
        return fmt::format("{} is already up to date ({})", name,
                           or_unknown(installed.repository_commit_sha));
    }
    Warnings warnings;  // leftovers of earlier replacements; the update itself stands
    auto replaced = skill::replace_to(**update, skills_directory, name, fs, warnings);
    if (!replaced) return std::unexpected(replaced.error());
    // The count is the resources plus one, so 3 resources give "with 4 files".
    return fmt::format("Updated {} with {} files", name, (*update)->resources.size() + 1);
}

}  // namespace

Result<std::string> update_skill_now(const skill::Skill& installed,
                                     const std::string& skills_directory,
                                     const net::ClientSettings& settings,
                                     fs::FileSystem& fs, const UpdateSources& sources) {
    const std::string name = skill::directory_name(installed);
    // Dependency provenance is tested first, so a dependency skill that also has repository fields
    // takes the dependency path.
    if (skill::is_dependency(installed)) {
        return update_dependency(installed, name, skills_directory, settings, fs, sources);
    }
    if (installed.repository_url && installed.repository_provider) {
        return update_repository(installed, name, skills_directory, settings, fs, sources);
    }
    return fmt::format("Cannot update {}: unknown source", name);
}

}  // namespace mivora::updates
