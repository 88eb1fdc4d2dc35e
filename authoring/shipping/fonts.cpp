/*
 * Works out which font files a game's texts need and how each is shipped. find_game_fonts fills
 * GameFonts from collect_font_usage. It lists the used files with used_font_files and maps each
 * fallback file to the Debian package that owns it. font_part then reads one face with HarfBuzz
 * and either keeps it whole or subsets it to the characters recorded for it.
 */
#include "shipping/fonts.hpp"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <memory>

#include "shipping/programs.hpp"
#include "shipping/webpackage.hpp"

namespace tarnwick::authoring {

// faces[0], the primary font, is always kept; a later face is kept only if it drew a character. A
// file is listed once however many of its faces were opened.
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
        // The loop starts at 1 to skip the primary font. A file no package owns goes to
        // unpackaged; package names are deduplicated here and sorted after the loop.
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

namespace {

struct BlobDeleter {
    void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceDeleter {
    void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
using BlobPtr = std::unique_ptr<hb_blob_t, BlobDeleter>;
using FacePtr = std::unique_ptr<hb_face_t, FaceDeleter>;

}  // namespace

std::optional<std::string> font_part(const text::FontSet::Usage::Face& face, FontPart& part) {
    part = FontPart{};
    // The _or_fail variant returns null for an unreadable file rather than an empty blob, which
    // the check below relies on.
    const BlobPtr blob(hb_blob_create_from_file_or_fail(face.file.c_str()));
    if (!blob) {
        return face.file + ": cannot read this font file";
    }
    const FacePtr hb(hb_face_create(blob.get(), static_cast<unsigned>(face.index)));
    char family[256] = "";
    unsigned family_size = sizeof family;
    hb_ot_name_get_utf8(hb.get(), HB_OT_NAME_ID_FONT_FAMILY, hb_language_from_string("en", -1),
                        &family_size, family);
    part.family = family;
    const BlobPtr glyf(hb_face_reference_table(hb.get(), HB_TAG('g', 'l', 'y', 'f')));
    // A non-empty glyf table means TrueType outlines, which ship whole. CFF and bitmap faces have
    // no such table and are subset.
    if (hb_blob_get_length(glyf.get()) > 0) {
        part.whole = true;
        return std::nullopt;
    }
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr) {
        return face.file + ": cannot take the glyphs the texts use out of this font";
    }
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    for (char32_t cp : face.chars) {
        hb_set_add(unicodes, cp);
    }
    const FacePtr subset(hb_subset_or_fail(hb.get(), input));
    hb_subset_input_destroy(input);
    if (!subset) {
        return face.file + ": cannot take the glyphs the texts use out of this font";
    }
    const BlobPtr data(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(data.get(), &length);
    // Copied out before the blob and subset face are released at return.
    part.data.assign(bytes, length);
    return std::nullopt;
}

std::string game_package_depends(const std::string& engine_version,
                                 const std::vector<std::string>& font_packages) {
    // E.g. engine version V with fonts-a and fonts-b gives "tarnwick (>= V), fonts-a, fonts-b".
    std::string depends = "tarnwick (>= " + engine_version + ")";
    for (const std::string& p : font_packages) {
        depends += ", " + p;
    }
    return depends;
}

}  // namespace tarnwick::authoring
