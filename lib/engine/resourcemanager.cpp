/*
 * Caches parsed JSON documents and decoded images under the path text they were loaded from, and
 * keeps room pictures within a byte budget taken from the environment or from a quarter of
 * physical memory. load_image tries a cached path first, then a picture of the same file at the
 * same size through by_file_, then one from the read-ahead worker, and only then decodes. Each
 * load records in pictures_ whether the picture is kept or when it was last shown, and
 * make_room_for uses those records to release the least recently shown room pictures, sparing
 * on_screen_. load_initial_config must succeed before the other loaders run, since it creates the
 * logger they write to.
 */
#include "engine/resourcemanager.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <set>
#include <tuple>

#include "core/configcheck.hpp"
#include "core/jsonfile.hpp"

namespace tarnwick {

namespace {

// Writes straight to the log output stream because this runs before the logger exists, then adds
// the short report.
void config_failure(const std::string& line, const std::string& kind, const std::string& message) {
    std::FILE* out = log_streams().out;
    const std::string text = timestamp() + " [config#critical] " + line + "\n";
    std::fputs(text.c_str(), out);
    std::fflush(out);
    short_error_report(kind, message);
}

// For example, width 800 and height 600 give "[800, 600]".
std::string size_text(Size s) {
    return "[" + std::to_string(s.w) + ", " + std::to_string(s.h) + "]";
}

// Row pitch times rows, so padding at the row ends counts: a pitch of 3200 with 600 rows gives
// 1,920,000 bytes.
std::size_t bytes_of(const Image& image) {
    return static_cast<std::size_t>(image.surface->pitch) *
           static_cast<std::size_t>(image.surface->h);
}

}  // namespace

PictureBudget picture_budget_from_environment() {
    PictureBudget budget;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    // Divides the page count before multiplying, keeping the product small: 4,000,000 pages of
    // 4096 bytes give 1,000,000 × 4096 = 4,096,000,000 bytes. If sysconf fails, the budget is
    // unlimited.
    budget.bytes = pages > 0 && page > 0
                       ? static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(page)
                       : std::numeric_limits<std::size_t>::max();
    const char* text = std::getenv("TARNWICK_CACHE_MB");
    if (text == nullptr) {
        return budget;
    }
    // Cleared so that a range error reported by strtoull is not confused with an earlier one.
    errno = 0;
    char* end = nullptr;
    const unsigned long long mb = std::strtoull(text, &end, 10);
    // The largest megabyte count whose byte value, shifted left by 20, still fits in size_t.
    constexpr unsigned long long kMaxMb = std::numeric_limits<std::size_t>::max() >> 20;
    // Rejects a leading sign or space (which strtoull accepts), an empty value, trailing text and
    // overflow. "512" gives 512 << 20 = 536,870,912 bytes, while "512MB" keeps the memory-based
    // budget and sets problem.
    if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || mb > kMaxMb) {
        budget.problem = std::string("TARNWICK_CACHE_MB is \"") + text +
                         "\", not a whole number of megabytes: using a quarter of the memory";
        return budget;
    }
    budget.bytes = static_cast<std::size_t>(mb) << 20;
    return budget;
}

// Only stores the problem text, because log stays empty until load_initial_config.
ResourceManager::ResourceManager() {
    PictureBudget budget = picture_budget_from_environment();
    picture_budget = budget.bytes;
    budget_problem = std::move(budget.problem);
}

// Orders by every field so FileKey can key a std::map; two keys match only when device, inode,
// size, time and scale all agree.
bool ResourceManager::FileKey::operator<(const FileKey& o) const {
    return std::tie(dev, ino, size, mtime_s, mtime_ns, w, h) <
           std::tie(o.dev, o.ino, o.size, o.mtime_s, o.mtime_ns, o.w, o.h);
}

// pictures_ is keyed by image address, so a picture shared by several paths counts once. Kept
// images are not counted.
std::size_t ResourceManager::picture_bytes() const {
    std::size_t total = 0;
    for (const auto& [picture, state] : pictures_) {
        if (!state.kept) {
            total += bytes_of(*picture);
        }
    }
    return total;
}

void ResourceManager::make_room_for(std::size_t bytes) {
    std::size_t held = picture_bytes();
    // The first test keeps the subtraction from wrapping. With a 10 MB budget, 8 MB held and 4 MB
    // asked, 10 − 8 = 2 < 4, so pictures are released until at most 6 MB are held.
    while (held > picture_budget || picture_budget - held < bytes) {
        // The least recently shown room picture that is not on screen.
        const Image* oldest = nullptr;
        std::uint64_t oldest_shown = 0;
        for (const auto& [picture, state] : pictures_) {
            if (!state.kept && picture != on_screen_ &&
                (oldest == nullptr || state.shown < oldest_shown)) {
                oldest = picture;
                oldest_shown = state.shown;
            }
        }
        if (oldest == nullptr) {
            return;  // only the picture on screen is left: it stays
        }
        // Subtracts the same bytes_of that picture_bytes summed, rather than summing again.
        held -= bytes_of(*oldest);
        release(oldest);
    }
}

// Removes every path naming this picture, since paths can share one, and then forgets its state.
// by_file_ holds only weak pointers, so the cache keeps no owner afterwards.
void ResourceManager::release(const Image* picture) {
    for (auto it = resources.begin(); it != resources.end();) {
        const auto* image = std::get_if<std::shared_ptr<Image>>(&it->second);
        if (image != nullptr && image->get() == picture) {
            log->debug("Releasing image file to stay within the memory budget: " + it->first);
            it = resources.erase(it);
        } else {
            ++it;
        }
    }
    pictures_.erase(picture);
}

void ResourceManager::enable_read_ahead(const std::string& world_dir, Size scale) {
    read_ahead_ = std::make_unique<ReadAhead>(world_dir, scale);
}

void ResourceManager::read_ahead(const std::vector<std::string>& descriptors,
                                 const PictureChooser& choose,
                                 std::vector<ReadAhead::Target> pictures) {
    if (!read_ahead_) {
        return;
    }
    // Only image paths are collected; the worker skips pictures already held.
    std::set<std::string> held;
    for (const auto& [path, item] : resources) {
        if (std::holds_alternative<std::shared_ptr<Image>>(item)) {
            held.insert(path);
        }
    }
    const std::string& dir = read_ahead_->world_dir();
    std::vector<ReadAhead::Target> targets;
    for (const std::string& descriptor : descriptors) {
        ReadAhead::Target target{descriptor, ""};
        // A room entered before: its descriptor is held, and so perhaps is
        // its picture.
        if (const Resource* doc = get(descriptor)) {
            const auto* json = std::get_if<std::unique_ptr<nlohmann::json>>(doc);
            if (json == nullptr || !(*json)->is_object()) {
                continue;
            }
            std::string name;
            if (choose) {
                name = choose(**json);
            } else if (const auto image = (*json)->find("image");
                       image != (*json)->end() && image->is_string()) {
                name = image->get<std::string>();
            }
            if (name.empty()) {
                continue;
            }
            // Builds the path as world_dir, "/" and the name, the same form Room passes to
            // load_image, so that held and take match by text. "world" and "hall.png" give
            // "world/hall.png".
            target.picture = dir;
            target.picture.append("/").append(name);
            if (held.count(target.picture) != 0) {
                continue;
            }
        }
        targets.push_back(std::move(target));
    }
    // Extra pictures go after the rooms so they rank farther; any already held are dropped.
    for (ReadAhead::Target& picture : pictures) {
        if (held.count(picture.picture) == 0) {
            targets.push_back(std::move(picture));
        }
    }
    // The worker gets only what the cache leaves free, or zero when the cache is at or over the
    // budget.
    const std::size_t used = picture_bytes();
    read_ahead_->want(std::move(targets), std::move(held),
                      picture_budget > used ? picture_budget - used : 0, choose);
}

const Resource* ResourceManager::get(const std::string& path) const {
    const auto it = resources.find(path);
    return it == resources.end() ? nullptr : &it->second;
}

// extract detaches the node without destroying the item, which is moved out to the caller.
std::optional<Resource> ResourceManager::release(const std::string& path) {
    auto node = resources.extract(path);
    if (node.empty()) {
        return std::nullopt;
    }
    return std::move(node.mapped());
}

nlohmann::json* ResourceManager::load_initial_config(const std::string& filename) {
    if (config != nullptr) {
        return config;
    }
    JsonRead read = read_json_file(filename);
    // Each failure returns before anything is stored, so a later call reads the file again.
    if (read.failure == JsonFailure::open) {
        config_failure("Could not open tarnwick config file: " + filename, read.kind, read.message);
        return nullptr;
    }
    if (read.failure == JsonFailure::parse) {
        config_failure("JSON error from tarnwick config file: " + filename, read.kind,
                       read.message);
        return nullptr;
    }
    if (const auto fault = check_config(*read.doc)) {
        config_failure("Invalid tarnwick config file: " + filename + ": " + *fault, "ConfigError",
                       *fault);
        return nullptr;
    }
    // config points at the held document; its address stays fixed because the map holds it through
    // a unique_ptr.
    auto doc = std::make_unique<nlohmann::json>(std::move(*read.doc));
    nlohmann::json* held = doc.get();
    resources.emplace(filename, std::move(doc));
    config = held;
    init(*config);
    // Created only after init has set up logging from the config; the deferred budget warning is
    // written through it.
    log.emplace("Resource");
    if (!budget_problem.empty()) {
        log->warn(budget_problem);
    }
    return config;
}

const nlohmann::json* ResourceManager::load_json(const std::string& filename) {
    if (const Resource* cached = get(filename)) {
        const auto* doc = std::get_if<std::unique_ptr<nlohmann::json>>(cached);
        if (doc != nullptr) {
            return doc->get();
        }
        // A descriptor name that points at a picture the cache already holds.
        log->error("Could not open JSON file: " + filename);
        short_error_report("OSError", "the path is already held as an image: " + filename);
        return nullptr;
    }
    log->info("Loading JSON file: " + filename);
    JsonRead read = read_json_file(filename);
    // Nothing is stored on failure, so asking again retries the read.
    if (read.failure != JsonFailure::none) {
        log->error((read.failure == JsonFailure::open ? "Could not open JSON file: "
                                                      : "JSON error from tarnwick config file: ") +
                   filename);
        // The reason (the parser's position, say) as a logged line, so that it
        // reaches the log file too; the short report stays on the console.
        const bool names_file = read.message.size() >= filename.size() &&
                                read.message.compare(read.message.size() - filename.size(),
                                                     filename.size(), filename) == 0;
        // Appends the filename only when the message does not already end with it, so the name is
        // never written twice.
        log->error(read.kind + ": " + read.message + (names_file ? "" : ": " + filename));
        short_error_report(read.kind, read.message);
        return nullptr;
    }
    auto doc = std::make_unique<nlohmann::json>(std::move(*read.doc));
    const nlohmann::json* held = doc.get();
    resources.emplace(filename, std::move(doc));
    log->info("Finished loading JSON file: " + filename);
    return held;
}

const Image* ResourceManager::load_image(const std::string& filename, std::optional<Size> scale,
                                         ImageUse use) {
    // Marks a held picture as what it was loaded for this time.
    const auto note_use = [&](const Image* picture) {
        // kept is never cleared, so an image once loaded as kept is never counted or released,
        // even when it is later shown as a room picture.
        PictureState& state = pictures_[picture];
        if (use == ImageUse::kept) {
            state.kept = true;
        } else {
            state.shown = ++shows_;
            on_screen_ = picture;
        }
        return picture;
    };
    // A path held as a JSON document is refused rather than decoded again.
    if (const Resource* cached = get(filename)) {
        const auto* image = std::get_if<std::shared_ptr<Image>>(cached);
        if (image != nullptr) {
            return note_use(image->get());
        }
        log->error("Could not load image file: " + filename);
        log->error("ImageError: the path is already held as a JSON document: " + filename);
        return nullptr;
    }
    if (!scale) {
        log->info("Loading image file: " + filename);
    }
    // Another path text for a file already held at this size shares its
    // picture: same device and inode, and unchanged since (size, time).
    std::optional<FileKey> key;
    // When stat fails there is no key, so nothing is shared; the decode below reports the failure.
    struct stat st {};
    if (stat(filename.c_str(), &st) == 0) {
        // An unscaled load uses −1 for width and height, so it never matches a scaled key.
        key = FileKey{static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec),
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                      scale ? scale->w : -1,
                      scale ? scale->h : -1};
    }
    std::shared_ptr<Image> picture;
    if (key) {
        const auto it = by_file_.find(*key);
        if (it != by_file_.end()) {
            // The weak pointer expires once every path naming the picture has been released; the
            // stale entry is erased.
            picture = it->second.lock();
            if (!picture) {
                by_file_.erase(it);
            }
        }
    }
    if (!picture) {
        // Space is estimated at 4 bytes a pixel, so 800×600 gives 1,920,000 bytes. The new picture
        // is not yet in pictures_ and on_screen_ is still the previous one, which is spared.
        if (use == ImageUse::room_picture && scale) {
            const std::size_t bytes =
                static_cast<std::size_t>(scale->w) * static_cast<std::size_t>(scale->h) * 4;
            make_room_for(bytes);
            // Pictures read ahead give way to the one the player needs now;
            // the cache's own choices stay as without them.
            if (read_ahead_) {
                // Read-ahead keeps only what is left once the new picture is counted.
                const std::size_t used = picture_bytes() + bytes;
                read_ahead_->trim(picture_budget > used ? picture_budget - used : 0);
            }
        }
        ImageDecode decoded;
        // take returns an empty decode when the worker holds nothing current for this file and
        // scale; the decode below is the fallback.
        if (read_ahead_ && use == ImageUse::room_picture && scale) {
            decoded = read_ahead_->take(filename, *scale);
        }
        if (!decoded.image) {
            decoded = decode_image(filename, scale);
        }
        for (const std::string& warning : decoded.warnings) {
            std::string line = "Image warning: ";
            line += warning;
            line += ": ";
            line += filename;
            log->debug(line);
        }
        if (!decoded.image) {
            // The reason follows as a line of its own, so the error line itself
            // stays the same for every kind of failure, and the reason reaches the
            // log file where the world's author looks.
            log->error("Could not load image file: " + filename);
            log->error("ImageError: " + decoded.error + ": " + filename);
            return nullptr;
        }
        picture = std::move(decoded.image);
        // Only a successful decode is recorded for sharing.
        if (key) {
            by_file_[*key] = picture;
        }
    }
    // Logged only after success, so a failed scaled load writes only its error lines.
    if (scale) {
        log->info("Loading image file: " + filename + ", at scale: " + size_text(*scale));
    }
    const Image* held = picture.get();
    resources.emplace(filename, std::move(picture));
    // Called after storing, so a room picture becomes on_screen_ and the next make_room_for spares
    // it.
    note_use(held);
    log->info("Finished loading image file: " + filename);
    return held;
}

}  // namespace tarnwick
