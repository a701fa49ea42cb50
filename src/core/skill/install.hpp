#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/fs/file_system.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::skill {

// The skill's content, the destination name (the skill's name when absent)
// and its resource paths, which must be valid and distinct ignoring ASCII case.
Status validate_for_install(const Skill& skill,
                            const std::optional<std::string>& destination_name = std::nullopt);

// Writes SKILL.md (with the managed metadata) and every resource into
// directory and returns the skill read back from it. Existing files stay
// unless overwritten; nothing is ever deleted. A document that would not read
// back as written, or would exceed the read limit, is refused before anything
// is written; no write follows a link at or below directory.
Result<Skill> write_skill_directory(const Skill& skill, const std::string& directory,
                                    bool overwrite, fs::FileSystem& fs);

// Writes the skill in place into {skills_directory}/{destination_name}. A
// destination that did not exist before is removed again when the install fails.
Result<Skill> install_to(const Skill& skill, const std::optional<std::string>& skills_directory,
                         const std::optional<std::string>& destination_name, bool overwrite,
                         fs::FileSystem& fs, Warnings& warnings);

// Builds the skill in a new temporary sibling of the destination and swaps it
// in, so that the destination holds exactly the old or exactly the new skill.
Result<Skill> replace_to(const Skill& skill, const std::optional<std::string>& skills_directory,
                         const std::optional<std::string>& destination_name, fs::FileSystem& fs,
                         Warnings& warnings);

}  // namespace mivora::skill
