#pragma once

#include <vector>

#include "cli/tui/repository_actions.hpp"
#include "cli/tui/selection_screen.hpp"
#include "core/dirs/choices.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// The download selection screen: the offered skills with their standing in
// the current tab's directory, ticks for several at once, and the action
// menus. Returns when the user leaves; a failed action ends it with its error.
Status run_download_screen(ScreenSession& session, const std::vector<skill::Skill>& offered,
                           const std::vector<dirs::DirectoryChoice>& choices,
                           const RepositoryActionSettings& settings);

}  // namespace mivora::tui
