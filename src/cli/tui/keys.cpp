/*
 * Decodes the bytes a terminal sends into Key values. feed appends to a buffer. next first hands
 * out keys queued by flush_pending, then calls parse on the front of the buffer and erases what
 * each attempt consumed, until a key comes out or the buffer needs more bytes. parse is const and
 * only reports a byte count, so next alone changes the buffer. An overlong CSI sets skipping_, and
 * later calls to next discard the rest of that sequence.
 */
#include "cli/tui/keys.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <wctype.h>

namespace mivora::tui {

namespace {

constexpr unsigned char kEsc = 0x1B;

Key plain_key(KeyCode code, std::uint8_t modifiers = kNoModifier) {
    return Key{code, 0, modifiers};
}

// Example: 'q' has no modifiers, while 'Q' gets kShift and keeps the character 'Q'. Non-ASCII
// letters are classed by iswupper under the current C locale.
Key character_key(char32_t c, std::uint8_t modifiers = kNoModifier) {
    // Terminals send no Shift for letters; the case is the only trace of it.
    if (c < 0x80 ? (c >= U'A' && c <= U'Z') : iswupper(static_cast<wint_t>(c)) != 0)
        modifiers |= kShift;
    return Key{KeyCode::character, c, modifiers};
}

// The xterm modifier parameter is 1 plus a bit set of Shift, Alt, Control.
std::uint8_t modifiers_from_parameter(int parameter) {
    // Parameters 0 (absent) and 1 mean no modifier. Example: 5 gives bits 4, which is Control; 6
    // gives bits 5, which is Shift and Control.
    if (parameter < 2) return kNoModifier;
    const int bits = parameter - 1;
    std::uint8_t modifiers = kNoModifier;
    if (bits & 1) modifiers |= kShift;
    if (bits & 2) modifiers |= kAlt;
    if (bits & 4) modifiers |= kControl;
    return modifiers;
}

// Splits CSI parameter text at ';'. A field that is empty or not a number stays 0, because
// from_chars leaves value untouched on failure. Example: "1;5" gives {1, 5} and "" gives {0}, so
// the result is never empty and params[0] can always be read.
std::vector<int> parameters(std::string_view text) {
    std::vector<int> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        int value = 0;
        std::from_chars(text.data() + start, text.data() + end, value);
        out.push_back(value);
        start = end + 1;
    }
    return out;
}

// P to S are F1 to F4. Any other final byte returns nullopt, and the caller drops the sequence.
std::optional<KeyCode> letter_key(char final_byte) {
    switch (final_byte) {
    case 'A': return KeyCode::up;
    case 'B': return KeyCode::down;
    case 'C': return KeyCode::right;
    case 'D': return KeyCode::left;
    case 'H': return KeyCode::home;
    case 'F': return KeyCode::end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return KeyCode::function;
    default: return std::nullopt;
    }
}

// 1/7 and 4/8 are the two numberings terminals use for Home and End. 11 to 34 are function keys,
// numbered by function_number.
std::optional<KeyCode> tilde_key(int number) {
    switch (number) {
    case 1:
    case 7: return KeyCode::home;
    case 2: return KeyCode::insert;
    case 3: return KeyCode::del;
    case 4:
    case 8: return KeyCode::end;
    case 5: return KeyCode::page_up;
    case 6: return KeyCode::page_down;
    default: return number >= 11 && number <= 34 ? std::optional(KeyCode::function) : std::nullopt;
    }
}

// F1 to F4 come as SS3 or CSI P, Q, R, S; F5 on as numbered tilde keys,
// with gaps at 16 and 22.
char32_t function_number_of_letter(char letter) {
    return static_cast<char32_t>(letter - 'P' + 1);
}

// Example: 15 gives F5, 17 gives F6, 21 gives F10, 23 gives F11 and 24 gives F12.
char32_t function_number(int number) {
    if (number <= 15) return static_cast<char32_t>(number - 10);
    if (number <= 21) return static_cast<char32_t>(number - 11);
    return static_cast<char32_t>(number - 12);
}

}  // namespace

// Shift alone is allowed, so capital letters count as typed text.
bool is_typed_text(const Key& key) {
    if (key.code != KeyCode::character || (key.modifiers & (kControl | kAlt)) != 0) return false;
    const char32_t c = key.character;
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F);
}

void KeyDecoder::feed(std::string_view bytes) { buffer_.append(bytes); }

// Precondition: buffer_ is not empty. On dropped, consumed may stop short of the offending byte,
// so that byte is parsed again as the start of the next key.
KeyDecoder::Parse KeyDecoder::parse(Key& key, std::size_t& consumed) const {
    const std::string_view text = buffer_;
    const auto first = static_cast<unsigned char>(text[0]);
    if (first == kEsc) {
        if (text.size() == 1) return Parse::incomplete;
        const char second = text[1];
        if (second == '[') {
            std::size_t i = 2;
            // Parameter and intermediate bytes are 0x20 to 0x3F and a final byte is 0x40 to 0x7E.
            // Any other byte aborts the sequence and stays in the buffer.
            while (i < text.size() && i < kMaxSequence) {
                const auto byte = static_cast<unsigned char>(text[i]);
                if (byte >= 0x40 && byte <= 0x7E) break;
                if (byte < 0x20 || byte > 0x3F) {
                    consumed = i;
                    return Parse::dropped;
                }
                ++i;
            }
            // Hitting kMaxSequence bytes without a final byte consumes what was read; next then
            // skips the rest.
            if (i >= kMaxSequence) {
                consumed = i;
                return Parse::overlong;
            }
            if (i >= text.size()) return Parse::incomplete;
            consumed = i + 1;
            const char final_byte = text[i];
            const auto params = parameters(text.substr(2, i - 2));
            const std::uint8_t modifiers =
                modifiers_from_parameter(params.size() > 1 ? params[1] : 0);
            if (final_byte == 'Z') {
                key = plain_key(KeyCode::back_tab, modifiers | kShift);
                return Parse::key;
            }
            std::optional<KeyCode> code =
                final_byte == '~' ? tilde_key(params[0]) : letter_key(final_byte);
            // Sequences with no mapping, such as final byte 'm' or tilde number 9, are dropped
            // whole.
            if (!code) return Parse::dropped;
            key = plain_key(*code, modifiers);
            if (*code == KeyCode::function) {
                // Example: ESC [17~ gives function key 6 and ESC [Q gives 2.
                key.character = final_byte == '~' ? function_number(params[0])
                                                  : function_number_of_letter(final_byte);
            }
            return Parse::key;
        }
        if (second == 'O') {
            // SS3 keys are always three bytes long and carry no modifiers.
            if (text.size() < 3) return Parse::incomplete;
            consumed = 3;
            auto code = letter_key(text[2]);
            if (!code) return Parse::dropped;
            key = plain_key(*code);
            if (*code == KeyCode::function) key.character = function_number_of_letter(text[2]);
            return Parse::key;
        }
        // Only the first ESC is consumed. The second one then starts the next parse, possibly as
        // an Alt prefix.
        if (static_cast<unsigned char>(second) == kEsc) {
            consumed = 1;
            key = plain_key(KeyCode::escape);
            return Parse::key;
        }
        // ESC before a key is how terminals send Alt with it.
        KeyDecoder rest;
        // The rest is parsed as if it stood alone. An incomplete result passes through, so the
        // whole buffer, ESC included, waits. Example: ESC x gives 'x' with Alt and consumed 2.
        rest.buffer_ = std::string(text.substr(1));
        const Parse inner = rest.parse(key, consumed);
        if (inner == Parse::key) {
            key.modifiers |= kAlt;
            consumed += 1;
        } else if (inner == Parse::dropped) {
            consumed += 1;
        }
        return inner;
    }
    consumed = 1;
    switch (first) {
    case '\r':
    case '\n': key = plain_key(KeyCode::enter); return Parse::key;
    case '\t': key = plain_key(KeyCode::tab); return Parse::key;
    case 0x7F:
    case 0x08: key = plain_key(KeyCode::backspace); return Parse::key;
    // NUL is what terminals send for Ctrl+Space.
    case 0x00: key = Key{KeyCode::character, U' ', kControl}; return Parse::key;
    default: break;
    }
    if (first < 0x20) {
        // Example: 0x03 is Ctrl+c. 0x1C to 0x1F map to Ctrl+4 to Ctrl+7. Tab, Enter and Backspace
        // were already taken by the switch.
        if (first <= 0x1A) {
            key = Key{KeyCode::character, static_cast<char32_t>(U'a' + first - 1), kControl};
        } else {
            key = Key{KeyCode::character, static_cast<char32_t>(U'4' + first - 0x1C), kControl};
        }
        return Parse::key;
    }
    if (first < 0x80) {
        key = character_key(first);
        return Parse::key;
    }
    // UTF-8: the lead byte says how many continuation bytes follow.
    std::size_t length = first >= 0xF0 && first <= 0xF4   ? 4
                         : first >= 0xE0 && first <= 0xEF ? 3
                         : first >= 0xC2 && first <= 0xDF ? 2
                                                          : 0;
    // Stray continuation bytes, C0, C1 and F5 upward are never lead bytes, and one byte is
    // dropped.
    if (length == 0) return Parse::dropped;
    // The mask keeps 5, 4 or 3 payload bits. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t code = first & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= text.size()) return Parse::incomplete;
        const auto byte = static_cast<unsigned char>(text[k]);
        if ((byte & 0xC0) != 0x80) {
            // Only the bytes before the bad one are dropped, so it is decoded afresh.
            consumed = k;
            return Parse::dropped;
        }
        code = (code << 6) | (byte & 0x3F);
    }
    consumed = length;
    // Rejecting C0 and C1 leads already excludes two-byte overlong forms. These checks run after
    // the full length has been consumed.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1_control = code >= 0x80 && code < 0xA0;
    if (overlong || surrogate || c1_control || code > 0x10FFFF)
        return Parse::dropped;
    key = character_key(code);
    return Parse::key;
}

std::optional<Key> KeyDecoder::next() {
    if (!ready_.empty()) {
        Key key = ready_.front();
        ready_.pop_front();
        return key;
    }
    while (!buffer_.empty()) {
        if (skipping_) {
            // The rest of an overlong sequence, up to its final byte.
            std::size_t i = 0;
            while (i < buffer_.size() && buffer_[i] >= 0x20 && buffer_[i] <= 0x3F) ++i;
            // A buffer holding only parameter bytes is cleared, and skipping_ stays set for the
            // next feed.
            if (i == buffer_.size()) {
                buffer_.clear();
                break;
            }
            // The final byte is removed too; any other byte is kept for normal parsing.
            if (buffer_[i] >= 0x40 && buffer_[i] <= 0x7E) ++i;
            buffer_.erase(0, i);
            skipping_ = false;
            continue;
        }
        Key key;
        std::size_t consumed = 0;
        const Parse result = parse(key, consumed);
        if (result == Parse::incomplete) return std::nullopt;
        // Erasing at least one byte guarantees progress. Dropped and overlong results loop on
        // rather than returning.
        buffer_.erase(0, std::max<std::size_t>(consumed, 1));
        if (result == Parse::overlong) skipping_ = true;
        if (result == Parse::key) return key;
    }
    return std::nullopt;
}

void KeyDecoder::flush_pending() {
    // Only a buffer of exactly one ESC becomes Esc; a cut-off sequence such as ESC [1 is
    // discarded.
    if (buffer_ == "\x1b") {
        buffer_.clear();
        ready_.push_back(plain_key(KeyCode::escape));
        return;
    }
    buffer_.clear();
}

}  // namespace mivora::tui
