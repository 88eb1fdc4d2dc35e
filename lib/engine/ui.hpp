#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/geometry.hpp"
#include "core/strip.hpp"
#include "engine/sdlsupport.hpp"
#include "picture/image.hpp"

// The UI layer drawn over the scene: created with the window size, handed every
// event, advanced by the frame time, drawn last. Its one element is the text box.

namespace tarnwick::text {
class FontSet;
}

namespace tarnwick::ui {

class UiLayer;

// A translucent panel with a border showing word-wrapped UTF-8 text. The text
// is laid out at creation, a very long one in parts (its first lines at
// creation, more on each UiLayer::update); drawing only copies. When the text
// is taller than the box, the mouse wheel over the box scrolls it and the box
// shows that there is more.
class TextBox {
  public:
    TextBox(std::string text, Rect rect, UiLayer& layer);
    ~TextBox();
    TextBox(const TextBox&) = delete;
    TextBox& operator=(const TextBox&) = delete;

    const std::string& text() const { return text_; }
    Rect rect() const { return rect_; }
    // The characters of the text that no installed font can draw (the box
    // shows the rest), each once.
    const std::vector<char32_t>& undrawable() const;
    // A warning naming those characters, for the owner to log; empty when
    // there are none or when the layer already warned about this text. Made
    // once the whole text is laid out (see UiLayer::take_warnings).
    const std::string& warning() const { return warning_; }
    // Whether the whole text is laid out.
    bool complete() const;
    // Tells this box apart from every other box of the run, even one created
    // later at the same address.
    std::uint64_t serial() const { return serial_; }
    int scroll() const { return scroll_; }          // pixels scrolled from the top
    int max_scroll() const { return max_scroll_; }  // 0 when everything fits
    // Scrolls by a number of wheel notches (positive: toward the top, as SDL's
    // wheel y); clamps to the text.
    void scroll_by(int notches);
    // Scrolls by whole views (positive: toward the top), keeping one line of
    // the last view in sight; and by pixels (a finger's drag). Both clamp.
    void scroll_pages(int pages);
    void scroll_pixels(int pixels);
    void draw(SDL_Surface* target) const;
    // Lays out the next part of a text not yet laid out whole; returns
    // whether it did.
    bool lay_out_more(UiLayer& layer);
    // Lays out the text of a box made while the layer's font was not open
    // yet (see UiLayer::open_font); a box laid out already stays as it is.
    void take_font(UiLayer& layer);

  private:
    void lay_out_text(UiLayer& layer);
    void make_warning(UiLayer& layer);

    std::string text_;
    Rect rect_;
    std::uint64_t serial_;
    int scroll_ = 0;
    int max_scroll_ = 0;
    std::string warning_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The items strip as drawn (its layout and rules: core/strip.hpp): the
// button that opens and closes it, and while it is open the band with the
// carried items' icons. It is made when the layout changes; drawing only copies.
class ItemStrip {
  public:
    // icons[i] goes in layout.slots[i]; nullptr leaves that slot empty.
    void set(const StripLayout& layout, std::vector<const Image*> icons);
    void draw(SDL_Surface* target) const;

  private:
    StripLayout layout_;
    std::vector<const Image*> icons_;
    SurfacePtr button_;
    SurfacePtr band_;
};

// A short text on a small panel, such as a zone's label next to its
// indicator: at most two lines, at most `max_width` pixels wide. nullptr when
// there is no font or nothing to draw.
SurfacePtr render_label(const std::string& text, int max_width, UiLayer& layer);

// The touch control that shows every zone's icon and every exit's indicator
// for a moment: a small panel of `size` with `symbol` over it.
SurfacePtr render_reveal_control(Size size, const Image* symbol);

class UiLayer {
  public:
    // text_percent scales the text boxes' letters (the player's text size);
    // the boxes keep their place and size, and scroll what no longer fits.
    // The font is opened at once unless open_font_now is false: in a web
    // page the font files may arrive after the first frame, and the font is
    // opened then (open_font).
    explicit UiLayer(Size window, int text_percent = 100, bool open_font_now = true);
    ~UiLayer();
    UiLayer(const UiLayer&) = delete;
    UiLayer& operator=(const UiLayer&) = delete;

    // Returns whether the layer used the event (the engine does not consult it).
    bool process_event(const SDL_Event& event);
    // Advances the layer by a frame: boxes whose text is still being laid
    // out get their next part.
    void update(double seconds);
    // The warnings of boxes whose layout was completed by update() since the
    // last call, for the owner to log.
    std::vector<std::string> take_warnings();
    // The seconds the layer has been advanced by in all.
    double elapsed() const { return elapsed_; }
    void draw(SDL_Surface* target) const;

    // Creates a text box owned by the layer and returns a handle to it; the
    // handle stays valid until remove() is called with it.
    TextBox* create_text_box(const std::string& text, Rect rect);
    void remove(TextBox* box);

    Size window() const { return window_; }
    const std::vector<std::unique_ptr<TextBox>>& boxes() const { return boxes_; }
    // The font the text boxes use, or nullptr when none could be opened (boxes
    // then show their panel without text).
    text::FontSet* font() const { return font_.get(); }
    // Empty when the font opened; otherwise which font file could not be opened
    // and why. The layer does not log; its owner reports this.
    const std::string& font_error() const { return font_error_; }
    // Whether the font is still to be opened (the layer was made without it).
    bool font_pending() const { return font_pending_; }
    // Opens the font if it is still to be opened; the boxes made until then
    // show their text from the next frame on. Returns whether it tried now.
    bool open_font();

  private:
    Size window_;
    int point_size_ = 1;
    bool font_pending_ = true;
    std::unique_ptr<text::FontSet> font_;
    std::string font_error_;
    // Last pointer position seen in a motion or button event, and whether it
    // is known to be in the window: a wheel turn before any motion, or after
    // the pointer left, scrolls nothing.
    Point pointer_;
    bool pointer_known_ = false;
    // Hashes of the texts already warned about: each text's undrawable
    // characters are named once, however often its box opens.
    std::unordered_set<std::size_t> warned_;
    std::vector<std::string> warnings_;
    friend class TextBox;
    double elapsed_ = 0.0;
    // Declared after font_ so that the boxes, which keep a pointer to the
    // font, go first.
    std::vector<std::unique_ptr<TextBox>> boxes_;
};

}  // namespace tarnwick::ui
