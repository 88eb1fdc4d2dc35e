#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/geometry.hpp"

// The rules config.json must satisfy, in one place, and typed views of the
// sections the engine reads.

namespace tarnwick {

// Largest window or indicator dimension accepted; a window of 8192x8192 already
// takes 256 MiB per full-size picture.
constexpr int kMaxWindowDimension = 8192;
constexpr int kMaxIndicatorDimension = 4096;
// Bound on pixel distances (padding, text box margins and height), so that the
// geometry never overflows.
constexpr int kMaxPixelDistance = 100000;

// Checks every key the engine reads: presence and type. Returns nothing when the
// configuration is usable, otherwise one sentence naming the key and the fault,
// such as "window.size must be a pair of positive integers".
std::optional<std::string> check_config(const nlohmann::json& config);

struct NavigationSettings {
    double edge_margin_width = 0;
    double edge_region_breadth = 0;
    double forward_region_width = 0;
    int indicator_padding = 0;
};

struct GuiSettings {
    int textbox_margin_sides = 0;
    int textbox_margin_bottom = 0;
    int textbox_height = 0;
};

// The player's sound setting: the "sound" section, which may be left out.
struct SoundSettings {
    double volume = 1.0;
    bool mute = false;
};

// These read a configuration that check_config() has accepted.
Size window_size(const nlohmann::json& config);
Size indicator_size(const nlohmann::json& config);
NavigationSettings navigation_settings(const nlohmann::json& config);
GuiSettings gui_settings(const nlohmann::json& config);
SoundSettings sound_settings(const nlohmann::json& config);

// The player's text size, TARNWICK_TEXT_SIZE, in percent of the size the
// window gives (nullptr, the variable unset: 100). A whole number from 50 to
// 400; anything else gives 100 and, in problem, the sentence saying so.
int text_size_percent(const char* text, std::string& problem);

// The folder saved games go in: "saves", else the working directory (".").
std::string saves_folder(const nlohmann::json& config);

}  // namespace tarnwick
