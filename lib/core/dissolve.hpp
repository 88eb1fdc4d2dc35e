#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The dissolve between two room pictures: how long it lasts, as world.json
// and a room descriptor may say, and the blend of the two pictures at a
// moment of it. Without a "dissolve" key anywhere a room change cuts, as it
// always has.

namespace tarnwick {

// The longest dissolve a descriptor may ask for.
constexpr int kMaxDissolveMs = 5000;

// Reads "dissolve" of a room descriptor: milliseconds from 0 (a cut) to
// kMaxDissolveMs; absent leaves out unset. Returns the fault sentence, or
// nothing.
std::optional<std::string> read_dissolve(const nlohmann::json& doc, std::optional<int>& out);
// The same for world.json, where absent means 0.
std::optional<std::string> read_world_dissolve(const nlohmann::json& doc, int& out);

// The length of the dissolve into a room: its own setting, else the world's.
int dissolve_length(std::optional<int> room, int world);

// The weight of the new picture (0: all old, 255: all new), `elapsed_ms` into
// a dissolve of `length_ms`: linear, reaching 255 at the end.
std::uint8_t dissolve_weight(std::int64_t elapsed_ms, int length_ms);

// Blends `count` 32-bit pixels of two pictures in the same format, channel by
// channel: out = (from * (255 - weight) + to * weight) / 255, rounded to the
// nearest. out may be either input.
void blend_pixels(const std::uint32_t* from, const std::uint32_t* to, std::uint32_t* out,
                  std::size_t count, std::uint8_t weight);

}  // namespace tarnwick
