#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/gamedir.hpp"

// The search over a world's states: from the first room and the declared
// starting state, every move a player can make (an exit that is open, a kind
// of a zone that is there, an item used on a zone that answers it) with the
// engine's own rules (core/roomrules.hpp), breadth first, so that the first
// way found to any state is a shortest one. A state is the room and the
// flags and items. The search finds the rooms no play enters, the endings no
// play reaches, and softlocks: states a player can reach from which no ending
// can be reached, each with the moves that lead there.

namespace tarnwick::authoring {

struct StateSearchOptions {
    // The most states visited; past it the search stops and says so.
    std::size_t max_states = 500000;
};

struct StateSearchReport {
    bool ran = false;        // the world declares state and its first room loads
    bool bounded = false;    // stopped at max_states: what follows is partial
    std::size_t states = 0;  // states visited
    // Room keys (room_key) of rooms the room graph reaches but no play enters.
    std::vector<std::string> never_entered;
    // Room keys of rooms marked "ending": true that no play enters.
    std::vector<std::string> unreachable_endings;
    // The softlock nearest the start, if any: its room's key and the moves
    // that lead there ("room01.json: forward", "room02.json: use actions[1]").
    bool softlock = false;
    std::string softlock_room;
    std::vector<std::string> softlock_moves;
    std::size_t softlocked_states = 0;
    // Whether endings were marked; without, the first room stands for one.
    bool marked_endings = false;

    // Parts of entered rooms that no reached state ever uses: a zone, kind or
    // exit whose condition never holds there, a variant never chosen. Each is
    // the room's key, the key path and the sentence saying so.
    struct Unused {
        std::string room;
        std::string key_path;
        std::string check;
        std::string message;
    };
    std::vector<Unused> unused;
};

// Flags and items declared and never read (no condition, no "with" names
// them) or never changed (no effect sets or clears the flag, gives the item),
// over every room of the graph that loads: "flags.lamp_lit is declared but
// nothing ever sets or clears it".
struct DeclarationUse {
    std::string key_path;  // in world.json: "flags.lamp_lit", "items.key"
    std::string message;
};
std::vector<DeclarationUse> unused_declarations(const WorldGraph& graph);

class Progress;

StateSearchReport search_states(const WorldGraph& graph, const StateSearchOptions& options = {},
                                Progress* progress = nullptr);

}  // namespace tarnwick::authoring
