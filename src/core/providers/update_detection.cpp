/*
 * Decides whether discovered skill records hold a newer version of an installed skill. Two records
 * count as the same version only when both carry a commit id; a missing id on either side counts
 * as a difference.
 */
#include "core/providers/update_detection.hpp"

namespace mivora::providers {

bool repository_versions_match(const skill::Skill& installed, const skill::Skill& available) {
    return installed.repository_provider == available.repository_provider &&
           installed.repository_url == available.repository_url &&
           installed.repository_commit_sha && available.repository_commit_sha &&
           *installed.repository_commit_sha == *available.repository_commit_sha;
}

Result<std::optional<skill::Skill>> available_repository_update(
    const skill::Skill& installed, const std::vector<skill::Skill>& discovered) {
    for (const skill::Skill& candidate : discovered) {
        // Only the first record that skill::matches accepts is compared, and later matches are
        // ignored. An empty optional means up to date, and an empty list gives the error.
        if (!skill::matches(installed, candidate)) continue;
        if (repository_versions_match(installed, candidate)) return std::optional<skill::Skill>();
        return std::optional<skill::Skill>(candidate);
    }
    return fail("repository source not found");
}

}  // namespace mivora::providers
