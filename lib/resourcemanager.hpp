#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "geometry.hpp"
#include "image.hpp"
#include "logger.hpp"

namespace tarnwick {

// A cached item: a parsed JSON document or a decoded image. Held by pointer so
// its address never changes while the map grows.
using Resource = std::variant<std::unique_ptr<nlohmann::json>, std::unique_ptr<Image>>;

// The one resource cache of the process. Every item loaded stays under the path
// text it was loaded from, exactly as passed, until the process ends; a failed
// load stores nothing, so asking again tries again.
class ResourceManager {
  public:
    std::map<std::string, Resource> resources;
    nlohmann::json* config = nullptr;
    std::optional<Logger> log;

    bool contains(const std::string& path) const { return resources.count(path) != 0; }
    const Resource* get(const std::string& path) const;

    // Takes the item held under path out of the cache and hands it to the
    // caller; nothing when none is held. The engine never calls this: it keeps
    // every file for the whole run. The authoring preview uses it to read a
    // file again after it changed on disk, keeping the old item alive for as
    // long as something may still point into it.
    std::optional<Resource> release(const std::string& path);

    // Reads, checks and holds config.json, and sets up logging from it. On
    // failure writes the reason on the console and returns nullptr: the caller
    // ends the process with status 2. A second call returns the held
    // configuration and does nothing else.
    nlohmann::json* load_initial_config(const std::string& filename);

    // The parsed document, or nullptr after logging why not.
    const nlohmann::json* load_json(const std::string& filename);

    // The image, stretched to scale when one is given, or nullptr after logging
    // why not. A cached path returns its image at the size of its first load.
    const Image* load_image(const std::string& filename, std::optional<Size> scale = std::nullopt);
};

}  // namespace tarnwick
