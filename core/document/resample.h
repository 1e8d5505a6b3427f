#pragma once

#include "core/document/tfbitmap.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

// The seven resampling kernels, by index.
enum class tresample_filter : std::uint8_t { box, triangle, hermite, bell, b_spline, lanczos3, mitchell };

struct tresample_filter_info {
    std::string_view name; // "Box", "Triangle" ...
    float support;
};
const tresample_filter_info& resample_filter_info(tresample_filter filter);
// The filter of that name, or none.
const tresample_filter_info* find_resample_filter(std::string_view name, tresample_filter* filter);

float resample_kernel(tresample_filter filter, float x);

// Scales `source` into `destination`, whose size the caller has set, in two
// filtered passes (rows, then columns). Weights are not normalised; every
// channel is clamped to 0..255 and rounded after each pass. All four bytes
// are resampled. A zero-sized source leaves a transparent destination.
void resample(const Tfbitmap& source, Tfbitmap& destination, tresample_filter filter);

// The same on blue, green and red only: the source loses its alpha (it is
// made opaque, as a 24-bit picture would be) and the destination is opaque.
void resample_24(Tfbitmap& source, Tfbitmap& destination, tresample_filter filter);

// One byte per pixel, row by row: a coverage mask drawn at one size and
// resampled to another (the anti-aliased ellipse).
class tgrey_plane {
public:
    tgrey_plane() = default;
    tgrey_plane(std::int32_t width, std::int32_t height)
        : width_(width), height_(height), values_(std::size_t(width) * std::size_t(height))
    {
    }

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    std::size_t byte_size() const { return values_.size(); }
    // All 0 at the new size, in the memory the plane already holds where it
    // is large enough: planes drawn again and again skip the page faults.
    void reset(std::int32_t width, std::int32_t height)
    {
        width_ = width;
        height_ = height;
        values_.assign(std::size_t(width) * std::size_t(height), 0);
    }
    std::uint8_t* row(std::int32_t y) { return values_.data() + std::size_t(y) * std::size_t(width_); }
    const std::uint8_t* row(std::int32_t y) const { return values_.data() + std::size_t(y) * std::size_t(width_); }

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::vector<std::uint8_t> values_; // all 0 when made
};

// The same two passes on one channel: each value comes out as one channel of
// `resample` would. A zero-sized source leaves the destination 0.
void resample(const tgrey_plane& source, tgrey_plane& destination, tresample_filter filter);
// The same, with the rows pass in `work`, whose memory a caller that
// resamples again and again keeps between calls.
void resample(const tgrey_plane& source, tgrey_plane& destination, tresample_filter filter, tgrey_plane& work);

} // namespace velmora
