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

}  // namespace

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
