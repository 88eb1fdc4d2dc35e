// Any bytes as the text of a text box: the layout in any width (line breaks,
// words wider than the line, any byte sequence) and the fit of the box of any
// size in a window.
// Input: four bytes of settings (the wrap width, the box's size), then the text.

#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/boxfit.hpp"
#include "fuzz_support.hpp"
#include "text/textlayout.hpp"

using tarnwick::fuzz::expect;
namespace text = tarnwick::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static text::FontSet* fonts = [] {
        TTF_Init();
        std::string error;
        auto opened = text::FontSet::open(text::point_size_for({1024, 768}), error);
        expect(opened != nullptr, "the primary font opens");
        return opened.release();
    }();
    if (size < 4) {
        return 0;
    }
    const int width = 1 + ((data[0] << 8) | data[1]) % text::kMaxWrapWidth;
    const int box_w = 1 + data[2] * 4;
    const int box_h = 1 + data[3] * 3;
    const std::string input(reinterpret_cast<const char*>(data + 4), size - 4);

    const text::TextLayout lay = text::layout_text(input, width, *fonts, 10000);
    std::size_t previous_end = 0;
    for (const text::TextLine& line : lay.lines) {
        expect(line.begin <= line.end && line.end <= lay.text.size(), "a line lies in the text");
        expect(line.begin >= previous_end, "lines follow each other");
        expect(line.end == line.begin ||
                   (static_cast<unsigned char>(lay.text[line.begin]) & 0xC0U) != 0x80U,
               "a line starts on a character");
        expect(line.end == lay.text.size() ||
                   (static_cast<unsigned char>(lay.text[line.end]) & 0xC0U) != 0x80U,
               "a line ends on a character");
        previous_end = line.end;
    }
    expect(lay.lines.size() <= 10000, "the layout stops at max_lines");

    const tarnwick::Rect rect{0, 0, box_w, box_h};
    const text::BoxFit fit = text::fit_text_box(input, rect, {1024, 768}, *fonts);
    expect(fit.lines_shown <= fit.lines_needed || !fit.scrolls,
           "a box that scrolls shows fewer lines");
    return 0;
}
