#include "resourcemanager.hpp"

#include "configcheck.hpp"
#include "imageprobe.hpp"
#include "jsonfile.hpp"

namespace tarnwick {

namespace {

void config_failure(const std::string& line, const std::string& kind, const std::string& message) {
    std::FILE* out = log_streams().out;
    const std::string text = timestamp() + " [config#critical] " + line + "\n";
    std::fputs(text.c_str(), out);
    std::fflush(out);
    short_error_report(kind, message);
}

std::string size_text(Size s) {
    return "[" + std::to_string(s.w) + ", " + std::to_string(s.h) + "]";
}

}  // namespace

const Resource* ResourceManager::get(const std::string& path) const {
    const auto it = resources.find(path);
    return it == resources.end() ? nullptr : &it->second;
}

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
    auto doc = std::make_unique<nlohmann::json>(std::move(*read.doc));
    nlohmann::json* held = doc.get();
    resources.emplace(filename, std::move(doc));
    config = held;
    init(*config);
    log.emplace("Resource");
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
    if (read.failure != JsonFailure::none) {
        log->error((read.failure == JsonFailure::open ? "Could not open JSON file: "
                                                      : "JSON error from tarnwick config file: ") +
                   filename);
        // The reason (the parser's position, say) as a logged line, so that it
        // reaches the log file too; the short report stays on the console.
        const bool names_file = read.message.size() >= filename.size() &&
                                read.message.compare(read.message.size() - filename.size(),
                                                     filename.size(), filename) == 0;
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

const Image* ResourceManager::load_image(const std::string& filename, std::optional<Size> scale) {
    if (const Resource* cached = get(filename)) {
        const auto* image = std::get_if<std::unique_ptr<Image>>(cached);
        if (image != nullptr) {
            return image->get();
        }
        log->error("Could not load image file: " + filename);
        log->error("ImageError: the path is already held as a JSON document: " + filename);
        return nullptr;
    }
    if (!scale) {
        log->info("Loading image file: " + filename);
    }
    // Only a regular PNG or JPEG file whose header declares a size within the
    // limits reaches the decoder: any other file could make it allocate
    // whatever its header claims, or block on a FIFO.
    if (const auto problem = picture_file_problem(filename)) {
        log->error("Could not load image file: " + filename);
        log->error("ImageError: " + *problem + ": " + filename);
        return nullptr;
    }
    ImageDecode decoded = decode_image(filename, scale);
    for (const std::string& warning : decoded.warnings) {
        log->debug("Image warning: " + warning + ": " + filename);
    }
    if (!decoded.image) {
        // The reason follows as a line of its own, so the error line itself
        // stays the same for every kind of failure, and the reason reaches the
        // log file where the world's author looks.
        log->error("Could not load image file: " + filename);
        log->error("ImageError: " + decoded.error + ": " + filename);
        return nullptr;
    }
    if (scale) {
        log->info("Loading image file: " + filename + ", at scale: " + size_text(*scale));
    }
    const Image* held = decoded.image.get();
    resources.emplace(filename, std::move(decoded.image));
    log->info("Finished loading image file: " + filename);
    return held;
}

}  // namespace tarnwick
