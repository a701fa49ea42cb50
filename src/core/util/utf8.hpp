#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mivora::utf8 {

// Where and why a byte string stops being UTF-8. `error_length` is the number
// of bytes that cannot start or continue a character, or empty when the text
// merely ends inside an otherwise valid sequence.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_length;

    // "invalid utf-8 sequence of {n} bytes from index {i}" or
    // "incomplete utf-8 byte sequence from index {i}".
    std::string reason() const;
};

// Empty when bytes are well-formed UTF-8 (no surrogates, no overlong forms,
// nothing above U+10FFFF).
std::optional<Utf8Error> find_invalid(std::string_view bytes);
bool is_valid(std::string_view bytes);

// Unicode White_Space.
bool is_whitespace(char32_t code_point);

// White space is removed character by character; bytes that are not UTF-8 are
// never white space, so trimming invalid text stops at them.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

}  // namespace mivora::utf8
