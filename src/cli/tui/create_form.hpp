#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.hpp"
#include "cli/tui/canvas.hpp"
#include "cli/tui/keys.hpp"
#include "cli/tui/screen.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// One text field of the form: lines (at least one) and a cursor whose column
// counts characters, not bytes.
class TextEditor {
public:
    explicit TextEditor(std::string_view text = {});

    std::string value() const;
    const std::vector<std::string>& lines() const { return lines_; }
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }

    void insert(char32_t character);
    void break_line();
    void backspace();
    void erase_forward();
    void left();
    void right();
    void up();
    void down();
    void home() { column_ = 0; }
    void end();

private:
    std::size_t line_length(std::size_t line) const;
    std::size_t byte_offset(std::size_t line, std::size_t column) const;

    std::vector<std::string> lines_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
};

// The create form's state and rules, apart from the terminal: keys go in,
// frames come out, and Create checks the values against the destination.
class CreateForm {
public:
    enum class Outcome { running, create, cancel };

    static constexpr std::size_t kFieldCount = 11;
    static constexpr std::size_t kTextFields = 7;

    CreateForm(std::string directory, const cli::CreateArgs& initial);

    // Applies one key press; `create` means the user asked to create (call
    // try_create), `cancel` that the form ends without writing.
    Outcome handle(const Key& key);

    // Collects and checks the values; on failure the message is kept for the
    // footer and nothing is returned.
    std::optional<cli::CreateArgs> try_create();

    void paint(Canvas& canvas) const;

    std::size_t selected() const { return selected_; }
    const std::optional<std::string>& message() const { return message_; }
    std::string summary(std::size_t field) const;
    std::vector<std::string> preview() const;

private:
    bool is_switch(std::size_t field) const { return field >= kTextFields; }
    void toggle(std::size_t field) { switches_[field - kTextFields] = !switches_[field - kTextFields]; }
    std::string text(std::size_t field) const { return editors_[field].value(); }
    cli::CreateArgs collect() const;

    std::string directory_;
    std::array<TextEditor, kTextFields> editors_;
    std::array<bool, kFieldCount - kTextFields> switches_{};
    std::size_t selected_ = 0;
    std::optional<std::string> message_;
    cli::DestinationArgs destination_;
};

// Runs the form full-screen on the terminal: the collected values, nothing
// when the user cancelled, or the error of the terminal.
Result<std::optional<cli::CreateArgs>> run_create_form(const std::string& directory,
                                                       const cli::CreateArgs& initial);

// As run_create_form, on a screen already set up.
Result<std::optional<cli::CreateArgs>> run_create_form(TerminalScreen& screen,
                                                       const std::string& directory,
                                                       const cli::CreateArgs& initial);

}  // namespace mivora::tui
