/*
 * Works out, for one room shown in a window of a given size, which of its action zones a click can
 * reach and which of its exits stay open. Both axes are cut at every navigation bound and every
 * zone edge, and one point per resulting cell is probed with scan_zones and locate_nav. A claimed
 * point marks its claimer reachable and blocks the exit region under it; an unclaimed point opens
 * that region's exits. Zones never claimed keep the state set from their rect and kinds.
 */
#include "authoring/reach.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/interaction.hpp"

namespace tarnwick::authoring {

namespace {

using json = nlohmann::json;

// Integer positions strictly between two edges: lo..hi inclusive (lo > hi when
// there is none). Edges far outside any window are clamped first, so huge
// numbers stay huge without overflowing.
struct Span {
    long long lo = 0;
    long long hi = -1;
};

// Edges 2.5 and 6 give 3..5; edges 2 and 3 give 3..2, which is empty. Clamping to 1e12 keeps floor
// and ceil within long long.
Span inside_span(double a, double b) {
    constexpr double kFar = 1e12;
    a = std::clamp(a, -kFar, kFar);
    b = std::clamp(b, -kFar, kFar);
    return Span{static_cast<long long>(std::floor(a)) + 1,
                static_cast<long long>(std::ceil(b)) - 1};
}

// The breakpoints of one axis, cut to [0, extent]: every cell between two
// consecutive ones answers every strict comparison the same way.
std::vector<int> cuts(std::vector<long long> values, int extent) {
    // 0 and extent are always added so the first cell starts at the window edge and the last ends
    // at it; values outside are dropped. Values {-5, 3, 3, 12} with extent 10 give {0, 3, 10}.
    values.push_back(0);
    values.push_back(extent);
    std::vector<int> out;
    for (const long long v : values) {
        if (v >= 0 && v <= extent) {
            out.push_back(static_cast<int>(v));
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// A room with both forward and backward exits has one double_ region that either key maps to.
Nav nav_of_exit(const std::string& key, const ExitSet& exits) {
    if (key == "left") return Nav::left;
    if (key == "right") return Nav::right;
    if (key == "up") return Nav::up;
    if (key == "down") return Nav::down;
    if (exits.forward && exits.backward) return Nav::double_;
    return key == "forward" ? Nav::forward : Nav::backward;
}

}  // namespace

// The empty string is reached only for a value outside the enum.
const char* zone_state_name(ZoneState s) {
    switch (s) {
        case ZoneState::reachable:
            return "reachable";
        case ZoneState::empty:
            return "empty";
        case ZoneState::outside:
            return "outside";
        case ZoneState::after_kindless:
            return "after_kindless";
        case ZoneState::covered:
            return "covered";
        case ZoneState::kindless:
            return "kindless";
    }
    return "";
}

RoomReach analyse_reach(const json& room, Size window, const NavigationSettings& nav) {
    RoomReach out;
    // Static, so the reference below has a lasting empty array to bind to when the room has no
    // actions.
    static const json kNoActions = json::array();
    const auto found = room.find("actions");
    const json& actions = found == room.end() ? kNoActions : *found;
    const std::size_t n = actions.size();
    const NavBounds b = nav_bounds(window, nav);
    const ExitSet exit_set = exits_of(room["exits"]);

    // Each zone's inside, unclipped and clipped to the window.
    std::vector<long long> xv{b.ss_min_x,        b.ss_max_x, b.ss_region_left,
                              b.ss_region_right, b.nf_min_x, b.nf_max_x};
    std::vector<long long> yv{b.ss_min_y,       b.ss_max_y, b.ss_region_up,
                              b.ss_region_down, b.nf_min_y, b.nf_max_y};
    // Each bound also gets bound+1, so a cut falls on both sides of it whether it is compared with
    // < or <=.
    for (std::size_t i = 0; i < 6; ++i) {
        xv.push_back(xv[i] + 1);
        yv.push_back(yv[i] + 1);
    }
    std::vector<Span> sx(n), sy(n);
    out.zones.resize(n);
    std::optional<std::size_t> first_kindless;
    for (std::size_t i = 0; i < n; ++i) {
        const json& record = actions[i];
        const json& rect = record["rect"];
        ZoneReach& z = out.zones[i];
        z.index = i;
        // The x edges are rect[0] and rect[2], the y edges rect[1] and rect[3].
        sx[i] = inside_span(rect[0].get<double>(), rect[2].get<double>());
        sy[i] = inside_span(rect[1].get<double>(), rect[3].get<double>());
        // lo and hi+1 are where the zone's inside starts and stops, so each cell lies wholly
        // inside or outside it.
        xv.push_back(sx[i].lo);
        xv.push_back(sx[i].hi + 1);
        yv.push_back(sy[i].lo);
        yv.push_back(sy[i].hi + 1);
        // Clipped to the window's pixels 0..w-1 and 0..h-1.
        const long long x0 = std::max(sx[i].lo, 0LL), x1 = std::min(sx[i].hi, window.w - 1LL);
        const long long y0 = std::max(sy[i].lo, 0LL), y1 = std::min(sy[i].hi, window.h - 1LL);
        // A zone with no kinds is kindless before its rect is looked at at all.
        if (!kinds_of(record).any()) {
            z.state = ZoneState::kindless;
        } else if (sx[i].lo > sx[i].hi || sy[i].lo > sy[i].hi) {
            z.state = ZoneState::empty;
        } else if (x0 > x1 || y0 > y1) {
            z.state = ZoneState::outside;
            z.partly_outside = true;
        } else {
            z.inside = Rect{static_cast<int>(x0), static_cast<int>(y0),
                            static_cast<int>(x1 - x0 + 1), static_cast<int>(y1 - y0 + 1)};
            // Compares the clipped span with the unclipped one, so a zone cut by a window edge is
            // flagged.
            z.partly_outside = x0 != sx[i].lo || x1 != sx[i].hi || y0 != sy[i].lo || y1 != sy[i].hi;
            // Decided below from the scan; covered until some position is claimed.
            z.state = first_kindless ? ZoneState::after_kindless : ZoneState::covered;
            z.stopped_by = first_kindless;
        }
        // Only the first kindless zone is kept, so stopped_by always names the earliest.
        if (z.state == ZoneState::kindless && !first_kindless) {
            first_kindless = i;
        }
    }

    std::map<Nav, std::string> exit_by_nav;
    for (const auto& [key, target] : room["exits"].items()) {
        static const std::set<std::string> kExitKeys{"left", "right",   "up",
                                                     "down", "forward", "backward"};
        // Keys other than the six directions are left out of the result.
        if (kExitKeys.count(key) == 0) {
            continue;
        }
        const Nav region = nav_of_exit(key, exit_set);
        out.exits[key] = ExitReach{region, false, {}};
        exit_by_nav.emplace(region, key);
    }

    const std::vector<int> xs = cuts(xv, window.w);
    const std::vector<int> ys = cuts(yv, window.h);
    std::vector<std::set<std::size_t>> covered_by(n);
    std::map<Nav, std::set<std::size_t>> blocked_by;
    const ZoneTable zones = zone_table(room);
    // Probes the lowest corner of each cell; by the cuts, every point of that cell gives the same
    // answer.
    for (std::size_t cy = 0; cy + 1 < ys.size(); ++cy) {
        for (std::size_t cx = 0; cx + 1 < xs.size(); ++cx) {
            const Point p{xs[cx], ys[cy]};
            const ZoneScan scan = scan_zones(zones, p);
            const auto region = locate_nav(b, p, exit_set);
            // An unclaimed point opens every exit whose region is under it, both forward and
            // backward for double_.
            if (scan.outcome != ScanOutcome::claimed) {
                if (region) {
                    for (auto& [key, reach] : out.exits) {
                        if (reach.nav == region->nav) {
                            reach.reachable = true;
                        }
                    }
                }
                continue;
            }
            // The claimed record's position in actions gives the zone's index.
            const auto claimer = static_cast<std::size_t>(scan.record - &actions[0]);
            out.zones[claimer].state = ZoneState::reachable;
            if (region) {
                blocked_by[region->nav].insert(claimer);
            }
            // Uses the unclipped spans, so every other zone whose inside holds p counts the
            // claimer as covering it.
            for (std::size_t i = 0; i < n; ++i) {
                if (i != claimer && sx[i].lo <= p.x && p.x <= sx[i].hi && sy[i].lo <= p.y &&
                    p.y <= sy[i].hi) {
                    covered_by[i].insert(claimer);
                }
            }
        }
    }
    // Coverers are listed only for zones no point ever claimed.
    for (std::size_t i = 0; i < n; ++i) {
        if (out.zones[i].state == ZoneState::covered) {
            out.zones[i].covered_by.assign(covered_by[i].begin(), covered_by[i].end());
        }
    }
    for (auto& [key, reach] : out.exits) {
        if (!reach.reachable) {
            // An exit no point opened lists the zones that claimed points in its region; the list
            // is empty when none did.
            const auto& blockers = blocked_by[reach.nav];
            reach.blocked_by.assign(blockers.begin(), blockers.end());
        }
    }
    return out;
}

}  // namespace tarnwick::authoring
