#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tui/canvas.hpp"
#include "cli/tui/keys.hpp"
#include "cli/tui/screen.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

// One file handed to the viewer: a "/"-separated relative path and its bytes.
struct ViewedFile {
    std::string path;
    std::string content;
};

// One row of the viewer's tree.
struct FileTreeEntry {
    std::string name;
    std::string path;     // a directory's ends with "/"
    std::string content;  // bytes; empty for a directory
    std::uint32_t depth = 0;
    bool is_dir = false;

    bool operator==(const FileTreeEntry&) const = default;
};

// The document first, then the files in byte order of their paths, each
// directory just before the first file below it (so a.txt comes before a/).
std::vector<FileTreeEntry> build_file_tree(std::string_view document_name, std::string document,
                                           std::span<const ViewedFile> files);

// Content split into lines at "\n", one "\r" dropped from each line's end;
// a final "\n" ends the last line rather than starting another.
std::vector<std::string_view> content_lines(std::string_view content);

// The viewer's state and its reactions to keys, apart from the terminal.
class FileViewer {
public:
    FileViewer(std::string title, std::vector<FileTreeEntry> entries);

    // False when the key leaves the viewer.
    bool handle_key(const Key& key);

    void draw(Canvas& canvas);

    // The indices of the entries the tree shows, in order.
    std::vector<std::size_t> visible() const;

    const std::vector<FileTreeEntry>& entries() const { return entries_; }
    std::size_t selected() const { return selected_; }
    std::size_t scroll() const { return scroll_; }
    bool filter_mode() const { return filter_mode_; }
    const std::string& filter() const { return filter_; }
    bool line_numbers() const { return line_numbers_; }
    int number_width() const { return number_width_; }

private:
    std::vector<std::string> shown_lines() const;
    std::size_t max_scroll() const;
    void settle_selection();
    void move(int step);
    void toggle_directory();
    void append_to_filter(char32_t character);

    std::string title_;
    std::vector<FileTreeEntry> entries_;
    int number_width_ = 1;
    std::size_t selected_ = 0;
    std::size_t scroll_ = 0;
    std::set<std::string> collapsed_;
    bool filter_mode_ = false;
    std::string filter_;
    bool line_numbers_ = false;
    std::size_t page_ = 1;
    std::size_t tree_offset_ = 0;
};

// Shows the files until Esc or Ctrl+C, on a screen already in full-screen
// mode; drawing and reading errors come back unchanged.
Status view_files(TerminalScreen& screen, std::string title, std::vector<FileTreeEntry> entries);

}  // namespace mivora::tui
