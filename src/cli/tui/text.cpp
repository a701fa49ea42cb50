/*
 * Turns UTF-8 text into terminal glyphs with cell widths, and builds from them the width-limited,
 * lower-cased and tab-expanded strings the TUI draws. next_code_point decodes one character at a
 * time and maps malformed bytes to U+FFFD. glyphs() uses it with wcwidth to attach zero-width
 * marks to the glyph before them and to replace anything unprintable, and the shortening and
 * cutting functions count cells over that glyph list. Case-insensitive search lowers both strings
 * code point by code point while recording each code point's byte offset, so a match found in code
 * points maps back to a byte range of the original text.
 */
#include "cli/tui/text.hpp"

#include <algorithm>
#include <utility>

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

namespace mivora::tui {

namespace {

// Stands in for malformed UTF-8, control characters and characters wcwidth rejects.
constexpr char32_t kReplacement = 0xFFFD;
// shorten() reserves exactly one cell for this mark.
constexpr std::string_view kEllipsis = "…";

// wcwidth and towlower follow the thread's character-type locale; the
// program's own may be "C", so a UTF-8 one is put in place around each use.
class Utf8Locale {
public:
    // The locale lookup below runs once per process, since a function-local static is initialised
    // only once; it keeps the first name newlocale accepts.
    Utf8Locale() {
        static const locale_t utf8 = [] {
            for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
                if (locale_t found = newlocale(LC_CTYPE_MASK, name, locale_t(0))) return found;
            }
            // With no UTF-8 locale available the guard changes nothing, and wcwidth and towlower
            // run under whatever locale the thread already has.
            return locale_t(0);
        }();
        // uselocale returns the thread's previous locale, which the destructor puts back.
        if (utf8) previous_ = uselocale(utf8);
    }
    ~Utf8Locale() {
        // Only a guard that installed a locale restores one.
        if (previous_) uselocale(previous_);
    }
    // A copy would restore the previous locale a second time.
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t previous_ = locale_t(0);
};

// The character at text[i], advancing i past it; an invalid sequence gives
// U+FFFD and is skipped as a whole (its first byte and the continuation bytes
// that could still have belonged to it).
char32_t next_code_point(std::string_view text, std::size_t& i) {
    // Bytes below 0x80 are ASCII and stand alone.
    const auto first = static_cast<unsigned char>(text[i++]);
    if (first < 0x80) return first;
    // length counts the continuation bytes still to read; low and high bound only the first of
    // them.
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t code = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 1;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 2;
        code = first & 0x0F;
        // A lead of 0xE0 needs at least 0xA0 next, which rejects overlong forms; 0xED stops at
        // 0x9F, which rejects the surrogates U+D800 to U+DFFF.
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 3;
        code = first & 0x07;
        // A lead of 0xF0 needs at least 0x90 (no overlong forms); 0xF4 stops at 0x8F, so nothing
        // above U+10FFFF is decoded.
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        // Covers stray continuation bytes, 0xC0, 0xC1 and 0xF5 to 0xFF; only the one byte is
        // consumed.
        return kReplacement;
    }
    for (int k = 0; k < length; ++k) {
        // A sequence cut off by the end of the text is one replacement.
        if (i >= text.size()) return kReplacement;
        const auto byte = static_cast<unsigned char>(text[i]);
        // The offending byte is not consumed, so it starts the next decode.
        if (byte < low || byte > high) return kReplacement;
        // Every continuation byte after the first takes the full 0x80 to 0xBF range.
        low = 0x80;
        high = 0xBF;
        // Example: 0xC3 0xA9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (byte & 0x3F);
        ++i;
    }
    return code;
}

// C0 controls, DEL and the C1 range; tabs are turned into blanks before this test.
bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

char32_t lower_code_point(char32_t code) {
    // towlower follows the thread's locale, so callers hold a Utf8Locale.
    return static_cast<char32_t>(towlower(static_cast<wint_t>(code)));
}

// When asked, offsets receives the starting byte of each code point and then text.size(), giving
// one entry more than the result; that last entry is the end of a match reaching the end of the
// text.
std::vector<char32_t> lowered_code_points(std::string_view text,
                                          std::vector<std::size_t>* offsets) {
    std::vector<char32_t> codes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (offsets) offsets->push_back(i);
        codes.push_back(lower_code_point(next_code_point(text, i)));
    }
    if (offsets) offsets->push_back(text.size());
    return codes;
}

std::string joined(const std::vector<Glyph>& parts, std::size_t count) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) out += parts[k].text;
    return out;
}

// How many leading glyphs fit in width cells.
std::size_t fitting(const std::vector<Glyph>& parts, int width) {
    // Stops at the first glyph that does not fit, even if narrower ones follow: widths 1, 2, 1 in
    // two cells give 1.
    std::size_t count = 0;
    int used = 0;
    while (count < parts.size() && used + parts[count].width <= width) used += parts[count++].width;
    return count;
}

int total_width(const std::vector<Glyph>& parts) {
    int width = 0;
    for (const auto& glyph : parts) width += glyph.width;
    return width;
}

}  // namespace

// Writes the shortest form for the code's range, e.g. 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte and erases from there; stopping
// at index 0 means a string made only of continuation bytes is emptied.
void remove_last_character(std::string& text) {
    if (text.empty()) return;
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.erase(end);
}

std::vector<Glyph> glyphs(std::string_view text) {
    Utf8Locale locale;
    std::vector<Glyph> out;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t code = next_code_point(text, i);
        // A tab is one blank cell here; expand_tabs lays out real tab stops beforehand.
        if (code == U'\t') code = U' ';
        // Control characters get -1 so they are replaced below; wcwidth gives -1 for unprintable
        // characters and 0 for combining ones.
        int width = is_control(code) ? -1 : wcwidth(static_cast<wchar_t>(code));
        // A zero-width character joins the glyph before it; at the very start it has no base and
        // is replaced instead.
        if (width == 0 && !out.empty()) {
            append_utf8(out.back().text, code);
            continue;
        }
        if (width <= 0) {
            code = kReplacement;
            width = 1;
        }
        // Widths above two are clamped, so every glyph takes one or two cells.
        Glyph glyph{{}, width > 2 ? 2 : width};
        append_utf8(glyph.text, code);
        out.push_back(std::move(glyph));
    }
    return out;
}

int display_width(std::string_view text) { return total_width(glyphs(text)); }

std::string shorten(std::string_view text, int width) {
    // Zero or negative width leaves no room, not even for the mark.
    if (width <= 0) return {};
    auto parts = glyphs(text);
    // Text that fits comes back sanitised but otherwise whole.
    if (total_width(parts) <= width) return joined(parts, parts.size());
    // One cell goes to the mark: "abcdef" in 4 cells is "abc…", and a width of 1 gives "…" alone.
    return joined(parts, fitting(parts, width - 1)) + std::string(kEllipsis);
}

std::string shorten_keeping(std::string_view text, std::string_view suffix, int width) {
    // The text must have something before the suffix, so a text that is only the suffix is
    // shortened normally.
    const bool has_suffix =
        !suffix.empty() && text.size() > suffix.size() && text.ends_with(suffix);
    if (!has_suffix || display_width(text) <= width) return shorten(text, width);
    const int suffix_width = display_width(suffix);
    // Without room for the suffix plus one cell for the mark, the whole text is shortened as
    // usual.
    if (width < suffix_width + 1) return shorten(text, width);
    // Example: "report.final.txt" with suffix ".txt" in 10 cells gives "repor…" from the stem's 6
    // cells, then ".txt"; the suffix goes through glyphs() and so is sanitised too.
    return shorten(text.substr(0, text.size() - suffix.size()), width - suffix_width) +
           joined(glyphs(suffix), glyphs(suffix).size());
}

std::string cut(std::string_view text, int width) {
    // Like shorten() but with no mark, so the result is the longest glyph prefix that fits.
    if (width <= 0) return {};
    auto parts = glyphs(text);
    return joined(parts, fitting(parts, width));
}

std::string expand_tabs(std::string_view line) {
    // Lines without tabs are copied unchanged.
    if (line.find('\t') == std::string_view::npos) return std::string(line);
    std::string out;
    int column = 0;
    std::size_t start = 0;
    // The bound includes line.size(), so a tab at the very end is expanded and the following empty
    // piece ends the loop.
    while (start <= line.size()) {
        const std::size_t tab = line.find('\t', start);
        const std::size_t length = tab == std::string_view::npos ? line.size() - start : tab - start;
        const std::string_view piece = line.substr(start, length);
        out += piece;
        // Columns are counted in display cells, so wide characters advance the tab stop by two.
        column += display_width(piece);
        if (tab == std::string_view::npos) break;
        // Example: at column 3 the tab adds 5 blanks to reach 8; at column 8 it adds a full 8.
        const int blanks = 8 - column % 8;
        out.append(static_cast<std::size_t>(blanks), ' ');
        column += blanks;
        start = tab + 1;
    }
    return out;
}

std::string lower(std::string_view text) {
    Utf8Locale locale;
    std::string out;
    // The input length is only a first guess, since lower-casing can change a character's byte
    // length.
    out.reserve(text.size());
    for (char32_t code : lowered_code_points(text, nullptr)) append_utf8(out, code);
    return out;
}

std::pair<std::size_t, std::size_t> find_ignoring_case(std::string_view text,
                                                        std::string_view needle) {
    constexpr auto none = std::pair(std::string_view::npos, std::string_view::npos);
    // An empty needle matches nothing rather than everywhere.
    if (needle.empty()) return none;
    Utf8Locale locale;
    std::vector<std::size_t> offsets;
    const auto haystack = lowered_code_points(text, &offsets);
    const auto wanted = lowered_code_points(needle, nullptr);
    // Lengths are compared in code points, since lowering can change byte lengths.
    if (wanted.size() > haystack.size()) return none;
    // Tries every start position in turn; example: "Hello" and "LL" match at code point 2, giving
    // bytes [2, 4).
    for (std::size_t start = 0; start + wanted.size() <= haystack.size(); ++start) {
        if (std::equal(wanted.begin(), wanted.end(), haystack.begin() + start))
            return {offsets[start], offsets[start + wanted.size()]};
    }
    return none;
}

}  // namespace mivora::tui
