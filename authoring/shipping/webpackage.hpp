#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/gamedir.hpp"
#include "common/tool.hpp"
#include "text/textlayout.hpp"

// `tarnwick-world package --web`: a checked world made into a folder any
// static web server can serve, played by the engine built for WebAssembly.
// The page fetches what the first frame needs (the configuration, the
// indicators, world.json, the first room, the fonts) and every other room
// when the player enters it.

namespace tarnwick::authoring {

int run_web_package(const Args& args);

// The page's template with each placeholder ("@TITLE@") replaced by its
// value, in one pass: what a value brings in (a world named "@START@") is
// never read as a placeholder itself.
std::string fill_placeholders(const std::string& page,
                              const std::vector<std::pair<std::string, std::string>>& values);

struct WebFile {
    std::filesystem::path source;  // where it is read from
    std::string target;            // inside the package, '/'-separated
};

// The files the engine reads: those before the first frame (start: the
// configuration, the indicators, world.json, the first room's descriptor and
// picture) and those of the other rooms reached from it (later), each once.
// Returns why not when a file lies outside the game folder.
std::optional<std::string> web_game_files(const GameDir& game, const WorldGraph& graph,
                                          std::vector<WebFile>& start, std::vector<WebFile>& later);

// Lays out and draws every text of the world's rooms as the text box does,
// noting which fonts draw which characters. Returns why not when the text
// box's font cannot be opened, or SDL_ttf cannot be started.
std::optional<std::string> collect_font_usage(const GameDir& game, const WorldGraph& graph,
                                              text::FontSet::Usage& usage);

}  // namespace tarnwick::authoring
