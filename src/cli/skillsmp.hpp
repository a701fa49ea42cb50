#pragma once

#include <string>
#include <vector>

#include "cli/args.hpp"
#include "cli/context.hpp"
#include "core/marketplace/records.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora skillsmp search QUERY`: lists the marketplace's results.
Status run_skillsmp_search(const SkillsMpSearchArgs& args, const CommandContext& context);

// The plain listing: "{name} [{author}] ({id})" per result in response
// order, or the no-results line; every line ends with a newline.
std::string plain_search_listing(const std::vector<marketplace::SkillsMpSkill>& skills,
                                 std::string_view query);

}  // namespace mivora::cli
