#pragma once

#include <string>
#include <vector>

#include "cli/tui/selection_screen.hpp"
#include "core/dirs/choices.hpp"
#include "core/marketplace/records.hpp"
#include "core/net/client_settings.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// The marketplace's results with their standing in the current tab's
// directory; choosing one fetches its skill from the repository behind it
// and opens the skill's action menu. Failures of a fetch or an action are
// shown on the screen, which stays open.
Status run_search_screen(ScreenSession& session,
                         const std::vector<marketplace::SkillsMpSkill>& results,
                         const std::vector<dirs::DirectoryChoice>& choices,
                         const std::string& query, const net::ClientSettings& settings,
                         bool overwrite);

// "{host} · {namespace}/{repo}" when the URL is a repository's, else
// "SkillsMP · {author}".
std::string result_source_line(const marketplace::SkillsMpSkill& result);

}  // namespace mivora::tui
