#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/tui/canvas.hpp"
#include "cli/tui/screen.hpp"
#include "core/util/error.hpp"

namespace mivora::tui {

enum class ItemMarker {
    none,
    installable,
    installed,
    checking,
    up_to_date,
    updatable,
    check_failed,
    invalid,
};

// ⠋ ⠙ ⠹ ⠸ ⠼ ⠴ ⠦ ⠧, by a frame counter modulo 8.
std::string_view spinner_frame(std::size_t counter);

struct MenuItem {
    std::string label;
    std::vector<std::string> details;
    std::optional<std::string> subtitle;
    std::optional<std::string> search_text;  // without it the item hides while filtering
    bool selectable = true;
    ItemMarker marker = ItemMarker::none;
};

// A plain selectable item: a label and its detail lines.
inline MenuItem menu_item(std::string label, std::vector<std::string> details = {}) {
    MenuItem item;
    item.label = std::move(label);
    item.details = std::move(details);
    return item;
}

struct MenuTab {
    std::string label;
    Colour colour = Colour::white;
    bool flag = false;  // for the screen's own use
};

struct MenuScreen {
    std::string title;
    std::vector<MenuItem> items;
    std::string details_title;
    std::string no_details;
    std::string hints;
    std::vector<MenuTab> tabs;
    std::size_t current_tab = 0;
    std::optional<std::string> message;
    std::size_t initial = 0;
    bool filterable = false;
    std::size_t checkable = 0;  // many-choice menu: leading items with a tick box
    std::size_t spinner = 0;    // frame counter for the Checking markers
    std::vector<std::size_t> ticked{};  // many-choice menu: items ticked when it opens
};

// A menu shown while something behind it changes. Before every drawing,
// refresh may change the items' markers, details and the message (never how
// many items there are); while it returns true the menu is drawn again after
// every interval_ms without a key, once it returns false only keys redraw.
struct MenuPolling {
    std::function<bool(MenuScreen&)> refresh;
    int interval_ms = 120;
};

struct SelectOutcome {
    enum class Kind { selected, cancelled, next_tab, previous_tab };
    Kind kind = Kind::cancelled;
    std::size_t index = 0;

    bool operator==(const SelectOutcome&) const = default;
};

struct MultiSelectOutcome {
    enum class Kind { chosen, current, cancelled, next_tab, previous_tab };
    Kind kind = Kind::cancelled;
    std::vector<std::size_t> chosen{};  // ascending
    std::size_t index = 0;            // for Kind::current

    bool operator==(const MultiSelectOutcome&) const = default;
};

// The tabs row: every label in its colour, the current one highlighted.
void draw_tabs(Canvas& canvas, Rect area, std::span<const MenuTab> tabs, std::size_t current);

// The one-choice menu: Up/Down over selectable items, Enter to accept, Tab
// and Shift+Tab to change tabs, Esc or Ctrl+C to cancel, "/" to filter.
Result<SelectOutcome> select_one(TerminalScreen& screen, const MenuScreen& menu);

// The many-choice menu: as select_one, with Space to tick the current item,
// "a" to tick or untick all, and Enter returning the ticked items (or the
// current one when none is ticked).
Result<MultiSelectOutcome> select_many(TerminalScreen& screen, const MenuScreen& menu);

// The same menus kept fresh by polling. When they end, menu.initial holds
// the cursor and menu.ticked the ticks, so the menu can open again as it was.
Result<SelectOutcome> select_one(TerminalScreen& screen, MenuScreen& menu,
                                 const MenuPolling& polling);
Result<MultiSelectOutcome> select_many(TerminalScreen& screen, MenuScreen& menu,
                                       const MenuPolling& polling);

// The symbol a marker shows after a subtitle and the colours of symbol and label.
struct MarkerLook {
    std::string_view symbol;
    Style symbol_style;
    Style label_style;
};
MarkerLook marker_look(ItemMarker marker, std::size_t spinner);

// The label fitted into width cells; the status ending that goes with the
// marker (" (updatable)", " ...") stays visible when the label is shortened.
std::string fit_label(std::string_view label, ItemMarker marker, int width);

}  // namespace mivora::tui
