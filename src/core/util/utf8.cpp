/*
 * Validates, repairs and trims UTF-8 byte strings for display. find_invalid is the one validator:
 * lossy calls it again on each remaining tail to splice in U+FFFD, printable runs lossy and then
 * masks control characters, and printable_lines applies printable line by line. The trimming
 * functions decode one character at a time through decode_front, which relies on find_invalid to
 * reject anything ill-formed, so only a decoded White_Space character is ever removed.
 */
#include "core/util/utf8.hpp"

#include <fmt/format.h>

namespace mivora::utf8 {

namespace {

// The UTF-8 encoding of U+FFFD; each replaced sequence or control character becomes these three
// bytes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one character at the front of text; empty for bytes that do not
// form one. `length` receives the bytes it takes.
std::optional<char32_t> decode_front(std::string_view text, std::size_t& length) {
    // Validating at most four bytes (one character) rejects stray continuation, overlong and
    // surrogate starts before the bit decoding below. The error only matters when it lies inside
    // this character. Text must not be empty.
    auto invalid = find_invalid(text.substr(0, std::min<std::size_t>(text.size(), 4)));
    auto first = static_cast<unsigned char>(text[0]);
    std::size_t width = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    if (width > text.size() || (invalid && invalid->valid_up_to < width)) return std::nullopt;
    length = width;
    if (width == 1) return first;
    // The lead byte keeps 7 - width payload bits: 0x7F >> 3 = 0x0F for a three-byte lead, so E2 80
    // AF gives ((0x2 << 6 | 0x00) << 6) | 0x2F = U+202F.
    char32_t code = first & (0x7F >> width);
    for (std::size_t i = 1; i < width; ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return code;
}

// The start of the last character of text, or npos when the tail is not UTF-8.
std::size_t last_character_start(std::string_view text) {
    // Steps back over at most three continuation bytes, the most a character has after its lead;
    // text must not be empty. trim_end's decode then decides whether the tail is one whole
    // character.
    std::size_t start = text.size() - 1;
    for (int i = 0; i < 3 && start > 0 && is_continuation(static_cast<unsigned char>(text[start]));
         ++i)
        --start;
    return start;
}

}  // namespace

std::string Utf8Error::reason() const {
    // A present error_length marks a definite bad sequence; an absent one means the input ended
    // inside a character.
    if (error_length)
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_length,
                           valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::optional<Utf8Error> find_invalid(std::string_view bytes) {
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        if (first < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        auto fail_with = [&](std::optional<std::size_t> length) {
            return std::optional<Utf8Error>(Utf8Error{start, length});
        };
        // Each step looks at the next byte; running out of bytes is "incomplete",
        // a wrong byte ends the bad sequence before it.
        auto next = [&](std::size_t offset) -> std::optional<unsigned char> {
            if (start + offset >= size) return std::nullopt;
            return static_cast<unsigned char>(bytes[start + offset]);
        };
        std::size_t width = 0;
        // Only the second byte has narrowed bounds: E0 needs A0 or more and F0 needs 90 or more to
        // exclude overlong forms, ED allows at most 9F to exclude surrogates, F4 at most 8F to
        // stay below U+110000.
        unsigned char low = 0x80, high = 0xBF;
        if (first >= 0xC2 && first <= 0xDF) {
            width = 2;
        } else if (first >= 0xE0 && first <= 0xEF) {
            width = 3;
            if (first == 0xE0) low = 0xA0;
            if (first == 0xED) high = 0x9F;
        } else if (first >= 0xF0 && first <= 0xF4) {
            width = 4;
            if (first == 0xF0) low = 0x90;
            if (first == 0xF4) high = 0x8F;
        } else {
            return fail_with(1);
        }
        auto second = next(1);
        if (!second) return fail_with(std::nullopt);
        // A wrong second byte makes the lead alone the bad sequence, so lossy resumes at the
        // second byte and reads it as a possible start.
        if (*second < low || *second > high) return fail_with(1);
        for (std::size_t offset = 2; offset < width; ++offset) {
            auto byte = next(offset);
            if (!byte) return fail_with(std::nullopt);
            // A non-continuation byte at offset k ends the error after k bytes: for E2 82 41 the
            // length is 2, and 41 is read again as ASCII.
            if (!is_continuation(*byte)) return fail_with(offset);
        }
        i = start + width;
    }
    return std::nullopt;
}

bool is_valid(std::string_view bytes) { return !find_invalid(bytes); }

std::string lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    // Each round validates only the unconsumed tail, so valid_up_to counts from `at`. An
    // incomplete sequence can only end the input and consumes all that remains: for "A" E2 82,
    // rest is 2, the output is "A" plus one U+FFFD, and `at` reaches the end.
    while (auto invalid = find_invalid(bytes.substr(at))) {
        text.append(bytes.substr(at, invalid->valid_up_to));
        text.append(kReplacement);
        const std::size_t rest = bytes.size() - at - invalid->valid_up_to;
        at += invalid->valid_up_to + invalid->error_length.value_or(rest);
    }
    text.append(bytes.substr(at));
    return text;
}

std::string printable(std::string_view bytes) {
    const std::string text = lossy(bytes);
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080-U+009F, encoded as C2 80 to C2 9F.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // A tab moves the cursor forward only; the output's own columns use it.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F || c1) {
            shown.append(kReplacement);
            // Skips the C1 character's second byte, so the pair becomes a single U+FFFD.
            if (c1) ++i;
        } else {
            // Bytes of other multi-byte characters are copied one at a time unchanged.
            shown.push_back(text[i]);
        }
    }
    return shown;
}

bool is_whitespace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // The spaces of various widths, U+2000 to U+200A, are the only range in White_Space.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        std::size_t length = 0;
        auto code = decode_front(text, length);
        // Stops at the first character that is not white space and at bytes decode_front rejects,
        // so an invalid prefix is kept.
        if (!code || !is_whitespace(*code)) break;
        text.remove_prefix(length);
    }
    return text;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        std::size_t start = last_character_start(text);
        std::size_t length = 0;
        auto tail = text.substr(start);
        auto code = decode_front(tail, length);
        // A length shorter than the tail rejects a lead followed by extra continuation bytes: a
        // tail C2 80 80 decodes as U+0080 of length 2, not 3, so trimming stops.
        if (!code || length != tail.size() || !is_whitespace(*code)) break;
        text.remove_suffix(tail.size());
    }
    return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string printable_lines(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (;;) {
        // Taking substr at npos gives the whole rest, so the last line is shown whether or not a
        // newline ends the input; a final "\n" leaves an empty last line.
        const std::size_t end = bytes.find('\n');
        shown += printable(bytes.substr(0, end));
        if (end == std::string_view::npos) return shown;
        shown += '\n';
        bytes.remove_prefix(end + 1);
    }
}

}  // namespace mivora::utf8
