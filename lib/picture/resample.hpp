#pragma once

#include <cstdint>
#include <memory>

// Stretching a picture to an exact size. Shrinking averages the area each
// output pixel covers (no source pixel is skipped, so photographs shrunk a lot
// stay smooth); enlarging interpolates linearly. Transparency is honoured:
// colours are weighted by their alpha so transparent pixels leave no dark fringe.

namespace tarnwick {

// Pixels are 32-bit ARGB (0xAARRGGBB); strides are in pixels. Both sizes must
// be positive.
void resample_argb(const std::uint32_t* src, int src_w, int src_h, int src_stride,
                   std::uint32_t* dst, int dst_w, int dst_h, int dst_stride);

// The same stretch, fed one source row at a time from top to bottom, so a
// decoder can hand over each row as it comes and the whole source picture never
// has to be held in memory. Holds only the few horizontally stretched rows that
// the next output row still needs. Each output row is written as soon as its
// last source row has arrived.
//
// Rows must already be premultiplied by their alpha when the picture has
// transparency (premultiply_row); the caller unpremultiplies the result.
class RowResampler {
  public:
    // What a source row holds: 0xAARRGGBB pixels, or the 8-bit R, G, B samples
    // of an opaque picture (as a PNG stores them), which then need no widening.
    enum class Input { argb, rgb };
    RowResampler(int src_w, int src_h, std::uint32_t* dst, int dst_w, int dst_h, int dst_stride,
                 Input input = Input::argb);
    ~RowResampler();
    RowResampler(const RowResampler&) = delete;
    RowResampler& operator=(const RowResampler&) = delete;

    // Takes the next source row, src_w pixels, of Input::argb.
    void push_row(const std::uint32_t* row);
    // Takes the next source row, src_w pixels of three bytes, of Input::rgb.
    void push_rgb_row(const std::uint8_t* row);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Premultiplies colour by alpha in place; true when any pixel of the row is not
// fully opaque (an opaque row is left unchanged).
bool premultiply_row(std::uint32_t* row, int width);
// Undoes premultiply_row on a row of stretched pixels.
void unpremultiply_row(std::uint32_t* row, int width);

}  // namespace tarnwick
