/*
 * Checks plan_redraw against a table of scene pairs, each with the scene last shown and the next
 * one. For each pair it expects either a full repaint or the list of window rectangles to repaint,
 * and an empty list when nothing visible changed. Every case starts from one base scene and edits
 * a copy, so a case differs from the base only where its lambda says. A full repaint, with no
 * rectangles, is expected when the picture, the surface or the window size changes, or when no
 * scene was shown before.
 */
#include "core/redraw.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

FrameScene scene() {
    FrameScene s;
    s.window = {800, 600};
    s.surface = &s;  // any stable address
    s.picture = 7;
    return s;
}

TEST(PlanRedraw, Table) {
    const FrameScene base = scene();
    const PlacedImage left{1, {10, 268, 64, 64}};
    const PlacedImage double_{2, {368, 268, 64, 64}};
    const BoxLook box{5, {10, 490, 780, 100}, 0};
    struct Case {
        const char* name;
        FrameScene shown;
        FrameScene next;
        bool full;
        std::vector<Rect> rects;
    };
    // Copies the base and applies one edit, so each scene differs from the base only in what the
    // lambda sets.
    auto with = [&](auto change) {
        FrameScene s = base;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"unchanged", base, base, false, {}},
        {"indicator unchanged",
         with([&](FrameScene& s) { s.indicator = left; }),
         with([&](FrameScene& s) { s.indicator = left; }),
         false,
         {}},
        {"indicator appears",
         base,
         with([&](FrameScene& s) { s.indicator = left; }),
         false,
         {left.rect}},
        {"indicator goes",
         with([&](FrameScene& s) { s.indicator = left; }),
         base,
         false,
         {left.rect}},
        {"indicator moves",
         with([&](FrameScene& s) { s.indicator = left; }),
         with([&](FrameScene& s) { s.indicator = double_; }),
         false,
         {left.rect, double_.rect}},
        {"another icon in the same place",
         with([&](FrameScene& s) { s.indicator = left; }),
         with([&](FrameScene& s) {
             // Only the image id changes, so there is one rectangle to repaint, listed once rather
             // than once per image.
             s.indicator = PlacedImage{3, left.rect};
         }),
         false,
         {left.rect}},
        {"overlapping rectangles merge",
         with([&](FrameScene& s) {
             // Rects read as x, y, width, height: this one covers 0..64 by 0..64 and the next
             // covers 32..96 by 40..104, so the two merge into {0, 0, 96, 104}.
             s.indicator = PlacedImage{1, {0, 0, 64, 64}};
         }),
         with([&](FrameScene& s) {
             s.indicator = PlacedImage{1, {32, 40, 64, 64}};
         }),
         false,
         {{0, 0, 96, 104}}},
        {"clipped to the window",
         base,
         with([&](FrameScene& s) {
             // Spans x -20..44 and y 580..644; clipped to the 800 by 600 window it keeps 0..44 by
             // 580..600, which gives {0, 580, 44, 20}.
             s.indicator = PlacedImage{1, {-20, 580, 64, 64}};
         }),
         false,
         {{0, 580, 44, 20}}},
        {"off the window entirely",
         base,
         with([&](FrameScene& s) {
             // Starts at x 900, past the 800-pixel width, so nothing is left after clipping and no
             // rect is planned.
             s.indicator = PlacedImage{1, {900, 0, 64, 64}};
         }),
         false,
         {}},
        {"box opens", base, with([&](FrameScene& s) { s.boxes = {box}; }), false, {box.rect}},
        {"box scrolls",
         with([&](FrameScene& s) { s.boxes = {box}; }),
         with([&](FrameScene& s) {
             // Same box and same rect with a new third value: the rect is still repainted though
             // nothing moved.
             s.boxes = {BoxLook{5, box.rect, 20}};
         }),
         false,
         {box.rect}},
        {"box's text laid out further",
         with([&](FrameScene& s) { s.boxes = {box}; }),
         with([&](FrameScene& s) {
             s.boxes = {BoxLook{5, box.rect, 0, 900}};
         }),
         false,
         {box.rect}},
        {"box replaced by another",
         with([&](FrameScene& s) { s.boxes = {box}; }),
         with([&](FrameScene& s) {
             s.boxes = {BoxLook{6, box.rect, 0}};
         }),
         false,
         {box.rect}},
        {"box closes under an indicator that stays",
         with([&](FrameScene& s) {
             // The indicator is the same in both scenes, so it adds no rect; only the closed box's
             // area is planned.
             s.boxes = {box};
             s.indicator = left;
         }),
         with([&](FrameScene& s) { s.indicator = left; }),
         false,
         {box.rect}},
        {"new room picture", base, with([&](FrameScene& s) { s.picture = 8; }), true, {}},
        {"new window surface", base, with([&](FrameScene& s) { s.surface = nullptr; }), true, {}},
        {"window resized",
         base,
         with([&](FrameScene& s) {
             // One pixel wider is enough for a full repaint.
             s.window = {801, 600};
         }),
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RedrawPlan plan = plan_redraw(c.shown, c.next);
        EXPECT_EQ(plan.full, c.full);
        EXPECT_EQ(plan.rects, c.rects);
    }
    // Nothing known about the window: everything.
    EXPECT_TRUE(plan_redraw(std::nullopt, base).full);
}

}  // namespace
}  // namespace tarnwick
