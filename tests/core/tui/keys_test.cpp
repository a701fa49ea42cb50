/*
 * Tests KeyDecoder, which turns raw terminal bytes into Key values. Bytes go in through feed, keys
 * come out one at a time from next, and flush_pending settles bytes held back while waiting for
 * the rest of a sequence, as after a read that timed out. The table covers sequences terminals
 * send; the single tests cover input split across feeds and oversized sequences.
 */
#include "cli/tui/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivora::tui {
namespace {

// pause_after mimics a timed-out read: flush_pending settles a lone ESC or a cut-off sequence
// before the second drain.
std::vector<Key> decode(std::string_view bytes, bool pause_after = true) {
    KeyDecoder decoder;
    decoder.feed(bytes);
    std::vector<Key> keys;
    while (auto key = decoder.next()) keys.push_back(*key);
    if (pause_after) {
        decoder.flush_pending();
        while (auto key = decoder.next()) keys.push_back(*key);
    }
    return keys;
}

Key code(KeyCode c, std::uint8_t modifiers = kNoModifier) { return Key{c, 0, modifiers}; }
Key ch(char32_t c, std::uint8_t modifiers = kNoModifier) {
    return Key{KeyCode::character, c, modifiers};
}

struct KeyCase {
    std::string name;
    std::string bytes;
    std::vector<Key> keys;
};

class KeyDecoderTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTest, DecodesWhatTerminalsSend) {
    EXPECT_EQ(decode(GetParam().bytes), GetParam().keys);
}

// Modifier parameters use the xterm form 1 + bits (Shift 1, Alt 2, Ctrl 4), so 5 is Ctrl, 2 Shift
// and 3 Alt; function keys carry their number, so ESC O Q and ESC [12~ are both F2. Unknown
// sequences and invalid UTF-8 are dropped whole while the key after them survives.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyDecoderTest,
    ::testing::Values(
        KeyCase{"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D",
                {code(KeyCode::up), code(KeyCode::down), code(KeyCode::right), code(KeyCode::left)}},
        KeyCase{"application_arrows", "\x1bOA\x1bOB", {code(KeyCode::up), code(KeyCode::down)}},
        KeyCase{"home_end_forms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                {code(KeyCode::home), code(KeyCode::end), code(KeyCode::home), code(KeyCode::end),
                 code(KeyCode::home), code(KeyCode::end), code(KeyCode::home), code(KeyCode::end)}},
        KeyCase{"paging", "\x1b[5~\x1b[6~", {code(KeyCode::page_up), code(KeyCode::page_down)}},
        KeyCase{"modifiers", "\x1b[1;5A\x1b[1;2B\x1b[5;3~",
                {code(KeyCode::up, kControl), code(KeyCode::down, kShift),
                 code(KeyCode::page_up, kAlt)}},
        KeyCase{"function_keys_carry_their_number", "\x1bOQ\x1b[12~\x1b[21~\x1b[24~",
                {Key{KeyCode::function, 2}, Key{KeyCode::function, 2},
                 Key{KeyCode::function, 10}, Key{KeyCode::function, 12}}},
        KeyCase{"shift_tab", "\x1b[Z", {code(KeyCode::back_tab, kShift)}},
        KeyCase{"control_keys", "\r\n\t\x7f\x08",
                {code(KeyCode::enter), code(KeyCode::enter), code(KeyCode::tab),
                 code(KeyCode::backspace), code(KeyCode::backspace)}},
        KeyCase{"ctrl_c_is_a_key", "\x03", {ch(U'c', kControl)}},
        KeyCase{"letters_and_case", "aA/ ", {ch(U'a'), ch(U'A', kShift), ch(U'/'), ch(U' ')}},
        KeyCase{"utf8", "é日😀", {ch(U'é'), ch(U'日'), ch(U'😀')}},
        KeyCase{"lone_escape", "\x1b", {code(KeyCode::escape)}},
        KeyCase{"double_escape", "\x1b\x1b", {code(KeyCode::escape), code(KeyCode::escape)}},
        KeyCase{"alt_prefix", "\x1bx", {ch(U'x', kAlt)}},
        KeyCase{"unknown_sequence_dropped", "\x1b[99Xq", {ch(U'q')}},
        KeyCase{"invalid_utf8_dropped", "\xff\xc0\x80z", {ch(U'z')}},
        KeyCase{"cut_off_sequence_dropped_after_pause", "\x1b[1;", {}}),
    [](const auto& info) { return info.param.name; });

// Without a pause a lone ESC stays pending, since it may start a sequence; the next feed's "[B"
// completes Down.
TEST(KeyDecoderTest, LoneEscapeWaitsForMoreBytes) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_FALSE(decoder.next());
    EXPECT_TRUE(decoder.pending());
    decoder.feed("[B");
    EXPECT_EQ(decoder.next(), code(KeyCode::down));
    EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoderTest, SequencesSplitAcrossReadsJoin) {
    KeyDecoder decoder;
    // A CSI sequence and a multi-byte UTF-8 character may each be split across feeds; each key
    // appears only once its last byte has arrived.
    decoder.feed("\x1b[1;");
    EXPECT_FALSE(decoder.next());
    decoder.feed("5C\xe6\x97");
    EXPECT_EQ(decoder.next(), code(KeyCode::right, kControl));
    EXPECT_FALSE(decoder.next());
    decoder.feed("\xa5");
    EXPECT_EQ(decoder.next(), ch(U'日'));
}

TEST(KeyDecoderTest, OverlongSequenceIsBoundedAndDropped) {
    // A 10000-digit parameter is dropped as one sequence and the following k still decodes, both
    // fed at once and in 1000-byte pieces with no pause.
    const std::string flood = "\x1b[" + std::string(10000, '1') + "A" + "k";
    EXPECT_EQ(decode(flood), std::vector<Key>{ch(U'k')});
    // Fed in pieces, as reads would deliver it.
    KeyDecoder decoder;
    for (std::size_t i = 0; i < flood.size(); i += 1000) decoder.feed(flood.substr(i, 1000));
    std::vector<Key> keys;
    while (auto key = decoder.next()) keys.push_back(*key);
    EXPECT_EQ(keys, std::vector<Key>{ch(U'k')});
}

}  // namespace
}  // namespace mivora::tui
