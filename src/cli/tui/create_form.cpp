/*
 * Drives the interactive form for creating a skill: each text field is edited by its own
 * TextEditor and the file and overwrite options are plain on/off switches. TextEditor stores its
 * text as lines and keeps the cursor in UTF-8 characters, turning it into byte offsets only when
 * it edits. CreateForm::handle sends each key to the selected field's editor or switch. Ctrl+S or
 * F2 asks the caller to run try_create, which collects the values, builds and validates the record
 * and checks the target directory, and leaves any error in message_ for the footer.
 * run_create_form repeats draw, read key and handle until the form is cancelled or a create
 * succeeds.
 */
#include "cli/tui/create_form.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "cli/create.hpp"
#include "cli/tui/text.hpp"
#include "core/fs/file_system.hpp"
#include "core/skill/document.hpp"

namespace mivora::tui {
namespace {

constexpr std::string_view kPointer = "❯ ";
constexpr int kFieldListWidth = 34;
// Summaries of 25 or more characters keep the first 23 and add an ellipsis: a 24-character name is
// shown whole, a 30-character one as 23 characters plus "…".
constexpr std::size_t kSummaryLimit = 25;
constexpr std::size_t kSummaryKept = 23;

// The enumerators index kFields and editors_ and must stay in this order; the fields from kScripts
// on are switches, and collect reads switches_[0..3] as scripts, references, assets and overwrite.
enum Field : std::size_t {
    kName,
    kDescription,
    kInstructions,
    kLicense,
    kCompatibility,
    kMetadata,
    kAllowedTools,
    kScripts,
    kReferences,
    kAssets,
    kOverwrite,
};

struct FieldInfo {
    std::string_view label;
    std::string_view help;
};

// One row per Field enumerator in the same order, giving the list label and the help line shown in
// the footer.
constexpr FieldInfo kFields[CreateForm::kFieldCount] = {
    {"Name", "Required. 1-64 lowercase letters, numbers, and single hyphens."},
    {"Description", "Required. Describe what the skill does and when to use it."},
    {"Instructions", "Markdown body. Enter inserts line breaks here."},
    {"License", "Optional bundled license reference or plain license name."},
    {"Compatibility", "Optional compatibility note for environments or models."},
    {"Metadata", "Optional frontmatter. One KEY=VALUE entry per line."},
    {"Allowed Tools", "Optional space-separated tools string."},
    {"Create scripts/", "Space toggles creation of an empty scripts/ directory."},
    {"Create references/", "Space toggles creation of an empty references/ directory."},
    {"Create assets/", "Space toggles creation of an empty assets/ directory."},
    {"Overwrite existing skill", "Space toggles atomic replacement of an existing skill."},
};

constexpr std::string_view kFooterKeys =
    "^S create | F2 create | ^X cancel | F10 cancel | Tab next field";

// An all-blank string gives an empty result; otherwise the range is inclusive, e.g. "  ab " has
// first 2 and last 3, so substr(2, 2) yields "ab".
std::string trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Optional fields become absent, not empty strings, when the user leaves them blank or fills them
// with spaces.
std::optional<std::string> trimmed_or_absent(std::string_view text) {
    std::string value = trim(text);
    if (value.empty()) return std::nullopt;
    return value;
}

// Always returns at least one line: "" gives {""} and "a\n" gives {"a", ""}. TextEditor depends on
// this, because its cursor starts at lines_.size() - 1.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Byte length of the UTF-8 sequence that starts with `lead`; a stray byte
// counts as one character so that no text can stall the cursor.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    return 1;
}

// The std::min clamps a sequence cut off at the end of the text, so a lone three-byte lead as the
// last byte becomes a one-byte view instead of reading past the end.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length =
            std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string summarise_line(std::string_view value) {
    std::string text = trim(value);
    if (text.empty()) return "<empty>";
    const auto chars = characters(text);
    if (chars.size() < kSummaryLimit) return text;
    std::string shortened;
    for (std::size_t i = 0; i < kSummaryKept; ++i) shortened += chars[i];
    return shortened + "…";
}

// Function keys carry their number in `character`, so F2 is checked as character 2.
bool is_function(const Key& key, char32_t number) {
    return key.code == KeyCode::function && key.character == number;
}

// symlink_status does not follow links, so a dangling symlink still counts as existing; if the
// status call fails, the path counts as absent.
bool exists_on_disk(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

// --- TextEditor -------------------------------------------------------------

TextEditor::TextEditor(std::string_view text) : lines_(split_lines(text)) {
    // The cursor starts at the end of the last line, ready to append to the text given.
    line_ = lines_.size() - 1;
    column_ = line_length(line_);
}

// Undoes split_lines, so value() gives back exactly the text that was loaded or typed.
std::string TextEditor::value() const {
    std::string joined;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines_[i];
    }
    return joined;
}

// Columns are counted in UTF-8 characters, not bytes or screen cells.
std::size_t TextEditor::line_length(std::size_t line) const {
    return characters(lines_[line]).size();
}

// Walks one character at a time and stops at the end of the line, so a column past the end maps to
// the line's size. Example: in "éx", column 1 is byte 2 because "é" takes two bytes.
std::size_t TextEditor::byte_offset(std::size_t line, std::size_t column) const {
    std::size_t offset = 0;
    const std::string& text = lines_[line];
    for (std::size_t k = 0; k < column && offset < text.size(); ++k) {
        offset += std::min(sequence_length(static_cast<unsigned char>(text[offset])),
                           text.size() - offset);
    }
    return offset;
}

// The code point is encoded first and inserted at the cursor's byte offset, so the cursor always
// moves exactly one character.
void TextEditor::insert(char32_t character) {
    std::string encoded;
    append_utf8(encoded, character);
    lines_[line_].insert(byte_offset(line_, column_), encoded);
    ++column_;
}

// Whatever follows the cursor becomes a new line below, and the cursor moves to the start of that
// line.
void TextEditor::break_line() {
    const std::size_t at = byte_offset(line_, column_);
    std::string rest = lines_[line_].substr(at);
    lines_[line_].erase(at);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(line_ + 1), std::move(rest));
    ++line_;
    column_ = 0;
}

// Inside a line, the two byte offsets bound the one character before the cursor. At column 0 the
// line joins the one above, and the column is read before the append so it lands at the join
// point. At the very start of the text nothing happens.
void TextEditor::backspace() {
    if (column_ > 0) {
        const std::size_t from = byte_offset(line_, column_ - 1);
        lines_[line_].erase(from, byte_offset(line_, column_) - from);
        --column_;
    } else if (line_ > 0) {
        column_ = line_length(line_ - 1);
        lines_[line_ - 1] += lines_[line_];
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line_));
        --line_;
    }
}

// Deletes the character under the cursor, or at the end of a line pulls the next line up; the
// cursor does not move in either case.
void TextEditor::erase_forward() {
    if (column_ < line_length(line_)) {
        const std::size_t from = byte_offset(line_, column_);
        lines_[line_].erase(from, byte_offset(line_, column_ + 1) - from);
    } else if (line_ + 1 < lines_.size()) {
        lines_[line_] += lines_[line_ + 1];
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line_ + 1));
    }
}

// Left and right wrap across line ends: left from column 0 goes to the end of the previous line,
// and right from the end goes to the start of the next.
void TextEditor::left() {
    if (column_ > 0) {
        --column_;
    } else if (line_ > 0) {
        --line_;
        column_ = line_length(line_);
    }
}

void TextEditor::right() {
    if (column_ < line_length(line_)) {
        ++column_;
    } else if (line_ + 1 < lines_.size()) {
        ++line_;
        column_ = 0;
    }
}

// The column is clamped to the target line and not remembered, so passing through a shorter line
// loses the wider column.
void TextEditor::up() {
    if (line_ == 0) return;
    --line_;
    column_ = std::min(column_, line_length(line_));
}

void TextEditor::down() {
    if (line_ + 1 >= lines_.size()) return;
    ++line_;
    column_ = std::min(column_, line_length(line_));
}

void TextEditor::end() { column_ = line_length(line_); }

// --- CreateForm -------------------------------------------------------------

CreateForm::CreateForm(std::string directory, const cli::CreateArgs& initial)
    : directory_(std::move(directory)), destination_(initial.destination) {
    // editors_ is indexed by Field; when no instructions are given, the editor starts with the
    // default body.
    editors_[kName] = TextEditor(initial.name.value_or(""));
    editors_[kDescription] = TextEditor(initial.description.value_or(""));
    editors_[kInstructions] =
        TextEditor(initial.instructions.value_or(std::string(cli::kDefaultCreateBody)));
    editors_[kLicense] = TextEditor(initial.license.value_or(""));
    editors_[kCompatibility] = TextEditor(initial.compatibility.value_or(""));
    // Metadata entries are joined one per line, so each KEY=VALUE is its own editor line; collect
    // splits them back out.
    std::string metadata;
    for (std::size_t i = 0; i < initial.metadata.size(); ++i) {
        if (i > 0) metadata += '\n';
        metadata += initial.metadata[i];
    }
    editors_[kMetadata] = TextEditor(metadata);
    editors_[kAllowedTools] = TextEditor(initial.allowed_tools.value_or(""));
    switches_ = {initial.with_scripts, initial.with_references, initial.with_assets,
                 initial.overwrite};
}

// The create and cancel keys are tested first so that they work on every field, switches included.
// Create only reports the request; the caller runs try_create.
CreateForm::Outcome CreateForm::handle(const Key& key) {
    if (key.is_ctrl(U's') || is_function(key, 2)) return Outcome::create;
    if (key.is_ctrl(U'x') || key.is_ctrl_c() || is_function(key, 10) ||
        key.code == KeyCode::escape) {
        return Outcome::cancel;
    }
    // Switch fields have no editor, so `edit` clears the message but moves no cursor there.
    const bool on_switch = is_switch(selected_);
    TextEditor* editor = on_switch ? nullptr : &editors_[selected_];
    auto edit = [&](auto action) {
        message_.reset();
        if (editor) action(*editor);
    };
    switch (key.code) {
    case KeyCode::tab:
        message_.reset();
        // Both directions wrap; adding kFieldCount - 1 instead of subtracting 1 keeps the unsigned
        // index from underflowing, so Shift+Tab on field 0 goes to the last field.
        selected_ = (selected_ + 1) % kFieldCount;
        break;
    case KeyCode::back_tab:
        message_.reset();
        selected_ = (selected_ + kFieldCount - 1) % kFieldCount;
        break;
    case KeyCode::character:
        if (!is_typed_text(key)) break;
        message_.reset();
        // On a switch, only a space toggles it; other typed characters are ignored but still clear
        // the message.
        if (on_switch) {
            if (key.character == U' ') toggle(selected_);
        } else {
            editor->insert(key.character);
        }
        break;
    // Enter breaks a line only in Instructions and Metadata; on a switch it toggles, and in the
    // other text fields it does nothing.
    case KeyCode::enter:
        message_.reset();
        if (on_switch) {
            toggle(selected_);
        } else if (selected_ == kInstructions || selected_ == kMetadata) {
            editor->break_line();
        }
        break;
    case KeyCode::backspace: edit([](TextEditor& e) { e.backspace(); }); break;
    case KeyCode::del: edit([](TextEditor& e) { e.erase_forward(); }); break;
    case KeyCode::left: edit([](TextEditor& e) { e.left(); }); break;
    case KeyCode::right: edit([](TextEditor& e) { e.right(); }); break;
    case KeyCode::up: edit([](TextEditor& e) { e.up(); }); break;
    case KeyCode::down: edit([](TextEditor& e) { e.down(); }); break;
    case KeyCode::home: edit([](TextEditor& e) { e.home(); }); break;
    case KeyCode::end: edit([](TextEditor& e) { e.end(); }); break;
    default: break;
    }
    return Outcome::running;
}

// Name and description are always set, even to an empty string, which preview relies on.
// Instructions are kept untrimmed, and blank metadata lines are dropped.
cli::CreateArgs CreateForm::collect() const {
    cli::CreateArgs values;
    values.name = trim(text(kName));
    values.description = trim(text(kDescription));
    values.instructions = text(kInstructions);
    values.license = trimmed_or_absent(text(kLicense));
    values.compatibility = trimmed_or_absent(text(kCompatibility));
    values.allowed_tools = trimmed_or_absent(text(kAllowedTools));
    for (const std::string& line : editors_[kMetadata].lines()) {
        std::string entry = trim(line);
        if (!entry.empty()) values.metadata.push_back(std::move(entry));
    }
    values.with_scripts = switches_[0];
    values.with_references = switches_[1];
    values.with_assets = switches_[2];
    values.overwrite = switches_[3];
    values.destination = destination_;
    return values;
}

// A failure from create_record becomes the status directly. The existence check runs only when
// validation passed and overwrite is off, against directory_/name. Any failure leaves its message
// for the footer and returns nothing, so the form keeps running.
std::optional<cli::CreateArgs> CreateForm::try_create() {
    cli::CreateArgs values = collect();
    auto record = cli::create_record(values);
    Status checked = record ? skill::validate_skill(*record)
                            : Status(std::unexpected(record.error()));
    if (checked && !values.overwrite && exists_on_disk(fs::join_path(directory_, *values.name))) {
        checked = fail("skill directory already exists; enable overwrite to replace it");
    }
    if (!checked) {
        message_ = checked.error().message();
        return std::nullopt;
    }
    return values;
}

// Multi-line instructions or metadata with content show a line count; "a\nb\n" splits into three
// lines and shows "3 lines". Everything else goes through summarise_line.
std::string CreateForm::summary(std::size_t field) const {
    if (is_switch(field)) return switches_[field - kTextFields] ? "on" : "off";
    const std::string value = text(field);
    if ((field == kInstructions || field == kMetadata) && !trim(value).empty() &&
        value.find('\n') != std::string::npos) {
        return fmt::format("{} lines", editors_[field].lines().size());
    }
    return summarise_line(value);
}

// Placeholder name and description are filled in so that empty required fields still give a full
// preview; other record errors collapse into one line.
std::vector<std::string> CreateForm::preview() const {
    std::vector<std::string> lines;
    const std::string name = trim(text(kName));
    lines.push_back("Target: " + fs::join_path(directory_, name.empty() ? "<name>" : name));
    std::string directories;
    constexpr std::string_view kDirectoryNames[] = {"scripts/", "references/", "assets/"};
    // Only the first three switches name directories; overwrite is not listed.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!switches_[i]) continue;
        if (!directories.empty()) directories += ", ";
        directories += kDirectoryNames[i];
    }
    lines.push_back("Directories: " + (directories.empty() ? std::string("none") : directories));
    lines.emplace_back();
    cli::CreateArgs values = collect();
    if (values.name->empty()) values.name = "skill-name";
    if (values.description->empty()) values.description = "Skill description.";
    auto record = cli::create_record(values);
    if (!record) {
        lines.push_back("Preview unavailable: " + record.error().message());
        return lines;
    }
    // Tabs in the rendered skill text are expanded before the lines are returned for drawing.
    for (std::string& line : split_lines(skill::render_skill_text(*record))) {
        lines.push_back(expand_tabs(line));
    }
    return lines;
}

void CreateForm::paint(Canvas& canvas) const {
    const Style accent{Colour::cyan, true};
    const auto rows = split_rows(canvas.area(), {1, -1, 2});
    canvas.put(0, rows[0].y, fmt::format("Create skill in {}", directory_), accent);

    const Rect main = rows[1];
    // The field list takes at most 34 columns; the editor and the preview share what is left on
    // the right, which can be zero width.
    const Rect list{main.x, main.y, std::min(kFieldListWidth, main.width), main.height};
    const Rect right{list.x + list.width, main.y, std::max(0, main.width - list.width),
                     main.height};
    canvas.box(list, "Fields", {}, accent);
    const Rect list_inner = list.inner();
    for (std::size_t field = 0; field < kFieldCount; ++field) {
        const int y = list_inner.y + static_cast<int>(field);
        if (y >= list_inner.y + list_inner.height) break;
        const bool current = field == selected_;
        const std::string row = fmt::format("{}{}: {}", current ? kPointer : "  ",
                                            kFields[field].label, summary(field));
        canvas.put(list_inner.x, y, shorten(row, list_inner.width),
                   current ? Style{Colour::cyan, true} : Style{});
    }

    // Integer division gives the editor 55% of the height, rounded down: with 20 rows the editor
    // gets 11 and the preview 9.
    const int editor_height = right.height * 55 / 100;
    const Rect editor_area{right.x, right.y, right.width, editor_height};
    const Rect preview_area{right.x, right.y + editor_height, right.width,
                            right.height - editor_height};
    canvas.box(editor_area, kFields[selected_].label, {}, accent);
    const Rect inner = editor_area.inner();
    if (is_switch(selected_)) {
        canvas.put(inner.x, inner.y,
                   fmt::format("Current value: {}", summary(selected_)), {}, inner.width);
        if (inner.height > 2) {
            canvas.put(inner.x, inner.y + 2, kFields[selected_].help, {Colour::grey},
                       inner.width);
        }
    } else if (inner.width > 0 && inner.height > 0) {
        const TextEditor& editor = editors_[selected_];
        const auto& lines = editor.lines();
        // The first visible line is chosen so that the cursor's line stays inside the box.
        const std::size_t first =
            scroll_to_show(0, editor.line(), lines.size(), static_cast<std::size_t>(inner.height));
        // The horizontal shift, in characters, keeps the cursor in the last column once it passes
        // the width: with width 10 and column 12 the shift is 3, which puts the cursor at visible
        // index 9.
        const std::size_t shift =
            editor.column() >= static_cast<std::size_t>(inner.width)
                ? editor.column() - static_cast<std::size_t>(inner.width) + 1
                : 0;
        const auto fit = static_cast<std::size_t>(inner.height);
        for (std::size_t i = first; i < lines.size() && i - first < fit; ++i) {
            const int y = inner.y + static_cast<int>(i - first);
            const auto chars = characters(lines[i]);
            std::string visible;
            for (std::size_t k = shift; k < chars.size(); ++k) visible += chars[k];
            canvas.put(inner.x, y, cut(visible, inner.width));
            if (i == editor.line()) {
                std::string before;
                for (std::size_t k = shift; k < editor.column() && k < chars.size(); ++k) {
                    before += chars[k];
                }
                // The cursor's x comes from the display width of the characters before it, because
                // wide characters take more than one cell. The cursor is drawn by restyling one
                // cell and is skipped when it falls outside the box.
                const int cursor_x = inner.x + display_width(before);
                if (cursor_x < inner.x + inner.width) {
                    canvas.restyle({cursor_x, y, 1, 1}, Style{Colour::normal, false, true});
                }
            }
        }
    }

    canvas.box(preview_area, "Preview", {}, accent);
    const Rect preview_inner = preview_area.inner();
    const auto preview_lines = preview();
    for (std::size_t i = 0;
         i < preview_lines.size() && static_cast<int>(i) < preview_inner.height; ++i) {
        canvas.put(preview_inner.x, preview_inner.y + static_cast<int>(i), preview_lines[i], {},
                   preview_inner.width);
    }

    const Rect footer = rows[2];
    // A validation message takes the help line's place until the next key clears it.
    if (message_) {
        canvas.put(footer.x, footer.y, *message_, {Colour::red, true}, footer.width);
    } else {
        canvas.put(footer.x, footer.y, kFields[selected_].help, {Colour::grey}, footer.width);
    }
    if (footer.height > 1) canvas.put(footer.x, footer.y + 1, kFooterKeys, {}, footer.width);
}

// The form is redrawn after every key. A read that returns no key just loops, and a create that
// fails validation keeps looping with its message shown. Draw and read errors end the loop as
// errors.
Result<std::optional<cli::CreateArgs>> run_create_form(TerminalScreen& screen,
                                                       const std::string& directory,
                                                       const cli::CreateArgs& initial) {
    CreateForm form(directory, initial);
    while (true) {
        if (auto drawn = screen.draw([&](Canvas& canvas) { form.paint(canvas); }); !drawn) {
            return std::unexpected(drawn.error());
        }
        auto key = screen.read_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) continue;
        switch (form.handle(**key)) {
        case CreateForm::Outcome::running: break;
        case CreateForm::Outcome::cancel: return std::optional<cli::CreateArgs>();
        case CreateForm::Outcome::create:
            if (auto values = form.try_create()) return values;
            break;
        }
    }
}

Result<std::optional<cli::CreateArgs>> run_create_form(const std::string& directory,
                                                       const cli::CreateArgs& initial) {
    // The full-screen terminal object stays alive for the whole loop of the overload above.
    auto screen = enter_full_screen();
    if (!screen) return std::unexpected(screen.error());
    return run_create_form(*screen, directory, initial);
}

}  // namespace mivora::tui
