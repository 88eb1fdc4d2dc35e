/*
 * Starts SDL, SDL_image and SDL_ttf, records which started, and shuts them down in reverse order.
 */
#include "engine/sdlsupport.hpp"

#include <SDL_image.h>

namespace tarnwick {

SdlSession::SdlSession() {
    video_ok_ = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) == 0;
    if (!video_ok_) {
        error_ = SDL_GetError();
    }
    const int wanted = IMG_INIT_PNG | IMG_INIT_JPG;
    // Image support counts as started only if both the PNG and the JPEG flags come back set.
    image_ok_ = (IMG_Init(wanted) & wanted) == wanted;
    ttf_ok_ = TTF_Init() == 0;
}

SdlSession::~SdlSession() {
    if (ttf_ok_) {
        TTF_Quit();
    }
    IMG_Quit();
    SDL_Quit();
}

}  // namespace tarnwick
