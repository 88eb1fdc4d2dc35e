#include "check/statesearch.hpp"

#include <deque>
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

struct Node {
    std::size_t room = 0;
    GameState state;
    bool operator==(const Node& o) const { return room == o.room && state == o.state; }
};

struct NodeHash {
    std::size_t operator()(const Node& n) const noexcept {
        return GameStateHash{}(n.state) * 31 + n.room;
    }
};

// What the search knows of one room: its rules, and the rooms its names lead
// to, resolved once.
struct RoomInfo {
    std::string key;
    std::string file;
    RoomRules rules;
    bool ending = false;
};

constexpr Nav kExits[] = {Nav::left, Nav::right, Nav::up, Nav::down, Nav::forward, Nav::backward};

struct Seen {
    std::vector<bool> records, kinds, images, exits;
    std::vector<std::vector<bool>> texts;  // by kind: variants chosen (and the last: none)
};

// A condition that is "always" is no condition: only written ones are judged.
bool written(const Condition& c) {
    return c.op != Condition::Op::always;
}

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
            continue;  // refused rooms are the checker's to report
        }
        info.ending = node.doc->value("ending", nlohmann::json()) == nlohmann::json(true);
        report.marked_endings = report.marked_endings || info.ending;
        index_of.emplace(key, rooms.size());
        rooms.push_back(std::move(info));
    }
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

    // Breadth first; a state's id is its place in the order found.
    std::vector<Node> nodes;
    std::vector<std::pair<std::size_t, std::string>> came_from;  // parent id, move
    std::vector<std::vector<std::size_t>> back;                  // ids that lead to each id
    std::unordered_map<Node, std::size_t, NodeHash> ids;
    const auto reach = [&](const Node& n, std::size_t from, std::string move) {
        const auto [it, fresh] = ids.try_emplace(n, nodes.size());
        if (fresh) {
            if (nodes.size() >= options.max_states) {
                ids.erase(it);
                report.bounded = true;
                return;
            }
            nodes.push_back(n);
            came_from.emplace_back(from, std::move(move));
            back.emplace_back();
        }
        if (it->second != from) {
            back[it->second].push_back(from);
        }
    };
    reach(Node{first->second, graph.state.start}, 0, "");
    if (progress != nullptr) {
        progress->restart("states searched", 0);
    }
    for (std::size_t id = 0; id < nodes.size(); ++id) {
        const Node here = nodes[id];
        const RoomInfo& room = rooms[here.room];
        const std::string where = room.file + ": ";
        for (const Nav way : kExits) {
            const ExitIn exit = exit_in(room.rules, way, here.state);
            if (exit.is == ExitIn::Is::open) {
                if (const auto to = room_index(exit.to)) {
                    reach(Node{*to, here.state}, id, where + nav_name(way));
                }
            }
        }
        // A kind acting: its effects, then its result.
        const auto act = [&](const KindRule& kind, const std::string& move) {
            Node next = here;
            apply(kind.effects, next.state);
            const nlohmann::json& entry = *kind.entry;
            if (entry.value("result", "") == "exit") {
                if (const auto to = room_index(contents_in(kind, here.state))) {
                    next.room = *to;
                } else {
                    return;  // the room change fails: the player stays as before
                }
            }
            reach(next, id, move);
        };
        for (std::size_t r = 0; r < room.rules.records.size(); ++r) {
            const RecordRule& record = room.rules.records[r];
            const std::string zone = "actions[" + std::to_string(r) + "]";
            for (std::size_t k = 0; k < kKindNames.size(); ++k) {
                if (const KindRule* kind = kind_in(record, k, here.state)) {
                    act(*kind, where + kKindNames[k] + " " + zone);
                }
            }
            for (const auto& [item, rule] : record.with) {
                (void)rule;
                if (!here.state.items.test(item)) {
                    continue;
                }
                if (const KindRule* kind = with_in(record, item, here.state)) {
                    act(*kind, where + "use " + graph.state.items[item] + " on " + zone);
                }
            }
        }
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
    std::vector<bool> can_end(nodes.size(), false);
    std::deque<std::size_t> queue;
    for (std::size_t id = 0; id < nodes.size(); ++id) {
        const bool ending =
            report.marked_endings ? rooms[nodes[id].room].ending : nodes[id].room == first->second;
        if (ending) {
            can_end[id] = true;
            queue.push_back(id);
        }
    }
    while (!queue.empty()) {
        const std::size_t id = queue.front();
        queue.pop_front();
        for (const std::size_t from : back[id]) {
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
        if (!report.softlock) {
            // The first found is the nearest to the start.
            report.softlock = true;
            report.softlock_room = rooms[nodes[id].room].key;
            for (std::size_t at = id; at != 0; at = came_from[at].first) {
                report.softlock_moves.insert(report.softlock_moves.begin(), came_from[at].second);
            }
        }
    }
    return report;
}

}  // namespace tarnwick::authoring
