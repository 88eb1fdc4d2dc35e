#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>
#include <string>

#include "picture/surface.hpp"

// Owning handles for the SDL objects of the window and the fonts (surfaces:
// picture/surface.hpp): each releases its object with the right function when
// it goes out of scope, so no code path leaks a window or a font; and the
// session that starts SDL and stops it.

namespace tarnwick {

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct FontDeleter {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};

using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using FontPtr = std::unique_ptr<TTF_Font, FontDeleter>;

// Starts the SDL subsystems the engine uses (video, events, timer; no audio),
// SDL_image for PNG and JPEG, and SDL_ttf; shuts them down in reverse order.
class SdlSession {
  public:
    SdlSession();
    ~SdlSession();
    SdlSession(const SdlSession&) = delete;
    SdlSession& operator=(const SdlSession&) = delete;

    bool video_ok() const { return video_ok_; }
    bool ttf_ok() const { return ttf_ok_; }
    const std::string& error() const { return error_; }

  private:
    bool video_ok_ = false;
    bool image_ok_ = false;
    bool ttf_ok_ = false;
    std::string error_;
};

}  // namespace tarnwick
