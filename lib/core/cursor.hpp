#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "core/geometry.hpp"

namespace tarnwick {

// Navigation names: the four edge strips and the centre box, which reads
// "double" in a room that has both a forward and a backward exit.
enum class Nav { left, right, up, down, forward, backward, double_ };

const char* nav_name(Nav nav);

// An action record is referred to by its address inside the cached room
// descriptor: two records with equal contents are two zones, and one record is
// the same zone on every frame. Cached descriptors live as long as the process.
using ActionRecord = const nlohmann::json*;

// The zone in which the last press happened: nothing, one action record, or a
// navigation name.
using LastClick = std::variant<std::monostate, ActionRecord, Nav>;

// The pointer state. Every field but last_click is written while a frame is
// drawn, so the events of a frame are judged by what the previous frame saw.
class Cursor {
  public:
    Cursor() = default;

    // Sets pos to the pointer's current position relative to the window.
    void update(Point current) { pos = current; }

    Point pos{0, 0};
    std::optional<Nav> nav;
    ActionRecord action = nullptr;
    LastClick last_click;
};

}  // namespace tarnwick
