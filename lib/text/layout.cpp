#include "text/shaper.hpp"

// Lines: a text broken into lines that fit a width, by ICU's line breaking
// rules, each measured by shaping.

namespace tarnwick::text {

namespace {

class Wrapper {
  public:
    Wrapper(FontSet::Impl& fonts, TextLayout& out, int width, std::size_t max_lines)
        : fonts_(fonts),
          out_(out),
          text_(out.text),
          width_(static_cast<long long>(width) * 64),
          max_lines_(max_lines),
          shaper_(fonts, out.text, &out.undrawable) {}

    // Lays the text out from `from`, a line's start inside the paragraph
    // that starts at `paragraph_start`, to the end; returns false when it
    // stopped at max_lines.
    bool run(std::size_t paragraph_start, std::size_t from) {
        std::size_t start = paragraph_start;
        while (start <= text_.size()) {
            std::size_t stop = text_.find('\n', std::max(start, from));
            if (stop == std::string::npos) {
                stop = text_.size();
            }
            if (!paragraph(start, stop, std::max(start, from))) {
                return false;
            }
            start = stop + 1;
        }
        return true;
    }

  private:
    bool push(std::size_t b, std::size_t e, long long w) {
        if (out_.lines.size() >= max_lines_) {
            // Where a later call goes on: this line is the first not laid out.
            out_.resume_at = b;
            out_.resume_paragraph = p0_;
            return false;
        }
        out_.lines.push_back(TextLine{b, e, to_pixels(w), out_.line_height, shaper_.rtl()});
        return true;
    }

    // The end of [b, e) without the spaces that hang at a line's end.
    std::size_t trimmed(std::size_t b, std::size_t e) const {
        while (e > b && text_[e - 1] == ' ') {
            --e;
        }
        return e;
    }

    // The paragraph [para_start, p1), laid out from `p0`: its start, or the
    // start of a line where an earlier layout stopped. The direction comes
    // from the paragraph's start either way.
    bool paragraph(std::size_t para_start, std::size_t p1, std::size_t p0) {
        p0_ = para_start;
        if (p1 == p0) {
            return push(p0, p0, 0);  // a blank line still takes a line
        }
        shaper_.set_paragraph(para_start, p1);
        // Break opportunities by the Unicode line breaking rules, taken as the
        // lines are filled: a layout that stops at max_lines does not run the
        // rules over the rest of a long paragraph.
        UErrorCode status = U_ZERO_ERROR;
        const UTextPtr ut(
            utext_openUTF8(nullptr, text_.data() + p0, static_cast<int64_t>(p1 - p0), &status));
        UBreakIterator* it = fonts_.line_breaks.get();
        ubrk_setUText(it, ut.get(), &status);
        bool rules_ok = U_SUCCESS(status);
        bool reached_end = false;
        // The next break after the last one, and whether it is a hard one;
        // false after the paragraph's end.
        const auto next_break = [&](std::size_t& at, bool& hard) {
            if (reached_end) {
                return false;
            }
            const int32_t pos = rules_ok ? ubrk_next(it) : UBRK_DONE;
            if (pos == UBRK_DONE) {
                rules_ok = false;
                at = p1;
                hard = false;
            } else {
                at = p0 + static_cast<std::size_t>(pos);
                hard = ubrk_getRuleStatus(it) >= UBRK_LINE_HARD;
            }
            reached_end = at >= p1;
            return true;
        };

        bool open = false;
        std::size_t line_b = p0;
        std::size_t line_e = p0;  // end of the line's last piece, spaces trimmed
        long long line_w = 0;     // up to line_e
        long long line_full = 0;  // with the spaces after line_e
        std::size_t b = p0;
        std::size_t e = p0;
        bool hard = false;
        while (next_break(e, hard)) {
            const std::size_t te = trimmed(b, e);
            if (te - b > kShapeChunkBytes) {
                // Far too long for a line as a rule: measured cluster by
                // cluster in one pass, and broken where it reaches the width.
                if (open && !push(line_b, line_e, line_w)) {
                    return false;
                }
                open = true;
                if (!break_inside(b, te, line_b, line_w)) {
                    return false;
                }
                line_e = te;
                line_full = line_w + shaper_.width(te, e);
            } else {
                place(b, te, e, open, line_b, line_e, line_w, line_full);
            }
            if (!ok_) {
                return false;
            }
            if (hard && e < p1) {
                if (!push(line_b, line_e, line_w)) {
                    return false;
                }
                open = false;
            }
            b = e;
        }
        if (open) {
            return push(line_b, line_e, line_w);
        }
        return true;
    }

    // Adds the piece [b, e) (its spaces start at te) to the open line when it
    // fits, else ends that line and starts a new one with it.
    void place(std::size_t b, std::size_t te, std::size_t e, bool& open, std::size_t& line_b,
               std::size_t& line_e, long long& line_w, long long& line_full) {
        {
            const long long w = shaper_.width(b, te);
            const long long full = w + shaper_.width(te, e);
            if (open && line_full + w <= width_) {
                line_e = te;
                line_w = line_full + w;
                line_full += full;
                return;
            }
            if (open && !push(line_b, line_e, line_w)) {
                ok_ = false;
                return;
            }
            open = true;
            line_b = b;
            line_e = te;
            line_w = w;
            line_full = full;
            if (w > width_) {
                ok_ = break_inside(b, te, line_b, line_w);
                line_full = line_w + (full - w);
            }
        }
    }

    // Breaks a piece wider than the line between its clusters, each line as
    // full as it can be (at least one cluster, so the text always advances).
    // Leaves the last part open: its start and width in `rest_b`, `rest_w`.
    // The piece is measured a chunk at a time, so a word of megabytes never
    // holds all its advances at once, and a layout that stops at max_lines
    // measures no further than the line it stopped at.
    bool break_inside(std::size_t b, std::size_t e, std::size_t& rest_b, long long& rest_w) {
        std::size_t start = b;
        std::size_t prev = b;
        long long run = 0;
        for (std::size_t s = b; s < e;) {
            const std::size_t stop = shaper_.piece_end(s, e);
            shaper_.cluster_advances(s, stop, clusters_);
            for (const auto& [end, adv] : clusters_) {
                if (run > 0 && run + adv > width_) {
                    if (!push(start, prev, run)) {
                        return false;
                    }
                    start = prev;
                    run = 0;
                }
                run += adv;
                prev = end;
            }
            s = stop;
        }
        rest_b = start;
        rest_w = run;
        return true;
    }

    FontSet::Impl& fonts_;
    TextLayout& out_;
    const std::string& text_;
    long long width_;
    std::size_t max_lines_;
    Shaper shaper_;
    std::vector<std::pair<std::size_t, long long>> clusters_;
    bool ok_ = true;      // false once max_lines is reached
    std::size_t p0_ = 0;  // start of the paragraph being laid out
};

}  // namespace

TextLayout layout_text(const std::string& text, int width, FontSet& fonts, std::size_t max_lines) {
    TextLayout out;
    out.text = sanitize_utf8(text);
    out.line_height = fonts.line_height();
    Wrapper wrapper(fonts.impl(), out, std::clamp(width, 1, kMaxWrapWidth), max_lines);
    out.complete = wrapper.run(0, 0);
    return out;
}

void continue_layout(TextLayout& layout, int width, FontSet& fonts, std::size_t max_lines) {
    if (layout.complete || layout.lines.size() >= max_lines) {
        return;
    }
    Wrapper wrapper(fonts.impl(), layout, std::clamp(width, 1, kMaxWrapWidth), max_lines);
    layout.complete = wrapper.run(layout.resume_paragraph, layout.resume_at);
}

}  // namespace tarnwick::text
