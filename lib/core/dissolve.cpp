/*
 * Reads a dissolve length from room and world descriptors through one shared reader, prefers the
 * room's length over the world's, turns elapsed time into a 0 to 255 weight, and blends two pixel
 * buffers by that weight.
 */
#include "core/dissolve.hpp"

#include <algorithm>

namespace tarnwick {

namespace {

std::optional<std::string> read_ms(const nlohmann::json& doc, std::optional<int>& out) {
    out.reset();
    const auto value = doc.find("dissolve");
    if (value == doc.end()) {
        return std::nullopt;
    }
    // The integer test comes first so the 64-bit reads only ever see whole numbers; 1.5, -1 and
    // 5001 are all refused.
    if (!value->is_number_integer() || value->get<std::int64_t>() < 0 ||
        value->get<std::int64_t>() > kMaxDissolveMs) {
        return "dissolve must be a whole number of milliseconds from 0 to " +
               std::to_string(kMaxDissolveMs);
    }
    out = value->get<int>();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_dissolve(const nlohmann::json& doc, std::optional<int>& out) {
    return read_ms(doc, out);
}

std::optional<std::string> read_world_dissolve(const nlohmann::json& doc, int& out) {
    std::optional<int> ms;
    auto fault = read_ms(doc, ms);
    // read_ms resets ms and sets it only on success, so both an absent key and a fault leave out
    // at 0, a cut.
    out = ms.value_or(0);
    return fault;
}

int dissolve_length(std::optional<int> room, int world) {
    return room.value_or(world);
}

std::uint8_t dissolve_weight(std::int64_t elapsed_ms, int length_ms) {
    if (length_ms <= 0 || elapsed_ms >= length_ms) {
        return 255;
    }
    if (elapsed_ms <= 0) {
        return 0;
    }
    // For example, 250 ms into a 1000 ms dissolve gives 250 * 255 / 1000 = 63.
    return static_cast<std::uint8_t>(elapsed_ms * 255 / length_ms);
}

void blend_pixels(const std::uint32_t* from, const std::uint32_t* to, std::uint32_t* out,
                  std::size_t count, std::uint8_t weight) {
    const std::uint32_t w = weight;
    const std::uint32_t k = 255 - w;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t a = from[i];
        const std::uint32_t b = to[i];
        std::uint32_t px = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t ca = (a >> shift) & 0xFFU;
            const std::uint32_t cb = (b >> shift) & 0xFFU;
            // Adding 127 rounds to the nearest: from 0, to 255 and weight 128 give (32640 + 127) /
            // 255 = 128.
            const std::uint32_t v = (ca * k + cb * w + 127) / 255;
            px |= v << shift;
        }
        out[i] = px;
    }
}

}  // namespace tarnwick
