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

// The bytes as UTF-8 text: every ill-formed sequence becomes one U+FFFD,
// taking its maximal subpart (a cut-off but otherwise valid start counts as
// one sequence), as the host's "replace" decoder does.
std::string lossy(std::string_view bytes);

// Lossy text fit for one line of terminal output: also every control
// character (C0 but tab, DEL, C1, line breaks included) becomes U+FFFD, so
// outside text can neither move the cursor back, retitle the terminal nor
// forge a line.
std::string printable(std::string_view bytes);

// printable for each line of a text of several lines; the "\n" between
// them stay.
std::string printable_lines(std::string_view bytes);

// Unicode White_Space.
bool is_whitespace(char32_t code_point);

// White space is removed character by character; bytes that are not UTF-8 are
// never white space, so trimming invalid text stops at them.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

}  // namespace mivora::utf8
