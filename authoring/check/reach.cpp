#include "check/reach.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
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

Nav nav_of_exit(const std::string& key, const ExitSet& exits) {
    if (key == "left") return Nav::left;
    if (key == "right") return Nav::right;
    if (key == "up") return Nav::up;
    if (key == "down") return Nav::down;
    if (exits.forward && exits.backward) return Nav::double_;
    return key == "forward" ? Nav::forward : Nav::backward;
}

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The claimer of every cell of one column: the smallest index among the
// zones covering it. Columns are taken left to right; a segment tree over
// the rows keeps, in each node, the zones that cover the node's whole span
// (a heap; zones that ended are dropped when they come to the top).
class ColumnSweep {
  public:
    ColumnSweep(std::size_t rows, std::size_t zones)
        : rows_(rows), heaps_(4 * rows), ended_(zones, false), claimer_(rows, kNone) {}
    void add(std::size_t zone, std::size_t y0, std::size_t y1) {
        insert(1, 0, rows_ - 1, y0, y1, zone);
    }
    void end(std::size_t zone) { ended_[zone] = true; }
    // The claimers of the current column, row by row (kNone: no zone).
    const std::vector<std::size_t>& claimers() {
        fill(1, 0, rows_ - 1, kNone);
        return claimer_;
    }

  private:
    using Heap = std::vector<std::size_t>;
    void insert(std::size_t node, std::size_t lo, std::size_t hi, std::size_t y0, std::size_t y1,
                std::size_t zone) {
        if (y1 < lo || hi < y0) {
            return;
        }
        if (y0 <= lo && hi <= y1) {
            Heap& h = heaps_[node];
            h.push_back(zone);
            std::push_heap(h.begin(), h.end(), std::greater<>());
            return;
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        insert(2 * node, lo, mid, y0, y1, zone);
        insert(2 * node + 1, mid + 1, hi, y0, y1, zone);
    }
    void fill(std::size_t node, std::size_t lo, std::size_t hi, std::size_t best) {
        Heap& h = heaps_[node];
        while (!h.empty() && ended_[h.front()]) {
            std::pop_heap(h.begin(), h.end(), std::greater<>());
            h.pop_back();
        }
        if (!h.empty()) {
            best = std::min(best, h.front());
        }
        if (lo == hi) {
            claimer_[lo] = best;
            return;
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        fill(2 * node, lo, mid, best);
        fill(2 * node + 1, mid + 1, hi, best);
    }
    std::size_t rows_;
    std::vector<Heap> heaps_;
    std::vector<bool> ended_;
    std::vector<std::size_t> claimer_;
};

// 1204 as "1,204".
std::string grouped(std::size_t v) {
    std::string digits = std::to_string(v);
    for (std::size_t i = digits.size(); i > 3; i -= 3) {
        digits.insert(i - 3, ",");
    }
    return digits;
}

}  // namespace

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
        sx[i] = inside_span(rect[0].get<double>(), rect[2].get<double>());
        sy[i] = inside_span(rect[1].get<double>(), rect[3].get<double>());
        xv.push_back(sx[i].lo);
        xv.push_back(sx[i].hi + 1);
        yv.push_back(sy[i].lo);
        yv.push_back(sy[i].hi + 1);
        const long long x0 = std::max(sx[i].lo, 0LL), x1 = std::min(sx[i].hi, window.w - 1LL);
        const long long y0 = std::max(sy[i].lo, 0LL), y1 = std::min(sy[i].hi, window.h - 1LL);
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
            z.partly_outside = x0 != sx[i].lo || x1 != sx[i].hi || y0 != sy[i].lo || y1 != sy[i].hi;
            // Decided below from the scan; covered until some position is claimed.
            z.state = first_kindless ? ZoneState::after_kindless : ZoneState::covered;
            z.stopped_by = first_kindless;
        }
        if (z.state == ZoneState::kindless && !first_kindless) {
            first_kindless = i;
        }
    }

    std::map<Nav, std::string> exit_by_nav;
    for (const auto& [key, target] : room["exits"].items()) {
        static const std::set<std::string> kExitKeys{"left", "right",   "up",
                                                     "down", "forward", "backward"};
        if (kExitKeys.count(key) == 0) {
            continue;
        }
        const Nav region = nav_of_exit(key, exit_set);
        out.exits[key] = ExitReach{region, false, {}};
        exit_by_nav.emplace(region, key);
    }

    const std::vector<int> xs = cuts(xv, window.w);
    const std::vector<int> ys = cuts(yv, window.h);
    const std::size_t columns = xs.size() - 1;
    const std::size_t rows = ys.size() - 1;

    // The zones the scan can stop at: those before the first record with no
    // kind whose inside holds some position of the window. Each covers a
    // block of whole cells, since its edges are among the cuts.
    struct Block {
        std::size_t zone;
        std::size_t x0, x1, y0, y1;  // cells, inclusive
    };
    std::vector<Block> blocks;
    auto cell_of = [](const std::vector<int>& c, long long v) {
        return static_cast<std::size_t>(std::lower_bound(c.begin(), c.end(), v) - c.begin());
    };
    const std::size_t scanned = first_kindless.value_or(n);
    for (std::size_t i = 0; i < scanned; ++i) {
        if (const auto& in = out.zones[i].inside) {
            blocks.push_back(Block{i, cell_of(xs, in->x), cell_of(xs, in->x + in->w) - 1,
                                   cell_of(ys, in->y), cell_of(ys, in->y + in->h) - 1});
        }
    }
    // Blocks by the column they start at and by the column after their last.
    std::vector<std::size_t> by_start(blocks.size()), by_end(blocks.size());
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        by_start[k] = by_end[k] = k;
    }
    std::sort(by_start.begin(), by_start.end(),
              [&](std::size_t a, std::size_t b) { return blocks[a].x0 < blocks[b].x0; });
    std::sort(by_end.begin(), by_end.end(),
              [&](std::size_t a, std::size_t b) { return blocks[a].x1 < blocks[b].x1; });

    // Runs the sweep, calling visit(column, claimers, changed) for every
    // column; changed lists the row spans where zones started or ended at
    // this column (only there can a claimer differ from the column before).
    using Span2 = std::pair<std::size_t, std::size_t>;
    auto sweep = [&](const auto& visit) {
        ColumnSweep s(rows, n);
        std::size_t next_start = 0;
        std::size_t next_end = 0;
        std::vector<Span2> changed;
        for (std::size_t cx = 0; cx < columns; ++cx) {
            changed.clear();
            while (next_end < by_end.size() && blocks[by_end[next_end]].x1 < cx) {
                const Block& bl = blocks[by_end[next_end++]];
                s.end(bl.zone);
                changed.emplace_back(bl.y0, bl.y1);
            }
            while (next_start < by_start.size() && blocks[by_start[next_start]].x0 == cx) {
                const Block& bl = blocks[by_start[next_start++]];
                s.add(bl.zone, bl.y0, bl.y1);
                changed.emplace_back(bl.y0, bl.y1);
            }
            visit(cx, s.claimers(), changed);
        }
    };

    // Which zones claim some cell, and which regions show somewhere.
    std::map<Nav, std::vector<bool>> blocked;
    for (const auto& [key, reach] : out.exits) {
        blocked.emplace(reach.nav, std::vector<bool>(n, false));
    }
    std::vector<bool> claims(n, false);
    sweep([&](std::size_t cx, const std::vector<std::size_t>& claimer, const std::vector<Span2>&) {
        for (std::size_t cy = 0; cy < rows; ++cy) {
            const auto region = locate_nav(b, Point{xs[cx], ys[cy]}, exit_set);
            const std::size_t c = claimer[cy];
            if (c == kNone) {
                if (region) {
                    for (auto& [key, reach] : out.exits) {
                        reach.reachable = reach.reachable || reach.nav == region->nav;
                    }
                }
                continue;
            }
            claims[c] = true;
            if (region) {
                blocked[region->nav][c] = true;
            }
        }
    });
    std::vector<std::size_t> covered;  // blocks of zones that claim nothing
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        ZoneReach& z = out.zones[blocks[k].zone];
        if (claims[z.index]) {
            z.state = ZoneState::reachable;
        } else {
            covered.push_back(k);
        }
    }
    for (auto& [key, reach] : out.exits) {
        if (!reach.reachable) {
            const std::vector<bool>& by = blocked[reach.nav];
            for (std::size_t i = 0; i < n; ++i) {
                if (by[i]) {
                    reach.blocked_by.push_back(i);
                }
            }
        }
    }
    if (covered.empty()) {
        return out;
    }

    // Who claims the cells of each covered zone. Its first column is read
    // whole; after that, only the cells whose claimer differs from the column
    // before can add a claimer, and those lie where some zone started or
    // ended: they are found once per column, as runs of one new claimer.
    std::vector<std::vector<std::size_t>> claimed_in(blocks.size());
    std::vector<std::size_t> settled(blocks.size(), 0);  // claimed_in[k] sorted, unique so far
    auto note = [&](std::size_t k, std::size_t claimer) {
        std::vector<std::size_t>& f = claimed_in[k];
        if (!f.empty() && f.back() == claimer) {
            return;
        }
        f.push_back(claimer);
        if (f.size() > 2 * settled[k] + 64) {
            std::sort(f.begin(), f.end());
            f.erase(std::unique(f.begin(), f.end()), f.end());
            settled[k] = f.size();
        }
    };
    struct Run {
        std::size_t y0, y1, claimer;
    };
    std::vector<Run> runs;
    std::vector<Span2> spans;
    std::vector<std::size_t> previous(rows, kNone);
    std::sort(covered.begin(), covered.end(),
              [&](std::size_t a, std::size_t c) { return blocks[a].x0 < blocks[c].x0; });
    std::size_t next_covered = 0;
    std::vector<std::size_t> active;
    sweep([&](std::size_t cx, const std::vector<std::size_t>& claimer,
              const std::vector<Span2>& changed) {
        // The changed spans, merged, then the runs of cells whose claimer
        // changed.
        spans = changed;
        std::sort(spans.begin(), spans.end());
        runs.clear();
        std::size_t done = 0;  // rows below this are compared already
        for (const Span2& span : spans) {
            for (std::size_t cy = std::max(span.first, done); cy <= span.second; ++cy) {
                if (claimer[cy] == previous[cy]) {
                    continue;
                }
                previous[cy] = claimer[cy];
                if (!runs.empty() && runs.back().y1 + 1 == cy &&
                    runs.back().claimer == claimer[cy]) {
                    runs.back().y1 = cy;
                } else {
                    runs.push_back(Run{cy, cy, claimer[cy]});
                }
            }
            done = std::max(done, span.second + 1);
        }
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](std::size_t k) { return blocks[k].x1 < cx; }),
                     active.end());
        for (const std::size_t k : active) {
            auto run = std::lower_bound(runs.begin(), runs.end(), blocks[k].y0,
                                        [](const Run& r, std::size_t y) { return r.y1 < y; });
            for (; run != runs.end() && run->y0 <= blocks[k].y1; ++run) {
                if (run->claimer != kNone) {
                    note(k, run->claimer);
                }
            }
        }
        while (next_covered < covered.size() && blocks[covered[next_covered]].x0 == cx) {
            const std::size_t k = covered[next_covered++];
            for (std::size_t cy = blocks[k].y0; cy <= blocks[k].y1; ++cy) {
                note(k, claimer[cy]);
            }
            active.push_back(k);
        }
    });
    for (const std::size_t k : covered) {
        std::vector<std::size_t>& f = claimed_in[k];
        std::sort(f.begin(), f.end());
        f.erase(std::unique(f.begin(), f.end()), f.end());
        ZoneReach& z = out.zones[blocks[k].zone];
        z.covered_count = f.size();
        z.covered_by.assign(f.begin(), f.begin() + std::min(f.size(), kListedCovering));
        std::vector<std::size_t>().swap(f);
    }
    return out;
}

std::string capped_list(const std::vector<std::string>& names, std::size_t total,
                        std::size_t shown) {
    total = std::max(total, names.size());
    shown = std::max<std::size_t>(1, std::min(shown, names.size()));
    std::string out;
    if (total == names.size() && total <= shown) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) {
                out += i + 1 == names.size() ? " and " : ", ";
            }
            out += names[i];
        }
        return out;
    }
    for (std::size_t i = 0; i < shown && i < names.size(); ++i) {
        out += (i == 0 ? "" : ", ") + names[i];
    }
    const std::size_t rest = total - std::min(shown, names.size());
    return out + " and " + grouped(rest) + (rest == 1 ? " other" : " others");
}

}  // namespace tarnwick::authoring
