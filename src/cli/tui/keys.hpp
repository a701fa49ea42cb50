#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace mivora::tui {

enum class KeyCode : std::uint8_t {
    character,
    enter,
    tab,
    back_tab,
    backspace,
    escape,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    function,
};

enum Modifier : std::uint8_t {
    kNoModifier = 0,
    kShift = 1,
    kAlt = 2,
    kControl = 4,
};

struct Key {
    KeyCode code = KeyCode::character;
    char32_t character = 0;  // for KeyCode::character; the number of a function key
    std::uint8_t modifiers = kNoModifier;

    bool is_character(char32_t c) const { return code == KeyCode::character && character == c; }
    bool plain() const { return modifiers == kNoModifier; }
    bool is_ctrl_c() const {
        return code == KeyCode::character && (character == U'c' || character == U'C') &&
               (modifiers & kControl) != 0;
    }
    // Ctrl with a letter, whichever case the terminal reported.
    bool is_ctrl(char32_t letter) const {
        return code == KeyCode::character && (modifiers & kControl) != 0 &&
               (character == letter || character == letter - U'a' + U'A');
    }
    bool operator==(const Key&) const = default;
};

// A character that goes into a text field as typed: no Control or Alt with
// it, and not a control character (C0, DEL, C1), so pasted control bytes
// never end up in a value.
bool is_typed_text(const Key& key);

// Turns the bytes an xterm-compatible terminal sends into key presses:
// printable characters (UTF-8), control keys, CSI and SS3 sequences for the
// arrows and the editing keys with their modifier parameter, Shift+Tab, and
// Alt as an escape prefix. A lone ESC stays pending until more bytes arrive
// or the caller decides the pause was long enough (flush_pending). Unknown
// and overlong sequences are dropped.
class KeyDecoder {
public:
    void feed(std::string_view bytes);

    // The next complete key, if any.
    std::optional<Key> next();

    // Whether bytes wait for the rest of a sequence.
    bool pending() const { return !buffer_.empty(); }

    // After a pause with nothing more: a lone ESC is the Esc key, and a cut-off
    // sequence is dropped.
    void flush_pending();

    // Longest escape sequence kept; anything longer is not a key.
    static constexpr std::size_t kMaxSequence = 32;

private:
    enum class Parse { key, incomplete, dropped, overlong };
    Parse parse(Key& key, std::size_t& consumed) const;

    std::string buffer_;
    std::deque<Key> ready_;
    bool skipping_ = false;
};

}  // namespace mivora::tui
