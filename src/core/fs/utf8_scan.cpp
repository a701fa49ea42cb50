/*
 * Checks a byte string against the UTF-8 rules one sequence at a time: the lead byte gives the
 * sequence width, and the second byte gets narrower bounds for some leads. It reports where the
 * first bad sequence starts and how many of its bytes were examined, with 0 meaning the input
 * ended inside the sequence; utf8_problem turns that report into a message.
 */
#include "core/fs/utf8_scan.hpp"

#include <fmt/format.h>

namespace mivora::fs {

std::optional<Utf8Flaw> find_utf8_flaw(std::string_view bytes, std::size_t start) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = start;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            width = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            width = 3;
            // Example: E0 80 80 would be an overlong form; its second byte 0x80 is below low =
            // 0xA0, so the result is {i, 2}.
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            width = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            // Lead bytes 0x80–0xC1 and 0xF5–0xFF never start a valid sequence, so only the one
            // byte is reported.
            return Utf8Flaw{i, 1};
        }
        for (std::size_t k = 1; k < width; ++k) {
            // Length 0 marks a sequence cut off by the end of the input, which is different from a
            // sequence holding a bad byte.
            if (i + k >= size) return Utf8Flaw{i, 0};
            const unsigned char next = data[i + k];
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            // The reported length counts the lead and the good bytes up to the bad one. Example:
            // C3 41 gives {i, 1}, so 0x41 is not counted as part of the bad sequence.
            if (next < lo || next > hi) return Utf8Flaw{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

std::optional<std::string> utf8_problem(std::string_view bytes) {
    auto flaw = find_utf8_flaw(bytes);
    if (!flaw) return std::nullopt;
    if (flaw->length == 0) {
        return fmt::format("incomplete utf-8 byte sequence from index {}", flaw->index);
    }
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", flaw->length,
                       flaw->index);
}

}  // namespace mivora::fs
