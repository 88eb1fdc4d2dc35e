// Feeds arbitrary bytes to the configuration path: the JSON reader, the
// configuration check and, for a configuration it accepts, every typed reader
// and the geometry computed from their values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/configcheck.hpp"
#include "core/interaction.hpp"
#include "core/jsonfile.hpp"
#include "fuzz_support.hpp"

using namespace tarnwick;
using fuzz::expect;

// libFuzzer calls this once per input; it returns 0 every time, so a fault shows only as an
// aborted expectation or a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const JsonRead read = parse_json_text(text);
    // A text that does not parse must fail as a parse failure that names its kind and gives a
    // one-line message, and nothing below runs on it.
    if (!read.doc) {
        expect(read.failure == JsonFailure::parse, "a refused text is a parse failure");
        expect(!read.kind.empty(), "a parse failure names its kind");
        fuzz::expect_one_line(read.message, "a parse failure says what is wrong");
        return 0;
    }
    // A refused configuration must give a one-line reason and stops here, so the typed readers
    // below only ever see configurations the check accepted.
    if (const auto fault = check_config(*read.doc)) {
        fuzz::expect_one_line(*fault, "a refused configuration says what is wrong");
        return 0;
    }

    // Accepted: the readers must neither throw nor return values outside the
    // ranges the check promised.
    const Size win = window_size(*read.doc);
    expect(win.w >= 1 && win.w <= kMaxWindowDimension && win.h >= 1 && win.h <= kMaxWindowDimension,
           "window size within limits");
    const Size icon = indicator_size(*read.doc);
    expect(icon.w >= 1 && icon.w <= kMaxIndicatorDimension && icon.h >= 1 &&
               icon.h <= kMaxIndicatorDimension,
           "indicator size within limits");
    // The three shares are fractions of the window, so each must lie between 0 and 1.
    const NavigationSettings nav = navigation_settings(*read.doc);
    for (const double share :
         {nav.edge_margin_width, nav.edge_region_breadth, nav.forward_region_width}) {
        expect(share >= 0.0 && share <= 1.0, "shares between 0 and 1");
    }
    const GuiSettings gui = gui_settings(*read.doc);

    // The bounds come only from checked values, so the edge bounds must fall inside the window and
    // the centre box's minimum must not pass its maximum.
    const NavBounds b = nav_bounds(win, nav);
    expect(b.ss_min_x >= 0 && b.ss_min_x <= win.w && b.ss_region_left >= 0 &&
               b.ss_region_left <= win.w,
           "edge bounds inside the window width");
    expect(b.ss_min_y >= 0 && b.ss_min_y <= win.h && b.ss_region_up >= 0 && b.ss_region_up <= win.h,
           "edge bounds inside the window height");
    expect(b.nf_min_x <= b.nf_max_x && b.nf_min_y <= b.nf_max_y, "centre box not inverted");
    // These results are discarded: the calls for all seven navigation kinds and the text box are
    // only required not to throw.
    static constexpr std::array<Nav, 7> kNavs = {
        Nav::left, Nav::right, Nav::up, Nav::down, Nav::forward, Nav::backward, Nav::double_};
    for (const Nav n : kNavs) {
        (void)nav_indicator_position(n, win, nav.indicator_padding, icon);
    }
    (void)textbox_rect(win, gui);
    return 0;
}
