/*
 * Builds and decodes URL text. api_url escapes path pieces segment by segment, percent_encode and
 * url_with_query build query strings, and the two decoders undo percent and form escapes. Escapes
 * are always written with upper-case hex digits.
 */
#include "core/net/url_text.hpp"

#include <cstdint>

namespace mivora::net {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Escapes one byte at a time: a space gives "%20", and each byte of a multi-byte UTF-8 character
// is escaped on its own, so "é" gives "%C3%A9".
void append_escaped(std::string& out, char c) {
    auto byte = static_cast<std::uint8_t>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool is_pchar(char c) {
    return is_unreserved(c) || std::string_view("!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

void append_segment(std::string& out, std::string_view segment) {
    // Gives "%2E" and "%2E%2E" in place of the dot segments.
    if (segment == "." || segment == "..") {
        for (char c : segment) append_escaped(out, c);
        return;
    }
    for (char c : segment) {
        if (is_pchar(c)) {
            out += c;
        } else {
            append_escaped(out, c);
        }
    }
}

}  // namespace

std::string api_url(std::string_view base, std::initializer_list<std::string_view> pieces) {
    std::string out(base);
    for (std::string_view piece : pieces) {
        out += '/';
        for (std::size_t start = 0;;) {
            std::size_t slash = piece.find('/', start);
            append_segment(out, piece.substr(start, slash - start));
            if (slash == std::string_view::npos) break;
            out += '/';
            start = slash + 1;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            // The decoded byte is not scanned again, so "%2541" gives "%41", not "A".
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string form_decode(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced) {
        // Plus signs become spaces before any decoding, so an escaped "%2B" still comes out as
        // "+".
        if (c == '+') c = ' ';
    }
    return percent_decode(spaced);
}

std::string percent_encode(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (is_unreserved(c)) {
            out += c;
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string url_with_query(const std::string& url, const QueryPairs& query) {
    std::string out = url;
    // Pairs follow an existing query with "&". An empty list leaves the URL unchanged.
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : query) {
        out += separator;
        out += percent_encode(key);
        out += '=';
        out += percent_encode(value);
        separator = '&';
    }
    return out;
}

}  // namespace mivora::net
