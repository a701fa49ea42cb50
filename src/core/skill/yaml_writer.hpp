#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace mivora::skill {

// The reason a text holding NUL is refused: the reader turns a raw one into
// another character, and an escaped one cuts values short downstream.
inline constexpr std::string_view kNulReason = "NUL characters are not allowed";

// Writes a mapping entry as block YAML, the key at column `indent`, so that
// reading it back gives the same value: plain scalars stay plain (booleans and
// numbers keep their type), quoted ones stay quoted, tags stay, flow
// collections stay flow. Aliases are written out as copies. `budget` is the
// number of bytes the caller still allows and shrinks by what is written;
// running out of it, or nesting deeper than the reader allows, gives the reason.
std::expected<std::string, std::string> write_yaml_entry(const YAML::Node& key,
                                                         const YAML::Node& value,
                                                         std::size_t indent, std::size_t& budget);

}  // namespace mivora::skill
