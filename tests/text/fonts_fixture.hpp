#pragma once

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "text/textlayout.hpp"

// A test with the text box's fonts at 20 points: SDL_ttf only, no window.

namespace tarnwick::text {

class FontsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        std::string error;
        fonts_ = FontSet::open(20, error);
        ASSERT_NE(fonts_, nullptr) << error;
    }
    void TearDown() override {
        fonts_.reset();
        TTF_Quit();
    }
    std::unique_ptr<FontSet> fonts_;
};

}  // namespace tarnwick::text
