/*
 * Turns server bytes into valid UTF-8 and cuts the text after kMaxServerTextChars characters,
 * counting one character per lead byte.
 */
#include "core/net/server_text.hpp"

#include "core/util/utf8.hpp"

namespace mivora::net {

std::string server_text(std::string_view bytes) {
    const std::string valid = utf8::lossy(bytes);
    const std::string_view text = valid;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte but a continuation byte starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Reached at the start of the 201st character, so text of exactly 200 characters comes
        // back whole, with no ellipsis.
        if (characters == kMaxServerTextChars) return std::string(text.substr(0, i)) + "\u2026";
        ++characters;
    }
    return std::string(text);
}

}  // namespace mivora::net
