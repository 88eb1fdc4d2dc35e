/*
 * Shared helpers for the format decoders: size texts, huge-page pixel memory for new pictures,
 * opacity marking, turning a row decoder's outcome into a picture or an error, and the
 * whole-picture path through SDL_image. That path runs read_with_sdl_image, then finish_sdl_image,
 * which checks the size and converts to ARGB, then finish_whole_picture, which stretches when the
 * size differs and sets the blend mode. make_picture falls back to an ordinary ARGB surface when
 * huge-page memory cannot be had. Otherwise the surface only borrows the memory, so both must be
 * kept together.
 */
#include "picture/decoder.hpp"

#include <SDL_image.h>
#include <stdlib.h>  // posix_memalign
#include <sys/mman.h>

#include <array>

namespace tarnwick {

namespace {

// Reads the top byte, which is alpha in ARGB8888, of every pixel and stops at the first one below
// 0xFF, so an opaque picture costs a full pass.
bool fully_opaque(SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y) {
        const std::uint32_t* row = pixels_of(s) + static_cast<std::size_t>(y) * stride_of(s);
        for (int x = 0; x < s->w; ++x) {
            if ((row[x] >> 24) != 0xFFU) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::string size_text(Size s) {
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

std::string limits_text(Size s) {
    return "the picture is " + size_text(s) + " pixels, beyond the picture limits";
}

PixelMemory huge_page_memory(std::size_t size) {
    void* p = nullptr;
    // A block under one huge page gets nothing, so a 640x480 picture (1,228,800 bytes, below
    // 2,097,152) uses a plain surface.
    if (size < kHugePage || posix_memalign(&p, kHugePage, size) != 0) {
        return nullptr;
    }
    // Only advice: the whole 2 MB stretches of the block become huge pages, the
    // tail stays in small ones, and nothing changes where it is refused.
    madvise(p, size / kHugePage * kHugePage, MADV_HUGEPAGE);
    return PixelMemory(p);
}

NewPicture make_picture(int w, int h) {
    const std::size_t pitch = static_cast<std::size_t>(w) * 4;
    // Rows are packed with no padding: 1920x1080 asks for 8,294,400 bytes, of which madvise covers
    // 3 whole huge pages.
    PixelMemory memory = huge_page_memory(pitch * static_cast<std::size_t>(h));
    if (!memory) {
        return {make_argb_surface(w, h), nullptr};
    }
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(
        memory.get(), w, h, 32, static_cast<int>(pitch), SDL_PIXELFORMAT_ARGB8888));
    // An empty NewPicture is what RowTarget::prepare reports as a failed stretch.
    if (!surface) {
        return {nullptr, nullptr};
    }
    return {std::move(surface), std::move(memory)};
}

void set_blend(SDL_Surface* s, bool known_opaque) {
    SDL_SetSurfaceBlendMode(
        s, known_opaque || fully_opaque(s) ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
}

std::unique_ptr<Image> conclude(RunResult result, RowTarget& target, const RowSink& sink,
                                const char* decoder_message, std::string& error) {
    switch (result) {
        case RunResult::done:
            return target.finish(sink);
        case RunResult::failed:
            error = decoder_message;
            return nullptr;
        case RunResult::too_large:
            error = limits_text({sink.width, sink.height});
            return nullptr;
        case RunResult::cancelled:
            error = kDecodeCancelled;
            return nullptr;
        case RunResult::prepare_failed:
            // Keeps the reason RowTarget::prepare already wrote; the generic text only fills an
            // empty one.
            if (error.empty()) {
                error = "the decoder gave rows of an unexpected layout";
            }
            return nullptr;
    }
    return nullptr;
}

ImageDecode finish_whole_picture(SurfacePtr argb, std::optional<Size> scale, ImageDecode result) {
    // Without scale, or at the same size, the surface is kept as it is.
    if (scale && (scale->w != argb->w || scale->h != argb->h)) {
        argb = stretch_surface(argb.get(), *scale);
        if (!argb) {
            result.error = "cannot stretch to " + size_text(*scale) + ": " + SDL_GetError();
            return result;
        }
    }
    set_blend(argb.get(), false);
    result.image = std::make_unique<Image>(std::move(argb));
    return result;
}

bool read_rest_of_file(std::FILE* f, std::vector<unsigned char>& bytes, std::string& error) {
    bytes.clear();
    std::array<unsigned char, 65536> chunk{};
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), f);
        // Checked before appending, so the total never passes the limit; a file of exactly
        // kMaxImageFileBytes is accepted.
        if (bytes.size() + got > static_cast<std::size_t>(kMaxImageFileBytes)) {
            error = "the file is larger than the limit of " + std::to_string(kMaxImageFileBytes) +
                    " bytes";
            return false;
        }
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
        // A short chunk means end of file or a read error, told apart by ferror below.
        if (got < chunk.size()) {
            break;
        }
    }
    if (std::ferror(f) != 0) {
        error = "the file could not be read";
        return false;
    }
    return true;
}

SurfacePtr read_with_sdl_image(std::FILE* f, SdlImageLoader load, std::string& error) {
    // SDL_FALSE: closing the RWops below leaves f open for the caller.
    SDL_RWops* rw = SDL_RWFromFP(f, SDL_FALSE);
    if (rw == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    // Cleared so that an empty error after a failure means the loader gave no reason, which
    // decode_with_sdl_image then replaces.
    SDL_ClearError();
    SurfacePtr decoded(load(rw));
    SDL_RWclose(rw);
    if (!decoded) {
        error = SDL_GetError();
    }
    return decoded;
}

ImageDecode finish_sdl_image(SurfacePtr decoded, std::optional<Size> scale, ImageDecode result) {
    // Checked before conversion, so an oversized picture never gets an ARGB copy.
    if (!image_size_acceptable({decoded->w, decoded->h})) {
        result.error = limits_text({decoded->w, decoded->h});
        return result;
    }
    SurfacePtr argb(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) {
        result.error = SDL_GetError();
        return result;
    }
    // Frees the decoded pixels before a stretch allocates another surface.
    decoded.reset();
    return finish_whole_picture(std::move(argb), scale, std::move(result));
}

ImageDecode decode_with_sdl_image(std::FILE* f, SdlImageLoader load, PictureFormat format,
                                  std::optional<Size> scale) {
    ImageDecode result;
    SurfacePtr decoded = read_with_sdl_image(f, load, result.error);
    if (!decoded) {
        if (result.error.empty()) {
            result.error = std::string("not a readable ") + format_name(format) + " picture";
        }
        return result;
    }
    return finish_sdl_image(std::move(decoded), scale, std::move(result));
}

}  // namespace tarnwick
