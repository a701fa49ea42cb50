/*
 * Implements single-choice and many-choice menus. select_one and select_many build a MenuState
 * over the caller's MenuScreen and call run_menu. run_menu repeatedly draws with draw_menu (title,
 * tabs, the list via draw_items, and the details of the item under the cursor), reads one key and
 * passes it to handle_key. handle_key updates the state and returns an Action. Accept, cancel and
 * tab switches end the loop, and the select functions turn the final state into their outcome. The
 * public helpers for tabs, spinner frames, markers and labels are also used by other screens, such
 * as the loading screen.
 */
#include "cli/tui/menu.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "cli/tui/text.hpp"

namespace mivora::tui {

namespace {

// spinner_frame picks one of these by counter modulo 8.
constexpr std::array<std::string_view, 8> kSpinnerFrames = {"⠋", "⠙", "⠹", "⠸",
                                                            "⠼", "⠴", "⠦", "⠧"};
constexpr std::string_view kPointer = "❯ ";

Style with_colour(Colour colour, bool bold = false) { return Style{colour, bold}; }

// Everything a menu keeps between two keys; both menus share it.
struct MenuState {
    // A reference, so the MenuScreen must outlive the state.
    const MenuScreen& menu;
    // True for select_many; ticking, Space and A only work then.
    bool many = false;
    std::size_t cursor = 0;
    bool filter_mode = false;
    std::string filter;
    // There is one flag per item, but only indices below checkable() are ever toggled.
    std::vector<bool> ticked;
    std::size_t scroll = 0;  // first shown entry of the visible list

    // Requires at least one item, since count - 1 would otherwise wrap; both select functions
    // return early on an empty list. Example: initial 10 with 4 items gives cursor 3. If that item
    // is not selectable, the cursor moves to the first selectable one; if none is selectable, it
    // stays.
    MenuState(const MenuScreen& screen, bool many_choice)
        : menu(screen), many(many_choice), ticked(screen.items.size(), false) {
        const std::size_t count = menu.items.size();
        cursor = std::min(menu.initial, count - 1);
        if (!menu.items[cursor].selectable) {
            for (std::size_t i = 0; i < count; ++i) {
                if (menu.items[i].selectable) {
                    cursor = i;
                    break;
                }
            }
        }
    }

    // In filter mode, items without search_text are always hidden and an empty filter shows all
    // the rest. A match is a substring test of lower(filter) within lower(search_text).
    bool is_visible(std::size_t index) const {
        if (!filter_mode) return true;
        const auto& search = menu.items[index].search_text;
        if (!search) return false;
        return filter.empty() || lower(*search).find(lower(filter)) != std::string::npos;
    }

    std::vector<std::size_t> visible() const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < menu.items.size(); ++i)
            if (is_visible(i)) out.push_back(i);
        return out;
    }

    // Only the first menu.checkable items get tick boxes, capped at the item count; a
    // single-choice menu has none.
    std::size_t checkable() const { return many ? std::min(menu.checkable, menu.items.size()) : 0; }

    std::size_t ticked_count() const {
        return static_cast<std::size_t>(std::count(ticked.begin(), ticked.end(), true));
    }

    // Keeps the cursor on its item when still visible, else the first visible.
    void refilter() {
        // If the filter hides everything, the cursor stays where it is, and run_menu then ignores
        // Enter.
        const auto shown = visible();
        if (!shown.empty() && std::find(shown.begin(), shown.end(), cursor) == shown.end())
            cursor = shown.front();
    }

    // Skips unselectable items without wrapping. If nothing selectable lies in that direction, the
    // cursor stays.
    void move_selectable(int step) {
        for (auto i = static_cast<long>(cursor) + step;
             i >= 0 && i < static_cast<long>(menu.items.size()); i += step) {
            if (menu.items[static_cast<std::size_t>(i)].selectable) {
                cursor = static_cast<std::size_t>(i);
                return;
            }
        }
    }

    // Moves to the neighbouring visible item, selectable or not. A hidden cursor does not move.
    void move_visible(int step) {
        const auto shown = visible();
        auto at = std::find(shown.begin(), shown.end(), cursor);
        if (at == shown.end()) return;
        if (step < 0 && at != shown.begin()) cursor = *(at - 1);
        if (step > 0 && at + 1 != shown.end()) cursor = *(at + 1);
    }

    // Ticks every checkable item among `indices` unless all already are,
    // then unticks them.
    void tick_all(const std::vector<std::size_t>& indices) {
        // Example: with checkable 3 and items 0 and 1 ticked, all three become ticked, and
        // pressing again unticks all three. With no candidates, nothing changes.
        std::vector<std::size_t> candidates;
        for (auto i : indices)
            if (i < checkable()) candidates.push_back(i);
        const bool all = std::all_of(candidates.begin(), candidates.end(),
                                     [&](std::size_t i) { return ticked[i]; });
        for (auto i : candidates) ticked[i] = !all;
    }

    // Example in filter mode of a many-choice menu: Options (filter: "ab", 2/5, 1 selected).
    std::string header() const {
        const auto total = menu.items.size();
        if (filter_mode) {
            const auto shown = visible().size();
            if (many)
                return fmt::format("Options (filter: \"{}\", {}/{}, {} selected)", filter, shown,
                                   total, ticked_count());
            return fmt::format("Options (filter: \"{}\", {}/{})", filter, shown, total);
        }
        if (many && ticked_count() > 0) return fmt::format("Options ({} selected)", ticked_count());
        return "Options";
    }
};

enum class Action { none, accept, cancel, next_tab, previous_tab };

// Ctrl+C, Tab and Shift+Tab are checked first, so they act in both modes. Esc cancels the menu
// outside filter mode; inside it, Esc only leaves filter mode and clears the filter.
Action handle_key(MenuState& state, const Key& key) {
    if (key.is_ctrl_c()) return Action::cancel;
    if (key.code == KeyCode::tab) return Action::next_tab;
    if (key.code == KeyCode::back_tab) return Action::previous_tab;
    const bool a_key = key.is_character(U'a') || key.is_character(U'A');
    if (!state.filter_mode) {
        switch (key.code) {
        case KeyCode::up: state.move_selectable(-1); return Action::none;
        case KeyCode::down: state.move_selectable(1); return Action::none;
        case KeyCode::enter: return Action::accept;
        case KeyCode::escape: return Action::cancel;
        default: break;
        }
        // '/' opens filter mode only in a filterable menu and only without modifiers. The empty
        // starting filter shows every searchable item.
        if (key.is_character(U'/') && key.plain() && state.menu.filterable) {
            state.filter_mode = true;
            state.filter.clear();
            state.refilter();
        } else if (state.many && key.is_character(U' ')) {
            if (state.cursor < state.checkable())
                state.ticked[state.cursor] = !state.ticked[state.cursor];
        } else if (state.many && a_key && (key.modifiers & ~kShift) == 0) {
            // a or A, with at most Shift, toggles every checkable item whether visible or not.
            std::vector<std::size_t> all(state.menu.items.size());
            for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
            state.tick_all(all);
        }
        return Action::none;
    }
    switch (key.code) {
    case KeyCode::up: state.move_visible(-1); return Action::none;
    case KeyCode::down: state.move_visible(1); return Action::none;
    case KeyCode::enter: return Action::accept;
    case KeyCode::escape:
        state.filter_mode = false;
        state.filter.clear();
        return Action::none;
    case KeyCode::backspace:
        remove_last_character(state.filter);
        state.refilter();
        return Action::none;
    case KeyCode::character:
        // Only unmodified characters extend the filter. refilter then moves the cursor if its item
        // dropped out.
        if (key.plain()) {
            append_utf8(state.filter, key.character);
            state.refilter();
        } else if (state.many && key.is_character(U'A') && key.modifiers == kShift) {
            // Here Shift+A toggles only the checkable items the filter still shows.
            state.tick_all(state.visible());
        }
        return Action::none;
    default: return Action::none;
    }
}

Style highlighted(Style style, bool on) {
    if (on) {
        style.reverse = true;
        style.bold = true;
    }
    return style;
}

// Draws text with the first occurrence of the filter emphasised.
int put_emphasised(Canvas& canvas, int x, int y, std::string_view text, std::string_view filter,
                   Style style, int width) {
    // find_ignoring_case gives the match as a byte range, or npos when there is none. The text is
    // drawn in three runs, each limited to the width left by the earlier ones, and the total
    // number of columns used is returned.
    const auto [begin, end] = find_ignoring_case(text, filter);
    if (begin == std::string_view::npos) return canvas.put(x, y, text, style, width);
    Style emphasis = style;
    emphasis.underline = true;
    emphasis.bold = true;
    int used = canvas.put(x, y, text.substr(0, begin), style, width);
    used += canvas.put(x + used, y, text.substr(begin, end - begin), emphasis, width - used);
    used += canvas.put(x + used, y, text.substr(end), style, width - used);
    return used;
}

void draw_items(Canvas& canvas, Rect area, MenuState& state) {
    const auto shown = state.visible();
    // Each item takes two rows, label and subtitle, so a 10-row area fits 5 items; at least 1 fits
    // even in one row.
    const std::size_t fit = std::max(1, area.height / 2);
    // This is the cursor's position among the shown items, or shown.size() when the filter hides
    // it.
    const auto at = static_cast<std::size_t>(
        std::find(shown.begin(), shown.end(), state.cursor) - shown.begin());
    state.scroll = scroll_to_show(state.scroll, at, shown.size(), fit);
    int y = area.y;
    for (std::size_t k = state.scroll; k < shown.size() && y < area.y + area.height; ++k, y += 2) {
        const std::size_t index = shown[k];
        const MenuItem& item = state.menu.items[index];
        const bool current = index == state.cursor;
        const auto look = marker_look(item.marker, state.menu.spinner);
        int x = area.x;
        const int right = area.x + area.width;
        // The pointer, or two spaces in its place, keeps labels aligned. Every put is limited to
        // the columns left before right.
        x += canvas.put(x, y, current ? kPointer : "  ", highlighted({}, current), right - x);
        if (index < state.checkable())
            x += canvas.put(x, y, state.ticked[index] ? "[✓] " : "[ ] ", highlighted({}, current),
                            right - x);
        // fit_label keeps a status ending such as " (updatable)" visible when the label is cut.
        const std::string label = fit_label(item.label, item.marker, right - x);
        put_emphasised(canvas, x, y, label, state.filter_mode ? state.filter : "",
                       highlighted(look.label_style, current), right - x);
        // The subtitle is drawn only when the row below is still inside the area.
        if (item.subtitle && y + 1 < area.y + area.height) {
            // Reserves room for " · " (three columns) and the symbol, so the subtitle is shortened
            // first and the marker stays visible.
            const int symbol_width =
                look.symbol.empty() ? 0 : 3 + display_width(look.symbol);
            x = area.x + 2;
            x += canvas.put(x, y + 1, " ", {}, right - x);
            x += canvas.put(x, y + 1, shorten(*item.subtitle, right - x - symbol_width),
                            with_colour(Colour::dark_grey), right - x);
            if (!look.symbol.empty()) {
                x += canvas.put(x, y + 1, " · ", with_colour(Colour::dark_grey), right - x);
                canvas.put(x, y + 1, look.symbol, look.symbol_style, right - x);
            }
        }
    }
}


void draw_menu(Canvas& canvas, MenuState& state) {
    const MenuScreen& menu = state.menu;
    const bool tabs = menu.tabs.size() >= 2;
    const bool message = menu.message.has_value();
    // A height of 0 removes the tabs or message row when it is absent; the list and details go in
    // the -1 slot.
    std::vector<int> heights = {1, tabs ? 1 : 0, -1, message ? 1 : 0, 1};
    auto rows = split_rows(canvas.area(), heights);
    if (rows[2].height < 3) {
        // The main area keeps three rows; the title row gives way first.
        rows = split_rows(canvas.area(), {0, tabs ? 1 : 0, -1, message ? 1 : 0, 1});
    }
    canvas.put(rows[0].x, rows[0].y, shorten(menu.title, rows[0].width),
               Style{Colour::normal, true});
    if (tabs) draw_tabs(canvas, rows[1], menu.tabs, menu.current_tab);
    auto [left, right] = split_columns(rows[2], 50);
    canvas.box(left, state.header());
    draw_items(canvas, left.inner(), state);
    canvas.box(right, menu.details_title);
    const Rect details = right.inner();
    // The cursor is always an item index, even when the filter hides it, so this lookup is in
    // range.
    const auto& item = menu.items[state.cursor];
    const bool cursor_shown = state.is_visible(state.cursor);
    // Details are cut to the rows and width available. When the cursor is hidden or has no
    // details, no_details is shown in dark grey instead.
    if (cursor_shown && !item.details.empty()) {
        const int shown = std::min(static_cast<int>(item.details.size()), details.height);
        for (int i = 0; i < shown; ++i)
            canvas.put(details.x, details.y + i,
                       shorten(item.details[static_cast<std::size_t>(i)], details.width));
    } else {
        canvas.put(details.x, details.y, shorten(menu.no_details, details.width),
                   with_colour(Colour::dark_grey));
    }
    if (message)
        canvas.put(rows[3].x, rows[3].y, shorten(*menu.message, rows[3].width),
                   with_colour(Colour::yellow));
    // The filter hint appears only when '/' would work.
    const std::string hints = menu.filterable ? menu.hints + " | / filter" : menu.hints;
    canvas.put(rows[4].x, rows[4].y, shorten(hints, rows[4].width), with_colour(Colour::dark_grey));
}

// Runs a menu until a key ends it; returns the action that did.
Result<Action> run_menu(TerminalScreen& screen, MenuState& state) {
    // Redraws before every key, so each change to the state is on screen.
    while (true) {
        if (auto drawn = screen.draw([&](Canvas& canvas) { draw_menu(canvas, state); }); !drawn)
            return std::unexpected(drawn.error());
        auto key = screen.read_key();
        if (!key) return std::unexpected(key.error());
        // When a read returns no key, the loop just redraws.
        if (!*key) continue;
        const Action action = handle_key(state, **key);
        if (action == Action::none) continue;
        if (action == Action::accept) {
            // Enter is ignored when the cursor's item is hidden, when nothing is visible, or when
            // a single-choice menu has the cursor on an unselectable item. A many-choice menu
            // accepts such a cursor.
            const bool visible = state.is_visible(state.cursor) && !state.visible().empty();
            const bool selectable = state.menu.items[state.cursor].selectable;
            if (!visible) continue;
            if (!state.many && !selectable) continue;
        }
        return action;
    }
}

}  // namespace

// The current tab is reversed and bold. Each label is padded with a space on both sides and
// followed by one more space, all clipped at the area's right edge.
void draw_tabs(Canvas& canvas, Rect area, std::span<const MenuTab> tabs, std::size_t current) {
    int x = area.x;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        Style style{tabs[i].colour};
        if (i == current) {
            style.reverse = true;
            style.bold = true;
        }
        x += canvas.put(x, area.y, fmt::format(" {} ", tabs[i].label), style,
                        area.x + area.width - x);
        x += canvas.put(x, area.y, " ", {}, area.x + area.width - x);
    }
}

std::string_view spinner_frame(std::size_t counter) { return kSpinnerFrames[counter % 8]; }

// checking uses the spinner frame for the given counter, so its symbol animates as the caller
// advances the counter. installed and up_to_date look the same. The final return covers values
// outside the listed enumerators.
MarkerLook marker_look(ItemMarker marker, std::size_t spinner) {
    switch (marker) {
    case ItemMarker::none: return {"", {}, {}};
    case ItemMarker::installable:
        return {"+", with_colour(Colour::blue), with_colour(Colour::blue)};
    case ItemMarker::installed:
    case ItemMarker::up_to_date:
        return {"✓", with_colour(Colour::green), with_colour(Colour::green)};
    case ItemMarker::checking:
        return {spinner_frame(spinner), with_colour(Colour::cyan), with_colour(Colour::cyan)};
    case ItemMarker::updatable:
        return {"↑", with_colour(Colour::magenta), with_colour(Colour::magenta, true)};
    case ItemMarker::check_failed:
        return {"!", with_colour(Colour::red), with_colour(Colour::red, true)};
    case ItemMarker::invalid: return {"", {}, with_colour(Colour::dark_grey)};
    }
    return {"", {}, {}};
}

// Endings are tried in order, so " ..." matches before " .." or " .". The matched ending is kept
// while the label before it is shortened.
std::string fit_label(std::string_view label, ItemMarker marker, int width) {
    std::vector<std::string_view> endings;
    switch (marker) {
    case ItemMarker::up_to_date: endings = {" (up to date)"}; break;
    case ItemMarker::updatable: endings = {" (updatable)"}; break;
    case ItemMarker::check_failed: endings = {" (check failed)"}; break;
    case ItemMarker::checking: endings = {" ...", " ..", " ."}; break;
    default: break;
    }
    for (auto ending : endings)
        if (label.ends_with(ending)) return shorten_keeping(label, ending, width);
    return shorten(label, width);
}

Result<SelectOutcome> select_one(TerminalScreen& screen, const MenuScreen& menu) {
    using Kind = SelectOutcome::Kind;
    // An empty menu is cancelled at once, without drawing, so MenuState never sees an empty list.
    if (menu.items.empty()) return SelectOutcome{Kind::cancelled};
    MenuState state(menu, false);
    auto action = run_menu(screen, state);
    if (!action) return std::unexpected(action.error());
    switch (*action) {
    case Action::accept: return SelectOutcome{Kind::selected, state.cursor};
    case Action::next_tab: return SelectOutcome{Kind::next_tab};
    case Action::previous_tab: return SelectOutcome{Kind::previous_tab};
    default: return SelectOutcome{Kind::cancelled};
    }
}

Result<MultiSelectOutcome> select_many(TerminalScreen& screen, const MenuScreen& menu) {
    using Kind = MultiSelectOutcome::Kind;
    if (menu.items.empty()) return MultiSelectOutcome{Kind::cancelled};
    MenuState state(menu, true);
    auto action = run_menu(screen, state);
    if (!action) return std::unexpected(action.error());
    switch (*action) {
    case Action::accept: {
        MultiSelectOutcome outcome{Kind::chosen};
        for (std::size_t i = 0; i < state.ticked.size(); ++i)
            if (state.ticked[i]) outcome.chosen.push_back(i);
        // With nothing ticked, Enter means the item under the cursor, and Kind::current carries
        // its index. Otherwise chosen lists the ticked indices in ascending order.
        if (outcome.chosen.empty()) return MultiSelectOutcome{Kind::current, {}, state.cursor};
        return outcome;
    }
    case Action::next_tab: return MultiSelectOutcome{Kind::next_tab};
    case Action::previous_tab: return MultiSelectOutcome{Kind::previous_tab};
    default: return MultiSelectOutcome{Kind::cancelled};
    }
}

}  // namespace mivora::tui
