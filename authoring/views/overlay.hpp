#pragma once

#include <SDL.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/geometry.hpp"
#include "core/state.hpp"
#include "engine/sdlsupport.hpp"

// The geometry of one room drawn over its picture: the navigation regions the
// room has exits for, the action zones with their kinds and buttons, where each
// indicator and icon is drawn, the text box and rulers in window pixels. Every
// position comes from the engine's own interaction rules, so the drawing is
// right to the pixel. Shared by `sheet`, which saves it over the picture, and
// `preview`, which lays it over the running engine.

namespace tarnwick::authoring {

struct Rgba {
    Uint8 r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Colours of the drawing, exposed so tests can find what was drawn.
constexpr Rgba kZoneOutline{255, 214, 0, 255};       // a zone that can claim the pointer
constexpr Rgba kDeadZoneOutline{255, 40, 200, 255};  // one that never can
constexpr Rgba kTextBoxOutline{0, 230, 255, 255};
constexpr Rgba kBrokenExit{235, 30, 30, 110};  // the tint of an exit whose room does not load
// The dashed squares where indicators and icons go: a light dash on a dark
// one, so that they show on light and dark pictures alike.
constexpr Rgba kIconOutline{255, 255, 255, 230};
constexpr Rgba kIconShadow{0, 0, 0, 230};
Rgba region_colour(const char* nav_name);  // "left" ... "double"; alpha of the fill

// DejaVu Sans, as the engine's text box uses, at a point size suited to the
// window; nullptr when no font file could be opened (labels are then left out).
FontPtr open_label_font(Size window);

// Whether the room an exit names loads (a descriptor that exists, parses and
// has the right shape), by the exit's target as written.
using TargetLoads = std::function<bool(const std::string&)>;

// A transparent window-sized ARGB surface with the room's geometry drawn on it.
// config must have passed check_config() and room check_room_descriptor().
// font may be nullptr. With loads, an exit whose room does not load is drawn
// as broken: tinted red and labelled so.
// With state (the world's declarations, in a world that has state), each
// exit and zone written with a condition says when it is there.
SurfacePtr draw_overlay(const nlohmann::json& config, const nlohmann::json& room, TTF_Font* font,
                        const TargetLoads& loads = {}, const StateDeclarations* state = nullptr);

// What a record's conditions say, for its label: "if lamp_lit; use if not
// key; with key", "" for a record without any (or without state).
std::string record_conditions(const nlohmann::json& record, const StateDeclarations* state);

// Pixel helpers on ARGB surfaces, shared with the preview's own drawing.
void blend_pixel(SDL_Surface* s, int x, int y, Rgba c);
void fill_rect(SDL_Surface* s, Rect r, Rgba c);
// A label: text in white on a dark box with its top-left corner at (x, y),
// moved inside the surface when it would stick out; text too long for the
// surface is cut short with an ellipsis. With taken, the box also moves down
// (or up, near the bottom) off the boxes already there, and is added to them.
// Returns the box drawn.
Rect draw_label(SDL_Surface* s, TTF_Font* font, const std::string& text, Point at,
                Rgba text_colour = {255, 255, 255, 255}, Rgba back = {0, 0, 0, 170},
                std::vector<Rect>* taken = nullptr);

}  // namespace tarnwick::authoring
