#include "engine/boxfit.hpp"

#include <algorithm>
#include <cmath>

namespace tarnwick::text {

namespace {

// A length designed for the reference window, scaled to this one; never below
// `minimum`.
int scaled(int px, double scale, int minimum = 1) {
    return std::max(minimum, static_cast<int>(std::lround(px * scale)));
}

}  // namespace

BoxMetrics box_metrics(Size window) {
    BoxMetrics m;
    m.scale = static_cast<double>(point_size_for(window)) / kReferencePointSize;
    m.pad = scaled(14, m.scale, 4);
    m.border = scaled(2, m.scale, 2);
    m.radius = scaled(8, m.scale, 2);
    m.shadow = scaled(1, m.scale, 1);
    m.cue_w = scaled(12, m.scale, 6);
    m.cue_gap = scaled(10, m.scale, 4);
    return m;
}

BoxFit fit_text_box(const std::string& text, Rect rect, Size window, FontSet& fonts,
                    TextLayout* layout, std::size_t max_lines) {
    BoxFit fit;
    fit.line_height = fonts.line_height();
    TextLayout local;
    TextLayout& lay = layout != nullptr ? *layout : local;
    lay = TextLayout{};
    lay.line_height = fit.line_height;
    const BoxMetrics m = box_metrics(window);
    const long long inner_w = 0LL + rect.w - 2LL * m.pad;
    const long long inner_h = 0LL + rect.h - 2LL * m.pad;
    if (rect.w <= 0 || rect.h <= 0 || inner_w <= 0 || inner_h <= 0 || text.empty()) {
        return fit;
    }
    // First try the full width, stopping as soon as the box is full; if the
    // text does not fit, lay it out again narrower, leaving room on the right
    // for the scroll cue.
    const auto column_for = [&](long long available) {
        return static_cast<int>(std::clamp<long long>(available, 1, kMaxWrapWidth + m.shadow));
    };
    fit.lines_shown = static_cast<std::size_t>(inner_h / fit.line_height);
    fit.column_width = column_for(inner_w);
    lay = layout_text(text, std::max(1, fit.column_width - m.shadow), fonts,
                      std::min(fit.lines_shown, kMaxLines));
    if (!lay.complete) {
        if (inner_w > m.cue_w + m.cue_gap + m.shadow) {
            fit.column_width = column_for(inner_w - m.cue_w - m.cue_gap);
        }
        // Laid out again from the start in the narrower column, on the text
        // the first pass already cleaned: a text of megabytes is not copied
        // again.
        lay.lines.clear();
        lay.undrawable.clear();
        lay.resume_at = 0;
        lay.resume_paragraph = 0;
        continue_layout(lay, std::max(1, fit.column_width - m.shadow), fonts,
                        std::min(std::max(max_lines, fit.lines_shown + 1), kMaxLines));
    }
    fit.complete = lay.complete;
    fit.lines_needed = lay.lines.size();
    fit.scrolls = fit.lines_needed > fit.lines_shown || !lay.complete;
    fit.undrawable = lay.undrawable;
    return fit;
}

}  // namespace tarnwick::text
