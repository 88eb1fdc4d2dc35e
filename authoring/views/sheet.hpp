#pragma once

#include <SDL_ttf.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/gamedir.hpp"
#include "common/tool.hpp"
#include "engine/sdlsupport.hpp"
#include "views/overlay.hpp"

namespace tarnwick::authoring {

// tarnwick-world sheet.
int run_sheet(const Args& args);

struct SheetDraw {
    SurfacePtr surface;  // nullptr on failure
    std::string error;   // why, naming the file
};

// The room picture as the engine draws it (decoded and stretched to the window
// by the engine's own loader) with the room's geometry laid over it; with
// loads, exits to rooms that do not load are drawn as broken; with state (in
// a world with state), each exit and zone says when it is there.
SheetDraw draw_sheet(const GameDir& game, const nlohmann::json& room, TTF_Font* font,
                     const TargetLoads& loads = {}, const StateDeclarations* state = nullptr);

}  // namespace tarnwick::authoring
