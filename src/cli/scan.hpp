#pragma once

#include <string>
#include <vector>

#include "cli/args.hpp"
#include "cli/context.hpp"
#include "core/deps/scan.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora scan`: the skills the project's dependencies ship and whether each
// is installable, installed or updatable in the destination.
Status run_scan(const ScanArgs& args, const CommandContext& context);

// Package name, skill name, ecosystem, version; absent names and versions as empty.
void sort_scan_results(std::vector<deps::DependencySkill>& results);

// "{ecosystem}:{kind}" per reason joined with ", ", or "unknown" without any.
std::string joined_reasons(const std::vector<deps::DependencyReason>& reasons);

// "{skill} [{package}] [{reasons}] [{status}]"
std::string scan_line(const deps::DependencySkill& result);

}  // namespace mivora::cli
