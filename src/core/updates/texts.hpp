#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/skill/skill.hpp"
#include "core/updates/status.hpp"

namespace mivora::updates {

// What an update changes, in one line: package versions for a dependency
// skill ("pkg 1.0 -> 1.1"), short commits otherwise ("abc1234 -> def5678").
std::string describe_available_update(const skill::Skill& installed,
                                      const skill::Skill& available);

// The line after an update was applied; installed_source is the source of
// the skill before the update, updated the record read back afterwards.
std::string describe_applied_update(std::string_view installed_source,
                                    const skill::Skill& updated);

// The spinner line while checks run, the completion line afterwards, or the
// message (when there is one) for an empty table.
std::optional<std::string> update_progress_text(const UpdateSummary& summary,
                                                std::size_t spinner_frame,
                                                const std::optional<std::string>& message);

// Control characters (C0, DEL and C1) become blanks, so that a message from
// a server cannot move the cursor or end the line it is shown on.
std::string without_controls(std::string_view text);

// The lines a skill's details add for its status; none without a status.
std::vector<std::string> update_status_lines(const skill::Skill& installed,
                                             const std::optional<UpdateStatus>& status);

}  // namespace mivora::updates
