#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The byte-level steps of reading a non-interlaced PNG without libpng's row
// machinery: finding the compressed picture data among the chunks, undoing each
// row's filter and widening each row to 0xAARRGGBB pixels. libpng still reads
// the header and every chunk before the picture data (so its checks and warnings
// stay exactly as they were); these take over from the first IDAT chunk.

namespace tarnwick {

// What the rows need to know of the header, the palette and the transparency,
// with libpng's meaning: 16-bit samples keep their high byte; low-depth grey is
// widened to 8 bits by repeating its bits; a grey or RGB sample is transparent
// when it equals the tRNS colour (masked to the bit depth); palette entries past
// the palette are opaque black.
struct PngLayout {
    int width = 0;
    int height = 0;
    int depth = 8;   // 1, 2, 4, 8 or 16 bits per sample
    int colour = 2;  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bool has_trns = false;
    std::uint16_t trns_grey = 0;
    std::array<std::uint16_t, 3> trns_rgb{};
    std::array<std::uint32_t, 256> palette{};  // as 0xAARRGGBB, tRNS alpha included
    int palette_size = 0;

    int channels() const;
    // Bytes of one row without its filter byte.
    std::size_t row_bytes() const;
    // Bytes per whole pixel, at least one: how far back the filters look.
    int filter_step() const;
};

// Undoes a row's filter in place. `prior` is the row above, already unfiltered
// (all zero for the first row). False for a filter type PNG does not define.
bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior,
                  std::size_t bytes, int step);

// Widens an unfiltered row to width 0xAARRGGBB pixels. For a palette picture,
// returns the largest index the row uses (so the caller can see one beyond the
// palette); otherwise 0.
int expand_row(const PngLayout& layout, const std::uint8_t* row, std::uint32_t* out);

// The chunks from the first IDAT on, as the file holds them: `data` starts at
// that chunk's length field. Moves the payloads of the consecutive IDAT chunks
// together to the start of `data`, checking each chunk's CRC, then checks that
// only an intact IEND follows. Returns the length of the gathered compressed
// stream, or -1 when anything there is out of the ordinary (a bad CRC, a
// truncated chunk, another chunk before IEND, no IEND): libpng then reads the
// file instead and says what is wrong, as it always did.
long long gather_idat(std::uint8_t* data, std::size_t size);

}  // namespace tarnwick
