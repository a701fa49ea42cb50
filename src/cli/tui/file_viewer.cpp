/*
 * Builds and runs a two-pane file browser. build_file_tree flattens a document and a set of file
 * paths into a depth-ordered list of directory and file entries, and FileViewer shows that list as
 * a collapsible tree beside the selected entry's content. The viewer keeps the selected entry
 * index, the content scroll, the set of collapsed directory paths and an optional name filter, and
 * visible() derives the shown entries from these on each call. draw sets page_ from the content
 * pane's height, and the paging keys and max_scroll read it. view_files alternates draw and
 * handle_key until a key ends the view.
 */
#include "cli/tui/file_viewer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/tui/text.hpp"

namespace mivora::tui {

namespace {

constexpr std::string_view kPointer = "❯ ";
constexpr std::string_view kScrollMark = "⋮";

// Counts decimal digits, with at least 1 for zero: 0 gives 1, 10 gives 2, 1234 gives 4. The result
// sets the width of the line-number column.
int digits(std::size_t value) {
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

}  // namespace

// The document comes first, as a file at depth 0. Sorting the paths keeps every path under a
// directory contiguous and right after that directory's entry. For example, "a/b/c.md" gives
// directory "a" (path "a/", depth 0), then "b" (path "a/b/", depth 1), then file "c.md" at depth
// 2.
std::vector<FileTreeEntry> build_file_tree(std::string_view document_name, std::string document,
                                           std::span<const ViewedFile> files) {
    std::vector<FileTreeEntry> entries;
    entries.push_back({std::string(document_name), std::string(document_name), std::move(document),
                       0, false});
    std::vector<std::string_view> paths;
    for (const auto& file : files) paths.push_back(file.path);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // Holds the directory prefixes already emitted, each ending in a slash, so a shared parent
    // appears once. The trailing slash also stops "a/" from prefix-matching a path like "ab/x" in
    // visible().
    std::set<std::string, std::less<>> directories;
    for (std::string_view path : paths) {
        std::uint32_t depth = 0;
        std::size_t start = 0;
        // Each slash adds one directory level, and start moves past it so the next name is the
        // following segment.
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
             slash = path.find('/', start)) {
            std::string directory(path.substr(0, slash + 1));
            if (directories.insert(directory).second)
                entries.push_back({std::string(path.substr(start, slash - start)),
                                   std::move(directory), {}, depth, true});
            start = slash + 1;
            ++depth;
        }
        // When paths repeat, the content comes from the first file with that path. A match always
        // exists because every path came from files.
        const auto first = std::find_if(files.begin(), files.end(),
                                        [&](const ViewedFile& file) { return file.path == path; });
        entries.push_back({std::string(path.substr(start)), std::string(path), first->content,
                           depth, false});
    }
    return entries;
}

// Splits on '\n' and drops a trailing '\r' from each line. A final newline adds no empty line, and
// empty content gives no lines: "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and
// "b".
std::vector<std::string_view> content_lines(std::string_view content) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

FileViewer::FileViewer(std::string title, std::vector<FileTreeEntry> entries)
    : title_(std::move(title)), entries_(std::move(entries)) {
    // The width comes from the longest entry of all, so the number column stays the same as the
    // selection changes; a longest file of 120 lines gives width 3.
    std::size_t longest = 0;
    for (const auto& entry : entries_)
        longest = std::max(longest, content_lines(entry.content).size());
    number_width_ = digits(longest);
}

std::vector<std::size_t> FileViewer::visible() const {
    std::vector<std::size_t> out;
    // While filtering with text, file names are matched case-insensitively as substrings. A
    // directory shows when any matching file's path starts with its path, and collapsed
    // directories are ignored.
    if (filter_mode_ && !filter_.empty()) {
        const std::string wanted = lower(filter_);
        std::vector<const std::string*> matches;
        for (const auto& entry : entries_)
            if (!entry.is_dir && lower(entry.name).find(wanted) != std::string::npos)
                matches.push_back(&entry.path);
        if (matches.empty()) return out;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const auto& entry = entries_[i];
            const bool shown =
                entry.is_dir ? std::any_of(matches.begin(), matches.end(),
                                           [&](const std::string* path) {
                                               return path->starts_with(entry.path);
                                           })
                             : std::find(matches.begin(), matches.end(), &entry.path) !=
                                   matches.end();
            if (shown) out.push_back(i);
        }
        return out;
    }
    std::vector<const FileTreeEntry*> enclosing;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& entry = entries_[i];
        while (!enclosing.empty() && enclosing.back()->depth >= entry.depth) enclosing.pop_back();
        const bool hidden = std::any_of(enclosing.begin(), enclosing.end(), [&](const auto* dir) {
            return collapsed_.contains(dir->path);
        });
        if (!hidden) out.push_back(i);
        if (entry.is_dir) enclosing.push_back(&entry);
    }
    return out;
}

// Moves the selection to the first shown entry when a collapse or the filter hides it, and leaves
// it alone when nothing is shown.
void FileViewer::settle_selection() {
    const auto shown = visible();
    if (!shown.empty() && std::find(shown.begin(), shown.end(), selected_) == shown.end())
        selected_ = shown.front();
}

std::vector<std::string> FileViewer::shown_lines() const {
    // Nothing is visible only when the filter matches no file, and the content pane then shows
    // this single message.
    if (visible().empty()) return {fmt::format("No files match \"{}\".", filter_)};
    std::vector<std::string> lines;
    for (auto line : content_lines(entries_[selected_].content)) lines.emplace_back(line);
    return lines;
}

std::size_t FileViewer::max_scroll() const {
    const std::size_t count = shown_lines().size();
    // With 50 lines and a page of 20, scrolling stops at 30, which shows the last 20 lines.
    return count > page_ ? count - page_ : 0;
}

// Steps among shown entries only and stops at either end. Every move resets the content scroll to
// the top.
void FileViewer::move(int step) {
    const auto shown = visible();
    scroll_ = 0;
    if (shown.empty()) {
        if (step > 0) selected_ = 0;
        return;
    }
    const auto at = std::find(shown.begin(), shown.end(), selected_);
    if (at == shown.end()) return;
    if (step < 0 && at != shown.begin()) selected_ = *(at - 1);
    if (step > 0 && at + 1 != shown.end()) selected_ = *(at + 1);
}

void FileViewer::toggle_directory() {
    if (visible().empty() || !entries_[selected_].is_dir) return;
    const auto& path = entries_[selected_].path;
    // erase returns 0 when the path was not collapsed, so the directory collapses; otherwise it
    // reopens.
    if (!collapsed_.erase(path)) collapsed_.insert(path);
}

void FileViewer::append_to_filter(char32_t character) {
    append_utf8(filter_, character);
    scroll_ = 0;
}

// Returns false to end the viewer on Ctrl+C, or on Escape outside filter mode. Inside filter mode,
// Escape clears the filter and leaves that mode instead. Unhandled keys are consumed.
bool FileViewer::handle_key(const Key& key) {
    settle_selection();
    if (key.is_ctrl_c()) return false;
    switch (key.code) {
    case KeyCode::up: move(-1); return true;
    case KeyCode::down: move(1); return true;
    case KeyCode::enter: toggle_directory(); return true;
    case KeyCode::home: scroll_ = 0; return true;
    case KeyCode::end: scroll_ = max_scroll(); return true;
    case KeyCode::page_up: scroll_ = scroll_ > page_ ? scroll_ - page_ : 0; return true;
    case KeyCode::page_down: scroll_ = std::min(scroll_ + page_, max_scroll()); return true;
    case KeyCode::escape:
        if (!filter_mode_) return false;
        filter_mode_ = false;
        filter_.clear();
        scroll_ = 0;
        return true;
    case KeyCode::backspace:
        if (filter_mode_) {
            remove_last_character(filter_);
            scroll_ = 0;
        }
        return true;
    case KeyCode::character: break;
    default: return true;
    }
    const char32_t c = key.character;
    // In filter mode, plain characters, including space, 'l' and '/', all go to the filter.
    // Modified characters fall through to the commands below.
    if (filter_mode_ && key.plain()) {
        append_to_filter(c);
    } else if (c == U' ') {
        toggle_directory();
    } else if (c == U'l' || c == U'L') {
        line_numbers_ = !line_numbers_;
    } else if (c == U'/' && key.plain()) {
        filter_mode_ = true;
        filter_.clear();
        scroll_ = 0;
    }
    return true;
}

void FileViewer::draw(Canvas& canvas) {
    settle_selection();
    const auto shown = visible();
    const auto rows = split_rows(canvas.area(), {-1, 1});
    const auto [tree, content] = split_columns(rows[0], 40);

    std::string tree_title = fmt::format("Files: {}", title_);
    if (filter_mode_) {
        const auto files = static_cast<std::size_t>(
            std::count_if(entries_.begin(), entries_.end(),
                          [](const auto& entry) { return !entry.is_dir; }));
        const auto shown_files = static_cast<std::size_t>(std::count_if(
            shown.begin(), shown.end(), [&](std::size_t i) { return !entries_[i].is_dir; }));
        tree_title = fmt::format("Files: {} (filter: \"{}\", {}/{})", title_, filter_,
                                 filter_.empty() ? files : shown_files, files);
    }
    canvas.box(tree, tree_title);
    const Rect list = tree.inner();
    // at is the selection's position among the shown rows, and tree_offset_ scrolls the list so
    // that row is kept in view.
    const auto at = static_cast<std::size_t>(
        std::find(shown.begin(), shown.end(), selected_) - shown.begin());
    const auto rows_fit = static_cast<std::size_t>(std::max(1, list.height));
    tree_offset_ = scroll_to_show(tree_offset_, at, shown.size(), rows_fit);
    const bool filtering = filter_mode_ && !filter_.empty();
    for (std::size_t k = tree_offset_; k < shown.size(); ++k) {
        const int y = list.y + static_cast<int>(k - tree_offset_);
        if (y >= list.y + list.height) break;
        const auto& entry = entries_[shown[k]];
        const std::string indent(2 * static_cast<std::size_t>(entry.depth), ' ');
        std::string row;
        if (entry.is_dir) {
            // While filtering, directories are drawn open because collapse is ignored then.
            const bool closed = !filtering && collapsed_.contains(entry.path);
            row = fmt::format("{}{} {}", indent, closed ? "▶" : "▼", entry.name);
        } else {
            row = fmt::format("{}  {}", indent, entry.name);
        }
        const bool current = shown[k] == selected_;
        const Style style{Colour::normal, current, current};
        const int used = canvas.put(list.x, y, current ? kPointer : "  ", style, list.width);
        canvas.put(list.x + used, y, row, style, list.width - used);
        if (current) canvas.restyle({list.x, y, list.width, 1}, style);
    }

    const Rect text = content.inner();
    // page_ is at least 1. The clamp after it keeps scroll_ within range when the pane shrinks or
    // the selection changes to a shorter file.
    page_ = static_cast<std::size_t>(std::max(1, text.height));
    const auto lines = shown_lines();
    scroll_ = std::min(scroll_, max_scroll());
    canvas.box(content, shown.empty() ? "No matching files" : entries_[selected_].name);
    // Numbers are drawn only when the pane can fit the number column with room to spare.
    const bool numbered = line_numbers_ && text.width > number_width_ + 2;
    const Style grey{Colour::dark_grey};
    if (text.width >= 2) {
        for (std::size_t row = 0; row < page_ && scroll_ + row < lines.size(); ++row) {
            const int y = text.y + static_cast<int>(row);
            int x = text.x;
            if (numbered)
                x += canvas.put(x, y, fmt::format("{:>{}} │ ", scroll_ + row + 1, number_width_),
                                grey, text.width);
            canvas.put(x, y, expand_tabs(lines[scroll_ + row]), {}, text.x + text.width - x);
        }
        if (lines.size() > page_) {
            // Marks on the top and bottom rows show there are lines above or below; they overwrite
            // the first column.
            if (scroll_ > 0) canvas.put(text.x, text.y, kScrollMark, grey);
            if (scroll_ < max_scroll())
                canvas.put(text.x, text.y + static_cast<int>(page_) - 1, kScrollMark, grey);
        }
    }

    std::string hints;
    if (filter_mode_) {
        hints = fmt::format("Filter: \"{}\"  type to search  Backspace edit  Esc clear filter",
                            filter_);
    } else {
        std::string position;
        // The percentage is scroll_ over the total line count, capped at 99; 150 lines scrolled to
        // 75 show 50%. Empty content shows no position.
        if (!lines.empty())
            position = scroll_ == 0 ? " 0% "
                                    : fmt::format(" {}% ", std::min<std::size_t>(
                                                              100 * scroll_ / lines.size(), 99));
        hints = fmt::format(
            "{}↑↓ navigate  / filter  Enter/Space toggle dir  L line numbers  PgUp/PgDn scroll  "
            "Home/End  Esc back{}",
            position, position.empty() ? "" : "  ");
    }
    canvas.put(rows[1].x, rows[1].y, shorten(hints, rows[1].width), grey);
}

Status view_files(TerminalScreen& screen, std::string title, std::vector<FileTreeEntry> entries) {
    FileViewer viewer(std::move(title), std::move(entries));
    while (true) {
        if (auto drawn = screen.draw([&](Canvas& canvas) { viewer.draw(canvas); }); !drawn)
            return drawn;
        auto key = screen.read_key();
        if (!key) return std::unexpected(key.error());
        // A read with no key only redraws, and the loop ends once handle_key returns false.
        if (*key && !viewer.handle_key(**key)) return {};
    }
}

}  // namespace mivora::tui
