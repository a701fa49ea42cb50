#pragma once

#include "core/deps/warnings.hpp"
#include "core/fs/file_system.hpp"
#include "core/skill/skill.hpp"

namespace mivora::deps {

// Drops every resource of a skill loaded from a dependency that a symbolic
// link leads out of the skill directory, warning once per such link: installing
// the skill would otherwise copy whatever the link names (a key, a token file)
// into the project. Links that stay inside work as usual. False when the
// skill's SKILL.md itself is such a link: the skill must not be used at all.
// Only the disk has links; skills read through a host file system pass as
// they are.
bool drop_escaping_links(fs::FileSystem& fs, skill::Skill& skill, const WarningSink& warn);

// Whether path, once its links are followed, lies outside root (or no longer
// exists). Always false through a host file system.
bool leaves_directory(fs::FileSystem& fs, const std::string& path, const std::string& root);

}  // namespace mivora::deps
