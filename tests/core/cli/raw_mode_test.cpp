/*
 * Tests KeyReader, which decodes raw terminal bytes from a file descriptor into TextKey or
 * ControlKey values. It also tests RawMode::enter on a descriptor that is not a terminal. keys_of
 * feeds the bytes through a pipe whose write end is already closed, so every decoding run ends
 * with the end-of-input error. The parameterised cases pin how UTF-8, control bytes and escape
 * sequences map to keys.
 */
#include "cli/raw_mode.hpp"

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mivora::cli {
namespace {

// Every key a reader decodes from the bytes, until the input ends; the last
// entry is the end-of-input error's message.
std::vector<std::string> keys_of(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // All input is written before any reading starts.
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end makes the reader reach end of input after the last byte instead of
    // blocking.
    close(fds[1]);
    KeyReader reader(fds[0]);
    std::vector<std::string> keys;
    for (;;) {
        auto key = reader.next();
        if (!key) {
            keys.push_back("error: " + key.error().message());
            break;
        }
        // A text key holds one decoded character, which may be several UTF-8 bytes. Broken,
        // overlong or truncated sequences and C1 controls come out as Other instead.
        if (const auto* text = std::get_if<TextKey>(&*key)) {
            keys.push_back(text->text);
            continue;
        }
        // Indexed by the ControlKey's integer value, so the names only line up if the enum
        // declares its keys in this order.
        static const char* const names[] = {"Enter", "Backspace", "Escape", "Interrupt", "Other"};
        keys.push_back(names[static_cast<int>(std::get<ControlKey>(*key))]);
    }
    close(fds[0]);
    return keys;
}

const std::string kEnd = "error: standard input ended before an answer was given";

struct KeyCase {
    std::string name;
    std::string bytes;
    std::vector<std::string> keys;
};

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, BytesBecomeKeys) {
    // No case lists the end-of-input marker; it is appended here for every case.
    std::vector<std::string> expected = GetParam().keys;
    expected.push_back(kEnd);
    EXPECT_EQ(keys_of(GetParam().bytes), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoding,
    testing::Values(
        KeyCase{"ascii_and_enter", "yES\r\n", {"y", "E", "S", "Enter", "Enter"}},
        KeyCase{"backspace_both_ways", "\x7f\b", {"Backspace", "Backspace"}},
        KeyCase{"ctrl_c_and_other_controls", "\x03\x01\t", {"Interrupt", "Other", "Other"}},
        KeyCase{"utf8_is_one_key", "ÿ€😀", {"ÿ", "€", "😀"}},
        KeyCase{"c1_control_is_no_text", "\xc2\x9by", {"Other", "y"}},
        KeyCase{"arrows_and_function_keys", "\x1b[A\x1bOP\x1b[15~y", {"Other", "Other", "Other", "y"}},
        KeyCase{"alt_key", "\x1bx" "y", {"Other", "y"}},
        KeyCase{"lone_escape_at_the_end", "y\x1b", {"y", "Escape"}},
        KeyCase{"broken_sequence_keeps_the_next_key", "\xc3y\xff", {"Other", "y", "Other"}},
        KeyCase{"overlong_form", "\xc0\xaf" "a", {"Other", "Other", "a"}},
        KeyCase{"truncated_at_the_end", "\xe2\x82", {"Other"}}),
    [](const auto& info) { return info.param.name; });

TEST(KeyDecoding, LoneEscapeIsToldFromASequenceByWaiting) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    // The escape byte arrives alone and the rest follows 300 ms later. The reader reports Escape
    // after waiting, and the late '[' then arrives as plain text instead of completing a sequence.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)write(fds[1], "[A", 2);
        close(fds[1]);
    });
    KeyReader reader(fds[0]);
    auto first = reader.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::get<ControlKey>(*first), ControlKey::Escape);
    auto second = reader.next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(std::get<TextKey>(*second).text, "[");
    later.join();
    close(fds[0]);
}

TEST(RawMode, RefusesWhatIsNoTerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto raw = RawMode::enter(fds[0]);
    ASSERT_FALSE(raw.has_value());
    // For a pipe, the error message carries the system error text in an "(os error" part.
    EXPECT_NE(raw.error().message().find("(os error"), std::string::npos);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace mivora::cli
