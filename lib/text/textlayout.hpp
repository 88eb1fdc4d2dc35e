#pragma once

#include <SDL.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/geometry.hpp"
#include "picture/surface.hpp"
#include "text/utf8.hpp"

// Text layout without a window: the fonts a text box draws with, how a text
// breaks into lines inside a given width, and which of its characters no
// available font can draw. The text box lays its text out through this module
// once, when it is created; the world checker uses the same functions, so what
// it reports is what the box shows. The box's own geometry is the engine's
// (engine/boxfit.hpp).
//
// Fonts come from FreeType, fallback fonts from fontconfig, shaping and the
// bidirectional order from libraqm (HarfBuzz and FriBidi), line and cluster
// breaks from ICU. Needs no SDL window or video subsystem. Call TTF_Init()
// before opening a FontSet (the text box's owner does so at start-up).

namespace tarnwick::text {

// Lines wider than this are wrapped even when the given width is larger: no
// window shows more, and it bounds the width of every rendered line.
constexpr int kMaxWrapWidth = 8192;
// A text longer than this many lines is cut there; it keeps every height in
// pixels far from overflowing an int.
constexpr std::size_t kMaxLines = 1000000;

// The point size of a text box in a window 768 pixels high.
constexpr int kReferencePointSize = 20;

// The point size a text box uses in a window of this size: 20 points at a
// window height of 768 pixels, scaled with the height, kept between 12 and 40.
int point_size_for(Size window);

// The fonts a text is drawn with: the primary font (the file named by the
// TARNWICK_FONT environment variable, else DejaVu Sans) and, for characters it
// cannot draw, the installed fonts that can, found while laying out.
class FontSet {
  public:
    // Opens the primary font at `point_size`. Returns nullptr and sets `error`
    // (naming the font file and the reason) when no font can be opened.
    static std::unique_ptr<FontSet> open(int point_size, std::string& error);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    int point_size() const;
    // Pixels from one baseline to the next; every line of a layout is this tall.
    int line_height() const;
    // The path of the primary font file.
    const std::string& primary_path() const;
    // The fonts opened so far: 0 is the primary font, fallback fonts follow
    // in the order a text first needed them.
    int font_count() const;
    // Why no fallback fonts are looked for ("" when they are): the
    // configuration FONTCONFIG_FILE names is no regular file of at most 1 MiB.
    // Only the primary font draws then.
    const std::string& fallback_problem() const;
    std::string font_family(int font) const;

    // Which fonts drew which characters, for taking the fonts a world's
    // texts need to a machine that lacks them (the web package): every face
    // opened, with the characters it drew since record_usage(), and for each
    // language fallback fonts were listed for, the opened faces in the order
    // fontconfig offered them.
    struct Usage {
        struct Face {
            std::string file;
            int index = 0;
            bool colour = false;
            std::set<char32_t> chars;
        };
        std::vector<Face> faces;                        // faces[0] is the primary font
        std::map<std::string, std::vector<int>> order;  // language -> indices into faces
        // Adds another font set's usage: the same face (file and index) once.
        void merge(const Usage& other);
    };
    // Notes, from now on, the characters each face draws. Off by default: it
    // costs a little on every character laid out.
    void record_usage();
    Usage usage() const;

    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    explicit FontSet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One laid-out line: a byte range of TextLayout::text (never splitting a
// UTF-8 sequence; spaces at a break and the line feed are left out) and its
// size in pixels.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    int width = 0;
    int height = 0;
    // The line belongs to a right-to-left paragraph: it aligns to the right.
    bool rtl = false;
};

struct TextLayout {
    // The text the lines index: the input as valid UTF-8 (see sanitize_utf8).
    std::string text;
    std::vector<TextLine> lines;
    // False when the layout stopped at `max_lines`; the lines so far are kept.
    bool complete = true;
    int line_height = 0;
    // The characters that no available font can draw, each once, in order of
    // first appearance. The box shows everything else.
    std::vector<char32_t> undrawable;
    // Where continue_layout goes on when the layout is not complete: the
    // start of the first line not laid out, and of its paragraph.
    std::size_t resume_at = 0;
    std::size_t resume_paragraph = 0;
};

// Lays `text` out in lines at most `width` pixels wide (at least 1, at most
// kMaxWrapWidth): line feeds end paragraphs, a blank line takes a line, lines
// break between words, and a word wider than the line breaks where it
// reaches the width. Stops after `max_lines` lines. Time is linear in the
// length of the text.
TextLayout layout_text(const std::string& text, int width, FontSet& fonts,
                       std::size_t max_lines = kMaxLines);

// Goes on with a layout that stopped at its line limit, in the same width,
// until it has `max_lines` lines in all or is complete. The lines come out as
// one layout_text call with the larger limit gives them, so a long text can be
// laid out a part at a time.
void continue_layout(TextLayout& layout, int width, FontSet& fonts, std::size_t max_lines);

// One glyph of a shaped line.
struct ShapedGlyph {
    std::size_t cluster = 0;  // byte offset in TextLayout::text of its character
    unsigned glyph = 0;       // in its font; 0 is the font's missing-glyph mark
    int font = 0;             // see FontSet::font_family
    long long x = 0;          // pen position from the line's left, 1/64 pixels
    long long y = 0;          // raise above the baseline, 1/64 pixels
    long long advance = 0;    // 1/64 pixels
};

// Line `index` of `layout` shaped, its glyphs in visual order (left to right):
// runs of a right-to-left paragraph are ordered by the Unicode bidirectional
// algorithm, letters joined as their script joins them.
std::vector<ShapedGlyph> shape_line(const TextLayout& layout, std::size_t index, FontSet& fonts);

// Line `index` of `layout`, shaped and in visual order, drawn in `colour` on
// a new transparent ARGB surface at least `line.width` pixels wide and a
// little taller than the line (for descenders reaching below it); nullptr
// when it has no characters or SDL cannot allocate the surface. The baseline
// lies at the same height for every line. Colour glyphs (emoji) keep their
// own colours unless `silhouette` asks for their shape in `colour`, as for a
// shadow.
SurfacePtr render_line(const TextLayout& layout, std::size_t index, FontSet& fonts,
                       SDL_Color colour, bool silhouette = false);

// "U+3042 あ, U+1F600 😀": the code points and the characters themselves, for
// warnings that name undrawable characters.
std::string describe_code_points(const std::vector<char32_t>& code_points);

}  // namespace tarnwick::text
