#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "engine/app.hpp"
#include "engine/resourcemanager.hpp"

namespace tarnwick {

constexpr const char* VERSION = "Tarnwick PreAlpha";

// Exit statuses of the engine.
enum ExitStatus : int {
    kExitOk = 0,
    kExitConfig = 2,   // config.json cannot be read, is not JSON, or is not usable
    kExitDisplay = 3,  // the video system or the window could not be started
    kExitImages = 4,   // an indicator image failed to load
    kExitWorld = 5,    // the world failed to load
};

// The twelve indicator images: name in the indicator map, and the file the
// engine loads it from (relative to the working directory).
using IndicatorFiles = std::array<std::pair<const char*, const char*>, 12>;
const IndicatorFiles& indicator_files();

// Loads the twelve indicator images, in their fixed order, each stretched to
// navigation.indicator_size; a failed file maps to nullptr.
ImageMap load_images(const nlohmann::json& config, ResourceManager& resource);

// Why the video driver SDL started shows nothing a person can see, or nothing
// when it does: "offscreen" and "dummy" draw into memory alone, which is fine
// when SDL_VIDEODRIVER (`requested`, or nullptr when unset) asked for them and a
// failure to report when SDL fell back on them for want of a display.
std::optional<std::string> invisible_video_driver(const char* driver, const char* requested);

// The whole start-up sequence, the run and the shutdown; returns the status the
// process ends with.
int run_engine();

}  // namespace tarnwick
