#pragma once

#include <string>

#include "core/fs/file_system.hpp"
#include "core/net/client_settings.hpp"
#include "core/skill/skill.hpp"
#include "core/updates/sources.hpp"
#include "core/util/error.hpp"

namespace mivora::updates {

// Checks one installed skill against its source afresh and, when a different
// version is there, replaces it atomically under its directory name. Returns
// the line to show ("Updated ...", "... is already up to date (...)", ...).
Result<std::string> update_skill_now(const skill::Skill& installed,
                                     const std::string& skills_directory,
                                     const net::ClientSettings& settings,
                                     fs::FileSystem& fs,
                                     const UpdateSources& sources);

}  // namespace mivora::updates
