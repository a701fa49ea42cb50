/*
 * Checks and repairs UTF-8 in text that comes from providers. Validity checking is left to the
 * shared utf8 utility. lossy_utf8 walks the bytes with a local decoder that accepts only
 * well-formed sequences, and it writes U+FFFD for each byte that cannot start one.
 */
#include "core/providers/text.hpp"

#include <cstdint>

#include "core/util/utf8.hpp"

namespace mivora::providers {
namespace {

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when invalid.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    std::uint8_t lead = byte(i);
    // ASCII is one byte. Lead bytes 0x80–0xC1 and 0xF5–0xFF fall to the final else and return 0;
    // 0xC0 and 0xC1 could only encode overlong forms.
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // These narrowed second-byte ranges reject overlong forms after E0 and F0, and code points
        // above U+10FFFF after F4.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid and not read past the end.
    if (i + length > bytes.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        // Only the second byte has a narrowed range; the remaining bytes need only be continuation
        // bytes of the form 10xxxxxx.
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return utf8::is_valid(bytes); }

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = utf8_sequence_length(bytes, i);
        // One replacement is made per bad byte, not per bad sequence. Example: bytes E2 82 41 give
        // 0 at E2 because 41 is no continuation byte, then 0 again at 82 as a lead, then 1 at 41,
        // so the output is U+FFFD U+FFFD "A".
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace mivora::providers
