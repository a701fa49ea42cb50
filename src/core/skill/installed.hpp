#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/fs/file_system.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::skill {

// A sub-directory of a skills directory that does not load as a skill.
struct InvalidInstalledSkill {
    std::string name;   // the entry's name, bytes that are not UTF-8 replaced by U+FFFD
    std::string path;   // the skills directory as given joined with name
    std::string error;  // the message of the load error

    bool operator==(const InvalidInstalledSkill&) const = default;
};

struct InstalledListing {
    std::vector<Skill> skills;                  // in entry-name order
    std::vector<InvalidInstalledSkill> invalid;  // in entry-name order
};

// Every sub-directory (links followed, hidden ones included, temporary
// siblings of a replacement left out) as a skill; the first that does not
// load fails the whole listing with "Invalid installed skill: {path}". A
// missing skills directory lists as empty.
Result<std::vector<Skill>> discover_installed(fs::FileSystem& fs,
                                              const std::string& skills_directory);

// The real sub-directories (links skipped where fs can tell, temporary
// siblings of a replacement left out) of a skills directory, loadable or not.
// A listing reads no resource bytes: its skills hold their resources' paths
// and kinds only, so they are for showing, never for installing.
Result<InstalledListing> list_installed(fs::FileSystem& fs, const std::string& skills_directory);

// Removes the installed skill whose directory name, or else whose only
// frontmatter name, is name, and returns it as it was. A skill directory that
// is a symbolic link loses the link, never what it points to.
Result<Skill> remove_installed(fs::FileSystem& fs, const std::string& skills_directory,
                               std::string_view name);

}  // namespace mivora::skill
