#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/providers/location.hpp"
#include "core/skill/installed.hpp"
#include "core/skill/skill.hpp"
#include "core/updates/status.hpp"

namespace mivora::updates {

// An installed skill under the key its status is stored with.
struct KeyedSkill {
    UpdateKey key;
    skill::Skill installed;
};

// The dependency-sourced skills of one skills directory, checked against one
// discovery of the project's dependencies for that directory.
struct DependencyRequest {
    std::string directory;
    std::vector<KeyedSkill> skills;
};

// The skills installed from one repository at one ref, wherever they sit in
// it, checked against one discovery of the whole repository.
struct RepositoryRequest {
    providers::RepositoryLocation location;
    std::vector<KeyedSkill> skills;
};

// A failure known before any network or disk work.
struct ImmediateResult {
    UpdateKey key;
    std::string message;
};

using UpdateRequest = std::variant<DependencyRequest, RepositoryRequest, ImmediateResult>;

// One skills directory with its installed skills as listed.
struct DirectoryListing {
    std::string directory;
    skill::InstalledListing listing;
};

// The key of a listed skill.
UpdateKey update_key(const std::string& directory, const skill::Skill& installed);

// Per directory in order: its dependency request (when it has dependency
// skills) and the immediate results of skills whose provenance cannot be
// checked; then one request per repository and ref, in repository order.
// Skills with no provenance at all get no request and no key.
std::vector<UpdateRequest> build_update_requests(const std::vector<DirectoryListing>& directories);

// Every key a request stores a status under.
std::vector<UpdateKey> request_keys(const UpdateRequest& request);

}  // namespace mivora::updates
