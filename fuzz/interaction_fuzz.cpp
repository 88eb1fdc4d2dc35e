// Drives the interaction core the way the run loop does, with no SDL: two
// fuzzed room descriptors (used only when the descriptor check accepts them),
// fuzzed settings, and a fuzzed sequence of pointer moves, frames, presses and
// releases. A frame runs the zone scan and, when no zone claims the pointer,
// the navigation regions; a release performs what decide_release says, reading
// the action record as the App does. Room changes swap between the two
// descriptors, so the cursor can keep a record of the room left behind.
//
// Input: room A's JSON, a NUL byte, room B's JSON (empty: the same as A), a NUL
// byte, then the bytes that settings and events are drawn from.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/descriptorcheck.hpp"
#include "core/interaction.hpp"
#include "core/jsonfile.hpp"
#include "fuzz_support.hpp"

using namespace tarnwick;
using fuzz::expect;
using json = nlohmann::json;

namespace {

// Drawing positions stay far from the int limits, so adding a window or image
// extent to them (as a blit does) cannot overflow.
constexpr long kSaneCoordinate = 1L << 28;

bool sane(Point p) {
    return std::labs(p.x) <= kSaneCoordinate && std::labs(p.y) <= kSaneCoordinate;
}

bool contains(const json& rect, Point p) {
    return rect[0].get<double>() < p.x && p.x < rect[2].get<double>() &&
           rect[1].get<double>() < p.y && p.y < rect[3].get<double>();
}

std::string take_until_nul(const std::uint8_t*& data, std::size_t& size) {
    std::string out;
    while (size > 0) {
        const char c = static_cast<char>(*data++);
        --size;
        if (c == '\0') {
            break;
        }
        out += c;
    }
    return out;
}

std::optional<json> accepted_room(const std::string& text) {
    JsonRead read = parse_json_text(text);
    if (!read.doc || check_room_descriptor(*read.doc)) {
        return std::nullopt;
    }
    return std::move(read.doc);
}

struct Session {
    const json* rooms[2] = {nullptr, nullptr};
    int current = 0;
    Size window;
    NavigationSettings nav;
    GuiSettings gui;
    Size icon;
    Cursor cursor;

    const json& room() const { return *rooms[current]; }
    void change_room() { current = 1 - current; }

    void frame() {
        const ZoneScan scan = scan_zones(room(), cursor.pos);
        if (scan.outcome == ScanOutcome::none) {
            cursor.action = nullptr;
        }
        if (scan.outcome == ScanOutcome::claimed) {
            expect(scan.record != nullptr && scan.icon != nullptr, "a claim names record and icon");
            expect(kinds_of(*scan.record).any(), "a claiming record offers a kind");
            expect(contains((*scan.record)["rect"], cursor.pos),
                   "the claiming zone holds the pointer");
            expect(sane(icon_position((*scan.record)["rect"], icon)), "icon position drawable");
            cursor.action = scan.record;
            return;
        }
        const auto region =
            locate_nav(nav_bounds(window, nav), cursor.pos, exits_of(room()["exits"]));
        if (region) {
            expect(room()["exits"].contains(
                       nav_name(region->nav == Nav::double_ ? Nav::forward : region->nav)),
                   "a region is offered only for an exit the room has");
            expect(sane(nav_indicator_position(region->nav, window, nav.indicator_padding, icon)),
                   "indicator position drawable");
            cursor.nav = region->nav;
        } else {
            cursor.nav.reset();
        }
    }

    void do_action(const std::string& kind) {
        expect(cursor.action != nullptr && cursor.action->contains(kind),
               "an action kind the record offers");
        const json& entry = (*cursor.action)[kind];
        const std::string& result = entry["result"].get_ref<const std::string&>();
        if (result == "text") {
            (void)entry["contents"].get_ref<const std::string&>();
            (void)textbox_rect(window, gui);
        } else if (result == "exit") {
            (void)entry["contents"].get<std::string>();
            change_room();
        }
    }

    void release(int button) {
        const ReleaseOutcome out = decide_release(button, cursor);
        expect(out.debug_line.empty() == (out.row == ReleaseOutcome::Row::none),
               "a debug line exactly for a full click");
        if (out.row == ReleaseOutcome::Row::action && button == 1) {
            expect(out.kind.has_value(), "a full left click always finds a kind");
        }
        if (out.row == ReleaseOutcome::Row::nav) {
            expect(out.direction.has_value() && out.close_box, "a navigation closes the box");
        }
        if (out.kind) {
            do_action(*out.kind);
        }
        if (out.direction) {
            const json& exits = room()["exits"];
            const auto exit = exits.find(nav_name(*out.direction));
            if (exit != exits.end()) {
                (void)exit->get<std::string>();
                change_room();
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text_a = take_until_nul(data, size);
    const std::string text_b = take_until_nul(data, size);
    const auto room_a = accepted_room(text_a);
    if (!room_a) {
        return 0;
    }
    const auto room_b = text_b.empty() ? std::nullopt : accepted_room(text_b);

    FuzzedDataProvider in(data, size);
    Session s;
    s.rooms[0] = &*room_a;
    s.rooms[1] = room_b ? &*room_b : &*room_a;
    s.window = {in.ConsumeIntegralInRange<int>(1, kMaxWindowDimension),
                in.ConsumeIntegralInRange<int>(1, kMaxWindowDimension)};
    s.nav.edge_margin_width = in.ConsumeProbability<double>();
    s.nav.edge_region_breadth = in.ConsumeProbability<double>();
    s.nav.forward_region_width = in.ConsumeProbability<double>();
    s.nav.indicator_padding = in.ConsumeIntegralInRange<int>(-kMaxPixelDistance, kMaxPixelDistance);
    s.gui = {in.ConsumeIntegralInRange<int>(-kMaxPixelDistance, kMaxPixelDistance),
             in.ConsumeIntegralInRange<int>(-kMaxPixelDistance, kMaxPixelDistance),
             in.ConsumeIntegralInRange<int>(-kMaxPixelDistance, kMaxPixelDistance)};
    s.icon = {in.ConsumeIntegralInRange<int>(1, kMaxIndicatorDimension),
              in.ConsumeIntegralInRange<int>(1, kMaxIndicatorDimension)};

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
            case 0:  // the pointer moves inside the window
                s.cursor.update({in.ConsumeIntegralInRange<int>(0, s.window.w - 1),
                                 in.ConsumeIntegralInRange<int>(0, s.window.h - 1)});
                break;
            case 1:  // anywhere at all
                s.cursor.update({in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()});
                break;
            case 2:
                s.frame();
                break;
            case 3:
                remember_press(s.cursor);
                break;
            case 4:
                s.release(in.ConsumeBool() ? 1 : 3);
                break;
        }
    }
    return 0;
}
