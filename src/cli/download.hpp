#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "cli/config.hpp"
#include "cli/context.hpp"
#include "core/fs/file_system.hpp"
#include "core/skill/skill.hpp"
#include "core/util/cancellation.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// What `download` decided before anything is shown or installed.
struct DownloadPlan {
    std::vector<skill::Skill> skills;  // everything discovered, in discovery order
    std::string destination;           // the resolved skills directory
    // The skills a plain run installs, as indices into `skills`, in order.
    std::vector<std::size_t> chosen;
    // The directory name for a single chosen skill when --skill-name renames it.
    std::optional<std::string> install_name;
};

// One skill in place, as the presenters report it.
struct DownloadedSkill {
    std::string name;  // the installed directory's name
    std::string path;  // the installed directory
    std::size_t files = 0;  // its resources and its SKILL.md
};

// `mivora download`: installs skills found at a repository URL.
Status run_download(const DownloadArgs& args, const CommandContext& context);

// Discovery, destination and choice: every error the options can cause is
// found here, before anything is written. An interactive run may leave the
// choice among several skills to the selection screen: then every skill is
// chosen unless --skill-name picks one.
Result<DownloadPlan> plan_download(const DownloadArgs& args, const CommandContext& context,
                                   bool interactive = false);

// Installs the chosen skills in order, reporting each as soon as it is in
// place. With several chosen, a skill that fails is named to `warn` and the
// others go on; the run then fails with "{failed} of {total} skills could not
// be installed". A single chosen skill's failure is the run's error. Stops
// before the next skill once `cancellation` is set. Installation warnings (a
// replaced tree left behind, say) go to `warn`.
Status install_chosen(const DownloadPlan& plan, bool overwrite, fs::FileSystem& fs,
                      const CancellationFlag& cancellation,
                      const std::function<Status(const DownloadedSkill&)>& report,
                      const std::function<void(std::string_view)>& warn);

// The plain presenter's line: "Downloaded {files} files to {path}" when the
// run installs one skill, "Downloaded {name} with {files} files to {path}"
// for each of several.
std::string downloaded_line(const DownloadedSkill& skill, bool only_one);

// The first discovered skill called name, or the not-found error listing
// every discovered name.
Result<const skill::Skill*> select_by_name(const std::vector<skill::Skill>& skills,
                                           std::string_view name);

}  // namespace mivora::cli
