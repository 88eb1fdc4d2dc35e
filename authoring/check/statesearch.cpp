/*
 * Explores, breadth first, every pair of room and game state a player can reach from the first
 * room in the start state: open exits, each kind acting on each action record, and each "with" use
 * of a held item. Each state is stored once in a vector, deduplicated through StateIds, with its
 * parent and move kept to print a path, and every move is kept as an edge. After an unbounded
 * search, find_unused reports parts that no reached state uses, rooms never entered are listed,
 * and a backward pass from ending states counts the states that can never finish.
 * unused_declarations separately scans the room rules for flags and items that are never read,
 * changed or given.
 */
#include "check/statesearch.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "common/progress.hpp"
#include "core/cursor.hpp"
#include "core/roomrules.hpp"
#include "core/state.hpp"

namespace tarnwick::authoring {

namespace {

// A state of the search: an index into the search's room list, plus the full game state. Two nodes
// are equal only when both parts match.
struct Node {
    std::size_t room = 0;
    GameState state;
    bool operator==(const Node& o) const { return room == o.room && state == o.state; }
};

// Mixes the state's hash with the room index. hash_of spreads the result further before it picks a
// slot.
struct NodeHash {
    std::size_t operator()(const Node& n) const noexcept {
        return GameStateHash{}(n.state) * 31 + n.room;
    }
};

// The ids of the states found, by state: an open-addressing table of ids
// into the search's own list of states, which holds each state once. A node
// allocated per state, as a node-based map keeps them, made finding a state
// a walk through scattered memory, and freeing them cost a twentieth of the
// search.
class StateIds {
  public:
    // Marks an empty slot and means "not found". Ids must therefore stay below it, which is why
    // the search caps max_states at kNone - 1.
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    // nodes_ refers to the search's own list of states, which ids index into, so that list must
    // outlive the table. The slot count starts at 4096 and only ever doubles, so it stays a power
    // of two and size - 1 works as a mask.
    explicit StateIds(const std::vector<Node>& nodes) : nodes_(nodes), slots_(4096) {}

    static std::uint64_t hash_of(const Node& n) {
        // Spread over every bit, as the table takes the low ones.
        const std::uint64_t h = static_cast<std::uint64_t>(NodeHash{}(n)) * 0x9E3779B97F4A7C15ULL;
        return h ^ (h >> 32);
    }

    // The id of state n, whose hash_of is `hash`, or kNone; `slot` is then
    // where insert() puts it.
    std::uint32_t find(const Node& n, std::uint64_t hash, std::size_t& slot) const {
        // Linear probing. The loop always ends because insert keeps at least half the slots empty.
        const std::size_t mask = slots_.size() - 1;
        for (slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
            const Slot& s = slots_[slot];
            // The stored hash is compared first, so most slots that do not match are passed
            // without comparing whole game states.
            if (s.id == kNone || (s.hash == hash && nodes_[s.id] == n)) {
                return s.id;
            }
        }
    }

    // Records the state just added to the list as `id`, at the slot find() gave.
    void insert(std::uint32_t id, std::uint64_t hash, std::size_t slot) {
        // The slot is valid only when it comes from a find() for this same state with no insert in
        // between.
        slots_[slot] = Slot{hash, id};
        // Keeps the table at most half full: with 4096 slots, the 2049th insert doubles it to
        // 8192.
        if (++count_ * 2 > slots_.size()) {
            grow();
        }
    }

  private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t id = kNone;
    };

    void grow() {
        // After the swap, slots_ is the new empty table and old holds the entries. They are
        // re-placed by their stored hashes, so no state is hashed again.
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.id == kNone) {
                continue;
            }
            std::size_t at = static_cast<std::size_t>(s.hash) & mask;
            while (slots_[at].id != kNone) {
                at = (at + 1) & mask;
            }
            slots_[at] = s;
        }
    }

    const std::vector<Node>& nodes_;
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// What the search knows of one room: its rules, and the rooms its exits lead
// to, resolved once.
struct RoomInfo {
    std::string key;
    std::string file;
    RoomRules rules;
    // True only when the room's "ending" is exactly the JSON value true.
    bool ending = false;
    // An exit's target room, or nullopt when the exit has no target or its file is not among the
    // loaded rooms.
    std::array<std::optional<std::size_t>, 6> exit_to;  // by Nav, as rules.exits
};

// This order indexes exit_to, rules.exits and Move::way alike. For example, way 4 is forward.
constexpr Nav kExits[] = {Nav::left, Nav::right, Nav::up, Nav::down, Nav::forward, Nav::backward};

// How the search came to a state: the move made in the room of the state it
// came from. Only the moves a report shows are written out as text; the
// others, most of them, never are.
struct Move {
    // Kept small because one Move is stored per state. start is used only for the first state.
    enum class Is : std::uint8_t { start, exit, kind, with };
    Is is = Is::start;
    std::uint8_t way = 0;      // exit: index into kExits; kind: into kKindNames
    std::uint16_t item = 0;    // with: the item used
    std::uint32_t record = 0;  // kind, with: the index of the action record
};

// "room01.json: forward", "room02.json: use actions[1]",
// "room02.json: use key on actions[0]".
std::string move_text(const Move& move, const RoomInfo& room, const StateDeclarations& names) {
    // The start move gives an empty string.
    const std::string where = room.file + ": ";
    const std::string zone = "actions[" + std::to_string(move.record) + "]";
    switch (move.is) {
        case Move::Is::start:
            break;
        case Move::Is::exit:
            return where + nav_name(kExits[move.way]);
        case Move::Is::kind:
            return where + kKindNames[move.way] + " " + zone;
        case Move::Is::with:
            return where + "use " + names.items[move.item] + " on " + zone;
    }
    return "";
}

// What reached states use of one room. kinds and texts are flat arrays indexed by record *
// kKindNames.size() + kind.
struct Seen {
    std::vector<bool> records, kinds, images, exits;
    std::vector<std::vector<bool>> texts;  // by kind: variants chosen (and the last: none)
};

// A condition that is "always" is no condition: only written ones are judged.
bool written(const Condition& c) {
    return c.op != Condition::Op::always;
}

// First marks, for every reached state, what it shows or enables, then reports what stayed
// unmarked in rooms that were entered. For images and text variants, only the first one whose
// condition holds counts, as the break statements show. Exits count only when they have a target.
template <class Nodes>
void find_unused(const std::vector<RoomInfo>& rooms, const Nodes& nodes,
                 std::vector<StateSearchReport::Unused>& out) {
    std::vector<Seen> seen(rooms.size());
    std::vector<bool> entered(rooms.size(), false);
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        const RoomRules& rules = rooms[r].rules;
        seen[r].records.assign(rules.records.size(), false);
        seen[r].kinds.assign(rules.records.size() * kKindNames.size(), false);
        seen[r].texts.assign(rules.records.size() * kKindNames.size(), {});
        seen[r].images.assign(rules.images.size(), false);
        seen[r].exits.assign(rules.exits.size(), false);
    }
    for (const auto& n : nodes) {
        const RoomRules& rules = rooms[n.room].rules;
        Seen& s = seen[n.room];
        entered[n.room] = true;
        for (std::size_t i = 0; i < rules.images.size(); ++i) {
            if (holds(rules.images[i].when, n.state)) {
                s.images[i] = true;
                break;
            }
        }
        for (std::size_t e = 0; e < rules.exits.size(); ++e) {
            if (rules.exits[e].to != nullptr && holds(rules.exits[e].when, n.state)) {
                s.exits[e] = true;
            }
        }
        for (std::size_t i = 0; i < rules.records.size(); ++i) {
            const RecordRule& record = rules.records[i];
            if (!holds(record.when, n.state)) {
                continue;
            }
            s.records[i] = true;
            for (std::size_t k = 0; k < kKindNames.size(); ++k) {
                const KindRule* kind = kind_in(record, k, n.state);
                if (kind == nullptr) {
                    continue;
                }
                s.kinds[i * kKindNames.size() + k] = true;
                std::vector<bool>& texts = s.texts[i * kKindNames.size() + k];
                // A text list is sized when its kind first acts. A kind that never acts keeps an
                // empty list, which the v >= texts.size() test below covers.
                texts.resize(kind->variants.size(), false);
                for (std::size_t v = 0; v < kind->variants.size(); ++v) {
                    if (holds(kind->variants[v].when, n.state)) {
                        texts[v] = true;
                        break;
                    }
                }
            }
        }
    }
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        if (!entered[r]) {
            continue;  // the room itself is reported
        }
        const RoomRules& rules = rooms[r].rules;
        const Seen& s = seen[r];
        const std::string& key = rooms[r].key;
        for (std::size_t i = 0; i < rules.images.size(); ++i) {
            if (!s.images[i]) {
                out.push_back({key, "variants[" + std::to_string(i) + "]", "variant-unused",
                               "variants[" + std::to_string(i) +
                                   "] is never the picture shown: in no state a player reaches "
                                   "is it the first whose condition holds"});
            }
        }
        for (std::size_t e = 0; e < rules.exits.size(); ++e) {
            const ExitRule& exit = rules.exits[e];
            // Only exits with a target and a written condition are judged.
            if (exit.to != nullptr && written(exit.when) && !s.exits[e]) {
                const std::string path = std::string("exits.") + nav_name(kExits[e]) + ".when";
                out.push_back({key, path, "condition-never-holds",
                               path + " never holds in a state a player reaches, so the exit "
                                      "never leads on"});
            }
        }
        for (std::size_t i = 0; i < rules.records.size(); ++i) {
            const RecordRule& record = rules.records[i];
            const std::string at = "actions[" + std::to_string(i) + "]";
            if (written(record.when) && !s.records[i]) {
                out.push_back({key, at + ".when", "condition-never-holds",
                               at + ".when never holds in a state a player reaches, so the zone "
                                    "is never there"});
                // A record that is never there is reported once, not again for each of its kinds.
                continue;
            }
            for (std::size_t k = 0; k < kKindNames.size(); ++k) {
                const std::optional<KindRule>& kind = record.kinds[k];
                if (!kind) {
                    continue;
                }
                const std::string path = at + "." + kKindNames[k];
                if (written(kind->when) && !s.kinds[i * kKindNames.size() + k]) {
                    out.push_back(
                        {key, path + ".when", "condition-never-holds",
                         path + ".when never holds in a state a player reaches, so " + path +
                             " never acts" +
                             (kind->effects.empty() ? "" : " and its effects never run")});
                    continue;
                }
                const std::vector<bool>& texts = s.texts[i * kKindNames.size() + k];
                for (std::size_t v = 0; v < kind->variants.size(); ++v) {
                    if (v >= texts.size() || !texts[v]) {
                        const std::string vpath = path + ".variants[" + std::to_string(v) + "]";
                        out.push_back({key, vpath, "variant-unused",
                                       vpath + " is never the text shown: in no state a player "
                                               "reaches is it the first whose condition holds"});
                    }
                }
            }
        }
    }
}

// Marks every flag and item that the condition or any of its nested terms reads. Indexes outside
// the declared lists are ignored.
void names_in(const Condition& c, std::vector<bool>& flags, std::vector<bool>& items) {
    if (c.op == Condition::Op::flag && c.index < flags.size()) {
        flags[c.index] = true;
    } else if (c.op == Condition::Op::item && c.index < items.size()) {
        items[c.index] = true;
    }
    for (const Condition& t : c.terms) {
        names_in(t, flags, items);
    }
}

}  // namespace

// A flag is reported as unread first, and only if it is read, as never set or cleared. An item is
// reported as never given first, and only if it is given, as never used. Rooms whose rules cannot
// be read are skipped.
std::vector<DeclarationUse> unused_declarations(const WorldGraph& graph) {
    std::vector<DeclarationUse> out;
    if (!graph.world_doc || !graph.state.declared) {
        return out;
    }
    const StateDeclarations& names = graph.state;
    std::vector<bool> flag_read(names.flags.size(), false), flag_changed(names.flags.size(), false);
    std::vector<bool> item_read(names.items.size(), false), item_given(names.items.size(), false);
    const auto effects = [&](const Effects& e) {
        for (const auto i : e.set) {
            flag_changed[i] = true;
        }
        for (const auto i : e.clear) {
            flag_changed[i] = true;
        }
        for (const auto i : e.give) {
            item_given[i] = true;
        }
    };
    const auto kind = [&](const KindRule& k) {
        names_in(k.when, flag_read, item_read);
        effects(k.effects);
        for (const auto& v : k.variants) {
            names_in(v.when, flag_read, item_read);
        }
    };
    for (const auto& [key, node] : graph.rooms) {
        (void)key;
        RoomRules rules;
        if (!node.doc || read_room_rules(*node.doc, names, rules)) {
            continue;
        }
        for (const auto& v : rules.images) {
            names_in(v.when, flag_read, item_read);
        }
        for (const ExitRule& e : rules.exits) {
            names_in(e.when, flag_read, item_read);
        }
        for (const RecordRule& r : rules.records) {
            names_in(r.when, flag_read, item_read);
            for (const auto& k : r.kinds) {
                if (k) {
                    kind(*k);
                }
            }
            // A "with" entry counts as a use of its item, as well as its kind's conditions and
            // effects.
            for (const auto& [item, k] : r.with) {
                item_read[item] = true;
                kind(k);
            }
        }
    }
    for (std::size_t i = 0; i < names.flags.size(); ++i) {
        const std::string path = "flags." + names.flags[i];
        if (!flag_read[i]) {
            out.push_back({path, path + " is declared but no condition reads it"});
        } else if (!flag_changed[i]) {
            out.push_back({path, path + " is declared but nothing ever sets or clears it, so it "
                                        "keeps its starting value"});
        }
    }
    for (std::size_t i = 0; i < names.items.size(); ++i) {
        const std::string path = "items." + names.items[i];
        if (!item_given[i]) {
            out.push_back({path, path + " is declared but nothing ever gives it"});
        } else if (!item_read[i]) {
            out.push_back({path, path + " is declared but no condition or \"with\" uses it"});
        }
    }
    return out;
}

// Returns an empty report, with ran false, when there is no world document, no declared state, or
// the first room is not loaded.
StateSearchReport search_states(const WorldGraph& graph, const StateSearchOptions& options,
                                Progress* progress) {
    StateSearchReport report;
    if (!graph.world_doc || !graph.state.declared) {
        return report;
    }
    std::vector<RoomInfo> rooms;
    std::map<std::string, std::size_t> index_of;
    for (const auto& [key, node] : graph.rooms) {
        if (!node.doc) {
            continue;
        }
        RoomInfo info;
        info.key = key;
        info.file = node.file;
        if (read_room_rules(*node.doc, graph.state, info.rules)) {
            // A nonzero result from read_room_rules means the room was refused.
            continue;  // refused rooms are the checker's to report
        }
        info.ending = node.doc->value("ending", nlohmann::json()) == nlohmann::json(true);
        report.marked_endings = report.marked_endings || info.ending;
        index_of.emplace(key, rooms.size());
        rooms.push_back(std::move(info));
    }
    // Maps an exit or contents file to a loaded room's index. A null pointer or a room that is not
    // loaded gives nullopt.
    const auto room_index = [&](const std::string* file) -> std::optional<std::size_t> {
        if (file == nullptr) {
            return std::nullopt;
        }
        const auto it = index_of.find(room_key(*file));
        return it == index_of.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    };
    const auto first = index_of.find(room_key(graph.first_room));
    if (first == index_of.end()) {
        return report;
    }
    report.ran = true;
    for (RoomInfo& info : rooms) {
        for (std::size_t w = 0; w < info.exit_to.size(); ++w) {
            // Resolved once per room, so the search loop never looks up strings.
            info.exit_to[w] = room_index(info.rules.exits[w].to);
        }
    }
    // The rooms "exit" results lead to, by the contents text (which lives in
    // its descriptor for the whole search), resolved when first met.
    std::unordered_map<const std::string*, std::optional<std::size_t>> result_to;
    // Keyed by the text's address, so each distinct contents string is resolved only once.
    const auto result_index = [&](const std::string* file) {
        const auto [at, fresh] = result_to.try_emplace(file);
        if (fresh) {
            at->second = room_index(file);
        }
        return at->second;
    };

    // Breadth first; a state's id is its place in the order found. Ids fit
    // in 32 bits, which halves the memory of the moves between states.
    const std::size_t max_states = std::min<std::size_t>(options.max_states, StateIds::kNone - 1);
    std::vector<Node> nodes;
    std::vector<std::pair<std::size_t, Move>> came_from;  // parent id, move
    // Every move between two states, as (to, from), read backwards below.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    StateIds ids(nodes);
    // Adds a state that has not been seen before, unless the cap is reached; then the state is
    // dropped and the report marks the search as bounded. A move is recorded as an edge whether
    // its target is new or already known, except a move back to the same state, which adds nothing
    // to the backward pass.
    const auto reach = [&](const Node& n, std::size_t from, const Move& move) {
        const std::uint64_t hash = StateIds::hash_of(n);
        std::size_t slot = 0;
        std::uint32_t id = ids.find(n, hash, slot);
        if (id == StateIds::kNone) {
            if (nodes.size() >= max_states) {
                report.bounded = true;
                return;
            }
            id = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back(n);
            came_from.emplace_back(from, move);
            ids.insert(id, hash, slot);
        }
        if (id != from) {
            edges.emplace_back(id, static_cast<std::uint32_t>(from));
        }
    };
    // The start state gets id 0 and names itself as its parent. The path walk below stops at 0.
    reach(Node{first->second, graph.state.start}, 0, Move{});
    if (progress != nullptr) {
        progress->restart("states searched", 0);
    }
    // nodes grows while this loop runs, so walking it by index serves as the breadth-first queue.
    // here is a copy because reach() may reallocate nodes.
    for (std::size_t id = 0; id < nodes.size(); ++id) {
        const Node here = nodes[id];
        const RoomInfo& room = rooms[here.room];
        for (std::size_t w = 0; w < std::size(kExits); ++w) {
            const ExitIn exit = exit_in(room.rules, kExits[w], here.state);
            // A move happens only when the exit is open in this state and its target room is
            // loaded.
            if (exit.is == ExitIn::Is::open && room.exit_to[w]) {
                Move move;
                move.is = Move::Is::exit;
                move.way = static_cast<std::uint8_t>(w);
                reach(Node{*room.exit_to[w], here.state}, id, move);
            }
        }
        // A kind acting: its effects, then its result.
        const auto act = [&](const KindRule& kind, const Move& move) {
            Node next = here;
            apply(kind.effects, next.state);
            const nlohmann::json& entry = *kind.entry;
            const auto result = entry.find("result");
            if (result != entry.end() && *result == "exit") {
                // When an exit result names no loaded room, the whole move is dropped, including
                // its effects.
                if (const auto to = result_index(contents_in(kind, here.state))) {
                    next.room = *to;
                } else {
                    return;  // the room change fails: the player stays as before
                }
            }
            reach(next, id, move);
        };
        for (std::size_t r = 0; r < room.rules.records.size(); ++r) {
            const RecordRule& record = room.rules.records[r];
            // One Move is reused for every kind of this record. Its record stays fixed, and is,
            // way and item are overwritten before each act.
            Move move;
            move.record = static_cast<std::uint32_t>(r);
            for (std::size_t k = 0; k < kKindNames.size(); ++k) {
                if (const KindRule* kind = kind_in(record, k, here.state)) {
                    move.is = Move::Is::kind;
                    move.way = static_cast<std::uint8_t>(k);
                    act(*kind, move);
                }
            }
            for (const auto& [item, rule] : record.with) {
                (void)rule;
                // A "with" can only be tried with an item the state holds.
                if (!here.state.items.test(item)) {
                    continue;
                }
                if (const KindRule* kind = with_in(record, item, here.state)) {
                    move.is = Move::Is::with;
                    move.item = item;
                    act(*kind, move);
                }
            }
        }
        // Progress is reported once every 4096 states.
        if (progress != nullptr && id % 4096 == 0) {
            progress->advance(4096);
        }
    }
    report.states = nodes.size();

    // What the reached states use of each entered room. A part unused while
    // the search was cut short may still be used past the bound: say nothing.
    if (!report.bounded) {
        find_unused(rooms, nodes, report.unused);
    }

    std::vector<bool> entered(rooms.size(), false);
    for (const Node& n : nodes) {
        entered[n.room] = true;
    }
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        if (entered[r]) {
            continue;
        }
        // Rooms that were never entered: ending rooms go to unreachable_endings, and other rooms
        // to never_entered only when the graph marks them reachable.
        const RoomNode* node = graph.room(rooms[r].file);
        if (rooms[r].ending) {
            report.unreachable_endings.push_back(rooms[r].key);
        } else if (node != nullptr && node->reachable) {
            report.never_entered.push_back(rooms[r].key);
        }
    }

    // Backwards from every ending state: what cannot get there is stuck. A
    // search cut short cannot tell, so it says nothing of softlocks.
    if (report.bounded) {
        return report;
    }
    // The moves into each state, from the list of all moves (counted, then
    // placed), so that each state's list is one slice of one array.
    std::vector<std::size_t> first_in(nodes.size() + 1, 0);
    for (const auto& [to, from] : edges) {
        (void)from;
        ++first_in[to + 1];
    }
    for (std::size_t id = 0; id < nodes.size(); ++id) {
        first_in[id + 1] += first_in[id];
    }
    std::vector<std::uint32_t> back(edges.size());
    {
        std::vector<std::size_t> next(first_in.begin(), first_in.end() - 1);
        for (const auto& [to, from] : edges) {
            back[next[to]++] = from;
        }
    }
    // The forward edge list is not needed any more, and its memory is released.
    edges = {};
    std::vector<bool> can_end(nodes.size(), false);
    std::deque<std::size_t> queue;
    for (std::size_t id = 0; id < nodes.size(); ++id) {
        // When no room is marked as an ending, every state in the first room counts as an ending
        // instead.
        const bool ending =
            report.marked_endings ? rooms[nodes[id].room].ending : nodes[id].room == first->second;
        if (ending) {
            can_end[id] = true;
            queue.push_back(id);
        }
    }
    // Breadth first along the reversed moves: every state that can reach an ending state is
    // marked.
    while (!queue.empty()) {
        const std::size_t id = queue.front();
        queue.pop_front();
        for (std::size_t e = first_in[id]; e < first_in[id + 1]; ++e) {
            const std::size_t from = back[e];
            if (!can_end[from]) {
                can_end[from] = true;
                queue.push_back(from);
            }
        }
    }
    for (std::size_t id = 0; id < nodes.size(); ++id) {
        if (can_end[id]) {
            continue;
        }
        ++report.softlocked_states;
        // Ids follow breadth-first order, so the lowest unmarked id is one of the states with the
        // fewest moves from the start.
        if (!report.softlock) {
            // The first found is the nearest to the start.
            report.softlock = true;
            report.softlock_room = rooms[nodes[id].room].key;
            // Walks the parents back to the start, putting each move at the front. Each move is
            // named in the room of the state it was made from.
            for (std::size_t at = id; at != 0; at = came_from[at].first) {
                const RoomInfo& in = rooms[nodes[came_from[at].first].room];
                report.softlock_moves.insert(report.softlock_moves.begin(),
                                             move_text(came_from[at].second, in, graph.state));
            }
        }
    }
    return report;
}

}  // namespace tarnwick::authoring
