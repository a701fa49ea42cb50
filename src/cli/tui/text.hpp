#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivora::tui {

// One character cell (or two, for wide characters) of text on its way to the
// terminal: a base character with any zero-width characters that follow it.
struct Glyph {
    std::string text;
    int width = 1;
};

// Splits text into what the terminal shows. Bytes that are not UTF-8, control
// characters (C0, DEL, C1; ESC among them) and characters the C library does
// not know as printable become U+FFFD, so nothing from outside can steer the
// terminal. A tab is one blank here; content that lays tabs out expands them
// first (expand_tabs).
std::vector<Glyph> glyphs(std::string_view text);

// Display cells of text as glyphs() lays it out.
int display_width(std::string_view text);

// Text that fits in `width` cells: unchanged when it fits, else its leading
// glyphs and "…" within the width; "…" alone for a width of one, nothing for
// none. Always safe to write (see glyphs()).
std::string shorten(std::string_view text, int width);

// As shorten(), but when text ends with `suffix` and there is room for the
// suffix and at least the "…", only the part before the suffix is shortened.
std::string shorten_keeping(std::string_view text, std::string_view suffix, int width);

// The leading glyphs of text that fit in `width` cells, with no mark.
std::string cut(std::string_view text, int width);

// Tabs replaced by blanks up to the next multiple of eight columns.
std::string expand_tabs(std::string_view line);

// Lower-cased character by character (Unicode simple case mapping of the C
// library); invalid bytes become U+FFFD.
std::string lower(std::string_view text);

// Byte range [first, second) of the first occurrence of needle in text,
// ignoring case; npos/npos when there is none or the needle is empty.
std::pair<std::size_t, std::size_t> find_ignoring_case(std::string_view text,
                                                        std::string_view needle);

// The UTF-8 form of one character, appended.
void append_utf8(std::string& out, char32_t code);

// Drops the last UTF-8 character (a key typed into a filter, undone).
void remove_last_character(std::string& text);

}  // namespace mivora::tui
