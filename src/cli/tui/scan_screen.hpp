#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/tui/selection_screen.hpp"
#include "core/deps/scan.hpp"
#include "core/dirs/choices.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// A fresh, sorted project scan with the given skills directory as its target.
using ScanFor =
    std::function<Result<std::vector<deps::DependencySkill>>(const std::string& directory)>;

// The dependency-skill screen: one tab per directory, every directory scanned
// afresh each time the list is shown so that statuses follow what was done.
// Installs and updates are logged; their failure ends the screen with it.
Status run_scan_screen(ScreenSession& session, const std::vector<dirs::DirectoryChoice>& choices,
                       const ScanFor& scan);

// The details pane of one result: status, sources with their labels, the
// installed copy, then the skill's own lines.
std::vector<std::string> dependency_details(const deps::DependencySkill& result);

}  // namespace mivora::tui
