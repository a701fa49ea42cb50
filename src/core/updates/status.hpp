#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "core/skill/skill.hpp"

namespace mivora::updates {

// One installed skill: its skills directory and its directory name there.
struct UpdateKey {
    std::string directory;
    std::string directory_name;

    bool operator==(const UpdateKey&) const = default;
};

// Directories compare as paths, component by component ("a//b" is "a/b"),
// then names byte by byte.
struct UpdateKeyLess {
    bool operator()(const UpdateKey& a, const UpdateKey& b) const;
};

// -1, 0 or 1, comparing two paths component by component.
int compare_paths(const std::string& a, const std::string& b);

struct Checking {
    bool operator==(const Checking&) const = default;
};
struct UpToDate {
    bool operator==(const UpToDate&) const = default;
};
// A different version is available; the record is what an update installs.
struct Updatable {
    skill::Skill available;
    bool operator==(const Updatable&) const = default;
};
struct CheckFailed {
    std::string message;
    bool operator==(const CheckFailed&) const = default;
};

using UpdateStatus = std::variant<Checking, UpToDate, Updatable, CheckFailed>;

// Counts over a status table. Checks are over when finished equals total
// (also when both are 0).
struct UpdateSummary {
    std::size_t finished = 0;
    std::size_t total = 0;
    std::size_t updatable = 0;
    std::size_t failed = 0;

    bool done() const { return finished == total; }
    bool operator==(const UpdateSummary&) const = default;
};

}  // namespace mivora::updates
