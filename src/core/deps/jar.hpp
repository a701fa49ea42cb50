#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::deps {

inline constexpr std::uint64_t kMaxJarBytes = 209715200;           // 200 MiB
inline constexpr std::uint64_t kMaxJarEntries = 100000;
inline constexpr std::uint64_t kMaxJarEntryBytes = 10485760;       // 10 MiB uncompressed
inline constexpr std::uint64_t kMaxJarTotalBytes = 524288000;      // 500 MiB uncompressed

struct JarSkills {
    std::vector<skill::Skill> skills;
    std::vector<std::string> warnings;
};

// The skills packed below .agents/skills/ and skills/ of a jar held in memory,
// built in memory with the given provenance. The archive is read entry by
// entry and every limit is enforced on the bytes actually inflated, never on
// what an entry's header claims.
Result<JarSkills> jar_skills(std::string_view jar, const skill::Provenance& provenance);

// The entry count of a ZIP archive's end record, when it has a readable one.
std::optional<std::uint64_t> zip_entry_count(std::string_view archive);

}  // namespace mivora::deps
