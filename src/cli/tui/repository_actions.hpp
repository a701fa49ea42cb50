#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tui/menu.hpp"
#include "cli/tui/selection_screen.hpp"
#include "core/net/client_settings.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// Where a skill offered from a repository stands in one skills directory.
enum class OfferStatus { installable, installed, updatable };

std::string_view offer_status_name(OfferStatus status);
ItemMarker offer_marker(OfferStatus status);

// The first installed skill with a repository URL that the offered skill matches.
std::optional<skill::Skill> repository_counterpart(const std::vector<skill::Skill>& installed,
                                                   const skill::Skill& offered);

// Installed when the counterpart records the same provider, URL and commit;
// updatable when it records anything else.
OfferStatus offer_status(const skill::Skill& offered,
                         const std::optional<skill::Skill>& counterpart);

// The skills installed in a directory, for finding counterparts; entries
// that do not load as skills are left out rather than failing the screen.
Result<std::vector<skill::Skill>> installed_skills(const std::string& directory);

// An offered skill as one directory sees it.
struct Offer {
    const skill::Skill* skill = nullptr;
    std::optional<skill::Skill> counterpart;
    OfferStatus status = OfferStatus::installable;
};

Offer make_offer(const skill::Skill& skill, const std::vector<skill::Skill>& installed);

// The skill's detail lines, a blank line, then its status, the directory,
// where it would go and, with a counterpart, where that one is.
std::vector<std::string> offer_details(const Offer& offer, const std::string& directory);

// What the action menu of one repository skill needs besides the skill.
struct RepositoryActionSettings {
    const net::ClientSettings* settings = nullptr;  // for updates
    bool overwrite = false;
    // A successful install logs "Installed {name} to {path}" instead of the
    // download line.
    bool install_says_installed = false;
    std::string details_title = "Downloadable skill";
};

// The actions an offer allows: install or update, view files, remove, back, exit.
std::vector<std::string> offer_actions(OfferStatus status);

// Runs one of the offer's actions into directory and returns its log line
// ("view files" opens the viewer and returns nothing). A failure of the
// action itself comes back as the error.
Result<std::optional<std::string>> apply_offer_action(ScreenSession& session,
                                                      std::string_view action, const Offer& offer,
                                                      const std::string& directory,
                                                      const RepositoryActionSettings& settings);

struct ActionMenuResult {
    AfterAction after = AfterAction::list;
    std::optional<Error> failed;  // the action's own failure, for the caller to report
};

// The action menu of one offer; a chosen action runs at once and is logged.
Result<ActionMenuResult> offer_action_menu(ScreenSession& session, const Offer& offer,
                                           const std::string& directory,
                                           const RepositoryActionSettings& settings,
                                           std::vector<std::string> details);

}  // namespace mivora::tui
