#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/geometry.hpp"

// The game menu of a world that keeps saves: start again, save to one of the
// player's slots, restore one. It opens and closes with F2; while it is open,
// the digits choose a row at once, and Up, Down and Enter choose the row
// marked. Starting again throws the game away, so it is chosen twice.

namespace tarnwick {

constexpr int kSaveSlots = 3;

// The hint shown at the start of a game that keeps saves.
constexpr const char* kSaveMenuHint = "F2: game menu (start again, save, restore)";

struct MenuRow {
    enum class Does { start_again, save, restore };
    Does does = Does::start_again;
    int slot = 0;  // 1 to kSaveSlots for save and restore
};

// Rows in order: start again, save to slots 1 to 3, restore slots 1 to 3;
// the digit of row i is i + 1.
constexpr int kMenuRows = 1 + 2 * kSaveSlots;
MenuRow menu_row(int index);

struct SaveMenu {
    bool open = false;
    int marked = 0;           // the row Up, Down and Enter work on
    bool confirming = false;  // "start again" was chosen once
};

// The keys the menu answers; everything else is none of its business.
enum class MenuKey { toggle, up, down, enter, close, digit };

struct MenuAnswer {
    bool used = false;              // the key was the menu's
    std::optional<MenuRow> chosen;  // a row to act on (the menu has closed)
};

// What a key does to the menu; `digit` (1 to 9) for MenuKey::digit. Only
// toggle does anything while the menu is closed.
MenuAnswer press_menu_key(SaveMenu& menu, MenuKey key, int digit = 0);

// The menu's text, one line per row, the marked row pointed at; slot_labels
// say what each slot holds ("" for an empty slot).
std::string menu_text(const SaveMenu& menu, const std::array<std::string, kSaveSlots>& slot_labels);

// Where the menu is drawn: centred, `width` wide and `lines` text lines of
// `line_height` pixels with `pad` around them, within the window.
Rect menu_rect(Size window, int width, int lines, int line_height, int pad);

// Where the start hint is drawn: along the top, right-aligned, with the
// indicators' padding from the edges (the items button sits top left).
Rect hint_rect(Size window, int width, int lines, int line_height, int pad, int margin);

}  // namespace tarnwick
