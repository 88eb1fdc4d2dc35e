#include "views/preview.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarnwick::authoring {
namespace {

// The names in the preview's order: flags (door, lit), then items (coin, key).
StateDeclarations declared() {
    StateDeclarations names;
    EXPECT_FALSE(read_state_declarations(nlohmann::json::parse(R"({
        "flags": {"lit": true, "door": false},
        "items": {"key": {"name": "Key", "icon": "k.png"}, "coin": {"name": "Coin", "icon": "c.png"}}
    })"),
                                         names));
    return names;
}

TEST(PreviewState, EachKeyPressChangesTheChosenName) {
    const StateDeclarations names = declared();
    GameState state = names.start;
    state.items.set(1);  // the key is carried
    const struct {
        std::size_t index;
        Effects effect;
    } cases[] = {
        {0, Effects{{0}, {}, {}, {}}},  // door is clear: set it
        {1, Effects{{}, {1}, {}, {}}},  // lit is set: clear it
        {2, Effects{{}, {}, {0}, {}}},  // the coin is not carried: give it
        {3, Effects{{}, {}, {}, {1}}},  // the key is: take it
        {4, Effects{}},                 // past the names
    };
    for (const auto& c : cases) {
        const Effects got = flip_effect(names, state, c.index);
        EXPECT_EQ(got.set, c.effect.set) << c.index;
        EXPECT_EQ(got.clear, c.effect.clear) << c.index;
        EXPECT_EQ(got.give, c.effect.give) << c.index;
        EXPECT_EQ(got.take, c.effect.take) << c.index;
    }
    EXPECT_EQ(state_lines(names, state, 3),
              (std::vector<std::string>{"flags: door off, lit on",
                                        "items: coin not carried, > key carried"}));
    EXPECT_EQ(state_lines(StateDeclarations{}, GameState{}, 0),
              (std::vector<std::string>{"flags: none", "items: none"}));
}

}  // namespace
}  // namespace tarnwick::authoring
