/*
 * Drives the game menu as a small state machine. press_menu_key changes a SaveMenu in place and
 * reports through MenuAnswer whether the key was the menu's and which row, if any, was chosen;
 * choose closes the menu once a row is taken. menu_row maps row indices to actions, menu_text
 * draws the rows for the current SaveMenu, and menu_rect and hint_rect place the menu and the
 * start hint in the window.
 */
#include "core/savemenu.hpp"

#include <algorithm>

namespace tarnwick {

// Row 0 starts again, rows 1 to kSaveSlots save to the slot of the same number, and later rows
// restore: with 3 slots, row 4 restores slot 1 and row 6 slot 3, and the min keeps any row past
// the end on the last slot.
MenuRow menu_row(int index) {
    if (index <= 0) {
        return {MenuRow::Does::start_again, 0};
    }
    if (index <= kSaveSlots) {
        return {MenuRow::Does::save, index};
    }
    return {MenuRow::Does::restore, std::min(index - kSaveSlots, kSaveSlots)};
}

namespace {

MenuAnswer choose(SaveMenu& menu, int row) {
    MenuAnswer answer;
    answer.used = true;
    // Start again goes through only when that same row is already marked and awaiting
    // confirmation; a first choice only marks it and leaves the menu open.
    if (menu_row(row).does == MenuRow::Does::start_again &&
        !(menu.confirming && menu.marked == row)) {
        menu.marked = row;
        menu.confirming = true;
        return answer;
    }
    answer.chosen = menu_row(row);
    // A fresh SaveMenu is closed and holds no pending confirmation.
    menu = SaveMenu{};
    return answer;
}

}  // namespace

MenuAnswer press_menu_key(SaveMenu& menu, MenuKey key, int digit) {
    MenuAnswer answer;
    if (!menu.open) {
        if (key == MenuKey::toggle) {
            menu = SaveMenu{};
            menu.open = true;
            answer.used = true;
        }
        return answer;
    }
    answer.used = true;
    switch (key) {
        case MenuKey::toggle:
        case MenuKey::close:
            menu = SaveMenu{};
            return answer;
        case MenuKey::up:
            // Wraps around: Up from row 0 gives (0 + 7 - 1) % 7 = 6, the last row. Moving always
            // withdraws a pending start-again confirmation.
            menu.marked = (menu.marked + kMenuRows - 1) % kMenuRows;
            menu.confirming = false;
            return answer;
        case MenuKey::down:
            menu.marked = (menu.marked + 1) % kMenuRows;
            menu.confirming = false;
            return answer;
        case MenuKey::enter:
            return choose(menu, menu.marked);
        case MenuKey::digit:
            if (digit >= 1 && digit <= kMenuRows) {
                return choose(menu, digit - 1);
            }
            return answer;  // another digit: the menu's, and does nothing
    }
    return answer;
}

std::string menu_text(const SaveMenu& menu,
                      const std::array<std::string, kSaveSlots>& slot_labels) {
    std::string text = "Game menu (F2 or Escape: close)";
    for (int i = 0; i < kMenuRows; ++i) {
        const MenuRow row = menu_row(i);
        std::string line = (i == menu.marked ? "\u25B8 " : "   ") + std::to_string(i + 1) + "  ";
        switch (row.does) {
            case MenuRow::Does::start_again:
                line += menu.confirming ? "Start again? Choose it again to confirm" : "Start again";
                break;
            case MenuRow::Does::save:
            case MenuRow::Does::restore: {
                const std::string& label = slot_labels[static_cast<std::size_t>(row.slot - 1)];
                line += (row.does == MenuRow::Does::save ? "Save to slot " : "Restore slot ") +
                        std::to_string(row.slot) +
                        (label.empty() ? "  (empty)" : "  (" + label + ")");
                break;
            }
        }
        text += "\n" + line;
    }
    return text;
}

// The height is worked out in 64 bits and clamped to the window, so a large lines times
// line_height cannot overflow an int; both sides stay at least 1 pixel.
Rect menu_rect(Size window, int width, int lines, int line_height, int pad) {
    const int w = std::clamp(width, 1, std::max(1, window.w));
    const long long want_h = 1LL * lines * line_height + 2LL * pad;
    const int h = static_cast<int>(std::clamp<long long>(want_h, 1, std::max(1, window.h)));
    return {(window.w - w) / 2, std::max(0, (window.h - h) / 2), w, h};
}

Rect hint_rect(Size window, int width, int lines, int line_height, int pad, int margin) {
    const int w = std::clamp(width, 1, std::max(1, window.w - 2 * margin));
    const int h = std::max(1, lines * line_height + 2 * pad);
    return {window.w - margin - w, margin, w, h};
}

}  // namespace tarnwick
