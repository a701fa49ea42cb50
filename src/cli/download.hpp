#pragma once

#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "cli/config.hpp"
#include "cli/context.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora download`: installs skills found at a repository URL.
Status run_download(const DownloadArgs& args, const CommandContext& context);

// The first discovered skill called name, or the not-found error listing
// every discovered name.
Result<const skill::Skill*> select_by_name(const std::vector<skill::Skill>& skills,
                                           std::string_view name);

}  // namespace mivora::cli
