#include "core/strip.hpp"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

GameState carrying(std::initializer_list<int> items) {
    GameState s;
    for (const int i : items) {
        s.items[static_cast<std::size_t>(i)] = true;
    }
    return s;
}

TEST(StripLayout, ButtonSlotsAndBand) {
    const Size icon{64, 64};
    // Closed: the button alone; the items carried are listed all the same.
    StripLayout l = strip_layout({800, 600}, icon, 10, carrying({0, 2, 5}), 4, false);
    EXPECT_EQ(l.button, (Rect{10, 10, 64, 64}));
    EXPECT_EQ(l.band, Rect{});
    EXPECT_TRUE(l.slots.empty());
    EXPECT_EQ(l.items, (std::vector<std::uint16_t>{0, 2}));  // 5 is not declared

    l = strip_layout({800, 600}, icon, 10, carrying({0, 2, 3}), 4, true);
    EXPECT_EQ(l.slots, (std::vector<Rect>{{84, 10, 64, 64}, {158, 10, 64, 64}, {232, 10, 64, 64}}));
    EXPECT_EQ(l.band, (Rect{0, 0, 800, 84}));

    // Too narrow for three: the third goes on a second row, under the first.
    l = strip_layout({300, 600}, icon, 10, carrying({0, 1, 2}), 3, true);
    EXPECT_EQ(l.slots, (std::vector<Rect>{{84, 10, 64, 64}, {158, 10, 64, 64}, {84, 84, 64, 64}}));
    EXPECT_EQ(l.band, (Rect{0, 0, 300, 158}));

    // Open with nothing carried: the band still shows, one row high.
    l = strip_layout({800, 600}, icon, 10, GameState{}, 4, true);
    EXPECT_TRUE(l.slots.empty());
    EXPECT_EQ(l.band, (Rect{0, 0, 800, 84}));
}

TEST(StripHit, PointsOnTheButtonSlotsAndBand) {
    const StripLayout open = strip_layout({800, 600}, {64, 64}, 10, carrying({1}), 2, true);
    const StripLayout closed = strip_layout({800, 600}, {64, 64}, 10, carrying({1}), 2, false);
    using On = StripHit::On;
    const struct {
        const StripLayout& layout;
        Point p;
        On on;
    } cases[] = {
        {open, {10, 10}, On::button},   {open, {73, 73}, On::button},
        {open, {74, 10}, On::band},     {open, {84, 10}, On::slot},
        {open, {147, 73}, On::slot},    {open, {148, 10}, On::band},
        {open, {799, 83}, On::band},    {open, {400, 84}, On::nothing},
        {closed, {10, 10}, On::button}, {closed, {84, 10}, On::nothing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip_hit(c.layout, c.p).on, c.on) << c.p.x << ", " << c.p.y;
    }
}

}  // namespace
}  // namespace tarnwick
