#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/geometry.hpp"
#include "core/logger.hpp"
#include "engine/readahead.hpp"
#include "picture/picture.hpp"

namespace tarnwick {

// A cached item: a parsed JSON document or a decoded image. Held by pointer so
// its address never changes while the map grows. An image is shared by every
// path text that names the same file at the same size.
using Resource = std::variant<std::unique_ptr<nlohmann::json>, std::shared_ptr<Image>>;

// What an image is loaded for. Room pictures may be released when they would
// take the cache past its memory budget; every other image is kept for the run.
enum class ImageUse { kept, room_picture };

// The memory budget for room pictures when nothing else is said: a quarter of
// the machine's physical memory, or TARNWICK_CACHE_MB megabytes when that
// variable holds a whole number. `problem` tells why a value that is set was
// not usable (empty otherwise).
struct PictureBudget {
    std::size_t bytes = 0;
    std::string problem;
};
PictureBudget picture_budget_from_environment();

// The one resource cache of the process. Every item loaded stays under the path
// text it was loaded from, exactly as passed; a failed load stores nothing, so
// asking again tries again. The one exception is memory: room pictures are
// held within `picture_budget`, and when a new one would take them past it the
// least recently shown are released (never the picture on screen), to be
// loaded again, with the usual lines, when their room is entered again.
class ResourceManager {
  public:
    ResourceManager();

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
    // A room picture (use) becomes the one on screen, which is never released;
    // loading it may release other room pictures to stay within the budget.
    // The returned image lives until the process ends, or for a room picture
    // until it is released (never while it is the one on screen).
    const Image* load_image(const std::string& filename, std::optional<Size> scale = std::nullopt,
                            ImageUse use = ImageUse::kept);

    // Bytes of decoded room pictures held now (each shared picture once).
    std::size_t picture_bytes() const;

    // From now on, room pictures of the world in world_dir can be decoded
    // ahead at `scale` (see read_ahead). What is logged, when, and what the
    // cache holds stay as without it; pictures read ahead take only the part
    // of the budget the cache leaves free.
    void enable_read_ahead(const std::string& world_dir, Size scale);
    // Starts decoding the pictures of these room descriptors (paths, nearest
    // first) on the read-ahead thread, dropping the work for any others.
    // Nothing when read-ahead is not enabled. `choose` picks a descriptor's
    // picture (by default its "image"); `pictures` are more to decode, after
    // the rooms' (the other pictures of the room shown, say).
    void read_ahead(const std::vector<std::string>& descriptors, const PictureChooser& choose = {},
                    std::vector<ReadAhead::Target> pictures = {});
    ReadAhead* read_ahead_worker() { return read_ahead_.get(); }

    // The most bytes of room pictures the cache holds before it releases some;
    // the picture on screen is kept even when it alone is larger.
    std::size_t picture_budget = 0;
    // Why the budget given in the environment was not used; written as a
    // warning once logging is set up.
    std::string budget_problem;

  private:
    struct PictureState {
        std::uint64_t shown = 0;  // when last shown (a load counter), 0: never
        bool kept = false;        // loaded as anything but a room picture
    };
    // What tells one file at one size from another, whatever path names it.
    struct FileKey {
        std::uint64_t dev = 0, ino = 0, size = 0;
        std::int64_t mtime_s = 0, mtime_ns = 0;
        int w = -1, h = -1;
        bool operator<(const FileKey& o) const;
    };
    void make_room_for(std::size_t bytes);
    void release(const Image* picture);

    std::map<const Image*, PictureState> pictures_;
    std::map<FileKey, std::weak_ptr<Image>> by_file_;
    std::uint64_t shows_ = 0;
    const Image* on_screen_ = nullptr;
    // Last: its thread ends before anything it could point into goes.
    std::unique_ptr<ReadAhead> read_ahead_;
};

}  // namespace tarnwick
