/*
 * Maps between a zoomed, panned preview and the picture, one axis at a time, and draws the preview
 * by copying the nearest picture pixel. zoom_preview_at, drag_preview and preview_pan_from_scroll
 * each turn one kind of input into a new pan. Every new pan goes through clamp_pan, which keeps it
 * within 0..preview_pan_limit. render_preview then reads the zoom and pan back from the same
 * tpreview_view.
 */
#include "core/document/preview_view.h"

#include "core/document/rounding.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

std::int32_t clamp_pan(long double pan, double z, std::int32_t size, std::int32_t preview_size)
{
    // Rounds halves to even before clamping, so a pan of 2.5 becomes 2, and any negative pan
    // becomes 0.
    return std::int32_t(std::clamp<std::int64_t>(round_half_even(pan), 0, preview_pan_limit(size, z, preview_size)));
}

// The picture's pixel on one axis for each preview pixel.
std::vector<std::int32_t> sources(std::int32_t count, double z, std::int32_t pan, std::int32_t size)
{
    std::vector<std::int32_t> source(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        source[std::size_t(i)] = std::min(std::int32_t(i / z + pan), size - 1);
    return source;
}

} // namespace

std::int32_t preview_pan_limit(std::int32_t size, double z, std::int32_t preview_size)
{
    // Example: size 1000, z 2, preview 400 gives 2000 > 400, so the limit is round(1000 - 400 / 2)
    // = 800; a picture that fits returns 0 and cannot pan.
    if (std::int64_t(size * z) <= preview_size)
        return 0;
    return std::int32_t(std::max<std::int64_t>(0, round_half_even(size - preview_size / (long double)z)));
}

void zoom_preview_at(tpreview_view& view, bool zoom_in, double x, double y, tsize picture, tsize preview)
{
    const double before = view.z();
    // The picture point under the pointer, taken with the zoom before the step, since the step
    // changes z.
    const std::int32_t point_x = std::int32_t(x / before + view.pan_x);
    const std::int32_t point_y = std::int32_t(y / before + view.pan_y);
    view.zoom_index = std::clamp(view.zoom_index + (zoom_in ? 1 : -1), zoom_index_min, zoom_index_max);
    const double z = view.z();
    // Centres that point: with preview width 400, new z 2 and point 500, the pan becomes 500 - 100
    // = 400, then clamped to the limit.
    view.pan_x = clamp_pan(point_x - preview.width / (2.0L * z), z, picture.width, preview.width);
    view.pan_y = clamp_pan(point_y - preview.height / (2.0L * z), z, picture.height, preview.height);
}

void drag_preview(tpreview_view& view, const tpreview_view& pressed, double dx, double dy, tsize picture, tsize preview)
{
    const double z = view.z();
    // Starts from the pan saved at press time rather than the current one. For example, dx 50 at z
    // 2 moves the pan 25 back from that saved pan.
    view.pan_x = clamp_pan(pressed.pan_x - dx / z, z, picture.width, preview.width);
    view.pan_y = clamp_pan(pressed.pan_y - dy / z, z, picture.height, preview.height);
}

std::int32_t preview_pan_from_scroll(std::int32_t position, double z, std::int32_t size, std::int32_t preview_size)
{
    // A scroll position counts zoomed pixels, so dividing by z gives picture pixels; position 300
    // at z 2 is pan 150.
    return clamp_pan(position / (long double)z, z, size, preview_size);
}

Tfbitmap render_preview(const Tfbitmap& picture, const tpreview_view& view, tsize preview)
{
    const double z = view.z();
    // Either side shrinks below the preview when the zoomed picture is smaller than it, and is
    // never negative.
    const std::int32_t width = std::clamp(std::int32_t(picture.width() * z), 0, preview.width);
    const std::int32_t height = std::clamp(std::int32_t(picture.height() * z), 0, preview.height);
    Tfbitmap shown(width, height);
    // Source indices are worked out once per axis, so each output pixel is two table lookups; only
    // bytes 0..2 are copied and alpha is set to 255.
    const std::vector<std::int32_t> columns = sources(width, z, view.pan_x, picture.width());
    const std::vector<std::int32_t> rows = sources(height, z, view.pan_y, picture.height());
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* source = picture.row(rows[std::size_t(y)]);
        std::uint8_t* target = shown.row(y);
        for (std::int32_t x = 0; x < width; ++x, target += 4) {
            const std::uint8_t* p = source + 4 * std::size_t(columns[std::size_t(x)]);
            target[0] = p[0];
            target[1] = p[1];
            target[2] = p[2];
            target[3] = 255;
        }
    }
    return shown;
}

} // namespace velmora
