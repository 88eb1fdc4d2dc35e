#pragma once

// An App in a real (hidden) SDL window over a world the test writes: what
// the App's tests share. A test's SetUp writes its world and configuration
// between start_sdl() and open_window(); start_app() loads the world and
// makes the App.

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/app.hpp"
#include "engine/startup.hpp"
#include "engine_support.hpp"

namespace tarnwick::test {

class AppFixture : public ::testing::Test {
  protected:
    // The console captured, then SDL's video and events and SDL_ttf.
    void start_sdl() {
        console_ = std::make_unique<ConsoleCapture>();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        TTF_Init();
    }

    // The twelve indicators, each a flat 32x32 PNG of colour(i) for the
    // i-th, loaded at 64x64.
    void make_indicators(const std::function<std::uint32_t(std::size_t)>& colour) {
        std::size_t i = 0;
        for (const auto& [name, file] : indicator_files()) {
            const std::string path = dir_.file(file);
            write_png(path, 32, 32, colour(i++));
            images_[name] = rm_.load_image(path, Size{64, 64});
        }
    }

    // The 800x600 window, the UI layer over it and the world, not loaded yet.
    void open_window() {
        window_.reset(SDL_CreateWindow("t", 0, 0, 800, 600, 0));
        ASSERT_TRUE(window_) << SDL_GetError();
        gui_ = std::make_unique<ui::UiLayer>(Size{800, 600});
        world_ = std::make_unique<World>(*rm_.config, rm_);
    }

    // The world loaded, and the App over it with its frame limiter off.
    void start_app() {
        ASSERT_TRUE(world_->load());
        app_ = std::make_unique<App>(window_.get(), *rm_.config, images_, *world_, *gui_);
        app_->clock.enabled = false;
    }

    // Everything in the order each depends on the next.
    void TearDown() override {
        app_.reset();
        world_.reset();
        gui_.reset();
        window_.reset();
        rm_.resources.clear();
        TTF_Quit();
        SDL_Quit();
        reset_logging();
    }

    std::uint32_t pixel(int x, int y) const { return surface_pixel(app_->screen, x, y); }

    TempDir dir_;
    std::unique_ptr<ConsoleCapture> console_;
    ResourceManager rm_;
    ImageMap images_;
    WindowPtr window_;
    std::unique_ptr<ui::UiLayer> gui_;
    std::unique_ptr<World> world_;
    std::unique_ptr<App> app_;
};

}  // namespace tarnwick::test
