#include "shipping/fonts.hpp"

#include <algorithm>

#include "shipping/programs.hpp"
#include "shipping/webpackage.hpp"

namespace tarnwick::authoring {

std::vector<std::string> used_font_files(const text::FontSet::Usage& usage) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < usage.faces.size(); ++i) {
        const auto& face = usage.faces[i];
        // A collection (Noto Sans CJK) may have several of its faces opened.
        if ((i == 0 || !face.chars.empty()) &&
            std::find(files.begin(), files.end(), face.file) == files.end()) {
            files.push_back(face.file);
        }
    }
    return files;
}

std::optional<std::string> find_game_fonts(const GameDir& game, const WorldGraph& graph,
                                           GameFonts& fonts) {
    if (auto problem = collect_font_usage(game, graph, fonts.usage)) {
        return problem;
    }
    const std::vector<std::string> files = used_font_files(fonts.usage);
    // The primary font is the engine's own (its package depends on it), or
    // one TARNWICK_FONT names, which a package cannot bring.
    for (std::size_t i = 1; i < files.size(); ++i) {
        const std::string package = debian_package_of(files[i]);
        if (package.empty()) {
            fonts.unpackaged.push_back(files[i]);
        } else if (std::find(fonts.packages.begin(), fonts.packages.end(), package) ==
                   fonts.packages.end()) {
            fonts.packages.push_back(package);
        }
    }
    std::sort(fonts.packages.begin(), fonts.packages.end());
    return std::nullopt;
}

std::string game_package_depends(const std::string& engine_version,
                                 const std::vector<std::string>& font_packages) {
    std::string depends = "tarnwick (>= " + engine_version + ")";
    for (const std::string& p : font_packages) {
        depends += ", " + p;
    }
    return depends;
}

}  // namespace tarnwick::authoring
