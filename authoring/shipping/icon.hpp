#pragma once

#include <optional>
#include <string>
#include <vector>

// A game's icon, made from its first room's picture.

namespace tarnwick::authoring {

// The largest centred square of the picture at `picture`, decoded and
// stretched by the engine's own decoder and resampler to side x side pixels,
// as a PNG file's bytes, one for each of `sides` (each at least 1). On
// failure returns the reason, naming the file.
std::optional<std::string> icon_pngs(const std::string& picture, const std::vector<int>& sides,
                                     std::vector<std::string>& pngs);

}  // namespace tarnwick::authoring
