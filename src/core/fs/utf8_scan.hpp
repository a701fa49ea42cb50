#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mivora::fs {

// The first flaw of bytes as UTF-8, looking from start on.
struct Utf8Flaw {
    std::size_t index = 0;   // where the bad sequence starts
    std::size_t length = 0;  // bytes of it that are bad; 0 when cut off at the end
};
std::optional<Utf8Flaw> find_utf8_flaw(std::string_view bytes, std::size_t start = 0);

// "invalid utf-8 sequence of {n} bytes from index {i}" or "incomplete utf-8
// byte sequence from index {i}", or nothing for valid UTF-8.
std::optional<std::string> utf8_problem(std::string_view bytes);

}  // namespace mivora::fs
