#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace mivora::skill {

struct Skill;

inline constexpr std::size_t kMaxNameBytes = 64;
inline constexpr std::size_t kMaxDescriptionBytes = 1024;
inline constexpr std::size_t kMaxCompatibilityBytes = 500;

inline constexpr std::string_view kLegacySkillsMpMessage =
    "legacy SkillsMP provenance is not supported; reinstall this skill from its repository";

// The name rule alone: 1-64 bytes of [a-z0-9-], no leading, trailing or double "-".
bool is_valid_skill_name(std::string_view name);

// "\"...\"" with backslash escapes for quotes, backslashes and control characters.
std::string quoted_for_message(std::string_view text);

Status validate_name(std::string_view name);
Status validate_description(std::string_view description);
Status validate_compatibility(const std::optional<std::string>& compatibility);
// Name, legacy source, description, compatibility; the first failure wins.
Status validate_skill(const Skill& skill);

}  // namespace mivora::skill
