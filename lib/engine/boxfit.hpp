#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/geometry.hpp"
#include "text/textlayout.hpp"

// The text box's geometry, shared by the box and by tools that predict what
// it will show.

namespace tarnwick::text {

// Lengths of the box in pixels for a window of this size; all designed for a
// 768-pixel-high window and scaled with the font's point size.
struct BoxMetrics {
    double scale = 1.0;
    int pad = 0;      // panel edge to text
    int border = 0;   // width of the panel's border
    int radius = 0;   // of the panel's corners
    int shadow = 0;   // offset of the text's shadow
    int cue_w = 0;    // width of the scroll cue
    int cue_gap = 0;  // between the text and the scroll cue
};
BoxMetrics box_metrics(Size window);

// What a text box of `rect` in a window of `window` will show of `text`.
struct BoxFit {
    // Lines of the whole text in the box's column (narrower when it scrolls,
    // leaving room for the scroll cue).
    std::size_t lines_needed = 0;
    // Whole lines the box shows at once.
    std::size_t lines_shown = 0;
    bool scrolls = false;
    // False when the layout stopped at the line limit given: lines_needed is
    // then the lines laid out so far, and the text scrolls.
    bool complete = true;
    int column_width = 0;
    int line_height = 0;
    std::vector<char32_t> undrawable;
};
// `fonts` must be opened at point_size_for(window). When `layout` is given,
// it receives the layout of the text in the box's column. At most `max_lines`
// lines are laid out (at least those the box shows at once); the rest can
// follow with continue_layout in the column's width less the shadow.
BoxFit fit_text_box(const std::string& text, Rect rect, Size window, FontSet& fonts,
                    TextLayout* layout = nullptr, std::size_t max_lines = kMaxLines);

}  // namespace tarnwick::text
