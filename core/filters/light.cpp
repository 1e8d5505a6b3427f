/*
 * Draws a lens flare picture once and screen-blends scaled copies of it onto a layer or onto a
 * small picture of the document, and renders a seeded star burst. lens_flare_preview_base shrinks
 * the flattened document into a thumbnail framed by one black pixel. lens_flare_preview draws the
 * flare on a copy of that thumbnail through apply_lens_flare, and lens_flare_point maps a
 * thumbnail point back to the document, so both must keep the same one-pixel shift. render_star
 * draws all its spoke weights from the seed before it touches any pixel.
 */
#include "core/filters/light.h"

#include "core/document/composite.h"
#include "core/document/resample.h"
#include "core/document/rounding.h"
#include "core/filters/filter_framework.h"
#include "core/filters/filter_random.h"
#include "core/filters/row_blocks.h"
#include "core/shell/catalogue.h"
#include "core/shell/progress.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace velmora {

namespace {

// Each channel sums four terms of the distance d from the centre: a narrow Gaussian core, a glow
// whose green and blue fall off faster than red, twelve thin rays from |cos 6θ|, and a ring near d
// = 90. At the centre red reaches 255 + 230 + 40 = 525 before clamping, so the core saturates.
Tfbitmap draw_lens_flare()
{
    constexpr double centre_x = 244;
    constexpr double centre_y = 228;
    Tfbitmap picture(flare_width, flare_height);
    for (std::int32_t y = 0; y < flare_height; ++y)
        for (std::int32_t x = 0; x < flare_width; ++x) {
            const double dx = x - centre_x;
            const double dy = y - centre_y;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double core = std::exp(-d * d / 128);
            const double glow = std::exp(-d / 40);
            const double ray = std::pow(std::abs(std::cos(6 * std::atan2(dy, dx))), 60) * std::exp(-d / 150);
            const double ring = std::exp(-(d - 90) * (d - 90) / 25);
            // Light fades to black well before the edges, and the edges are black.
            const std::int32_t margin = std::min({x, y, flare_width - 1 - x, flare_height - 1 - y});
            // fade rises from 0 at the edge to 1 at 20 pixels in, and is 0.5 at 10.
            const double fade = std::min(1.0, margin / 20.0);
            const auto level = [fade](double v) {
                return std::uint8_t(std::clamp<std::int64_t>(round_half_even(v * fade), 0, 255));
            };
            std::uint8_t* p = picture.pixel(x, y);
            p[red_byte] = level(255 * core + 230 * glow + 40 * ray + 50 * ring);
            p[green_byte] = level(255 * core + 200 * std::pow(glow, 1.6) + 35 * ray + 12 * ring);
            p[blue_byte] = level(255 * core + 150 * std::pow(glow, 3) + 30 * ray + 5 * ring);
            p[alpha_byte] = 0;
        }
    return picture;
}

} // namespace

const Tfbitmap& lens_flare_picture()
{
    // Built on the first call; C++ runs a local static's initialisation only once, even if calls
    // race.
    static const Tfbitmap picture = draw_lens_flare();
    return picture;
}

void apply_lens_flare(Tfbitmap& target, std::int32_t left, std::int32_t top, std::int32_t x, std::int32_t y,
                      std::int32_t percent, bool with_alpha, bool progress)
{
    const auto scaled_side = [percent](std::int32_t side) {
        // For example, percent 50 makes the 468 x 478 picture 234 x 239.
        return std::int32_t(round_half_even((long double)(percent)*side / 100));
    };
    Tfbitmap flare = lens_flare_picture();
    Tfbitmap scaled(scaled_side(flare_width), scaled_side(flare_height));
    resample_24(flare, scaled, tresample_filter::lanczos3);
    std::optional<tprogress_scope> shown;
    if (progress)
        shown.emplace(translate("@ch_lens_flare"), scaled.height());
    const std::int32_t origin_x = x - left - scaled.width() / 2;
    const std::int32_t origin_y = y - top - scaled.height() / 2;
    // Columns are clipped once for all rows. Rows outside the target are skipped but still step
    // the progress, which completes the scope's scaled.height() steps.
    const std::int32_t first_column = std::max(0, -origin_x);
    const std::int32_t last_column = std::min(scaled.width(), target.width() - origin_x);
    for (std::int32_t row = 0; row < scaled.height(); ++row) {
        const std::int32_t ty = origin_y + row;
        if (ty >= 0 && ty < target.height())
            for (std::int32_t column = first_column; column < last_column; ++column) {
                const std::uint8_t* s = scaled.pixel(column, row);
                std::uint8_t* d = target.pixel(origin_x + column, ty);
                for (int k = 0; k < 3; ++k)
                    d[k] = std::uint8_t(255 - scale_byte(255u - d[k], 255u - s[k]));
                // The flare's red, its strongest channel, serves as the coverage that moves alpha
                // toward 255.
                if (with_alpha)
                    d[alpha_byte] = mix_by_coverage(d[alpha_byte], 255, s[red_byte]);
            }
        if (progress)
            progress_step(1);
    }
}

Tfbitmap lens_flare_preview_base(const tdocument& doc)
{
    const std::int32_t width = doc.width();
    const std::int32_t height = doc.height();
    // For example, 2000 x 1000 gives 212 x round(1000 * 212 / 2000) = 212 x 106; the minimum of 3
    // keeps one inner pixel inside the frame.
    const bool tall = height >= width;
    const std::int32_t pw =
        tall ? std::max<std::int32_t>(3, std::int32_t(round_half_even(width * 159.0L / height))) : 212;
    const std::int32_t ph =
        tall ? 159 : std::max<std::int32_t>(3, std::int32_t(round_half_even(height * 212.0L / width)));
    const Tfbitmap flat = flatten_image(doc);
    Tfbitmap base(pw, ph);
    // The opaque black fill is the frame: the loops skip the outer pixels and copy only three
    // bytes, so alpha stays 255.
    base.fill_pixels(0, 0, 0, 255);
    const float step_x = float(width) / float(pw);
    const float step_y = float(height) / float(ph);
    for (std::int32_t i = 1; i < ph - 1; ++i)
        for (std::int32_t j = 1; j < pw - 1; ++j) {
            const std::int32_t sx = std::min(width - 1, std::int32_t(float(j) * step_x));
            const std::int32_t sy = std::min(height - 1, std::int32_t(float(i) * step_y));
            std::copy_n(flat.pixel(sx, sy), 3, base.pixel(j, i));
        }
    return base;
}

Tfbitmap lens_flare_preview(const Tfbitmap& base, std::int32_t doc_width, std::int32_t doc_height, double x, double y,
                            std::int32_t intensity)
{
    Tfbitmap preview = base;
    const std::int32_t pw = base.width();
    const std::int32_t ph = base.height();
    // The +1 skips the frame; for example, x = 1060 on a 2120-wide document with pw 212 gives 107.
    const auto centre_x = std::int32_t(pw * (x / doc_width) + 1);
    const auto centre_y = std::int32_t(ph * (y / doc_height) + 1);
    // A small document would ask for a flare far larger than the picture.
    const std::int32_t percent = std::clamp(std::int32_t(intensity / (double(doc_width) / (pw - 2))), 1, 200);
    apply_lens_flare(preview, 0, 0, centre_x, centre_y, percent, false, false);
    return preview;
}

// For example, px 107 on a 212-wide preview of a 2120-wide document gives 2120 * 106 / 212 = 1060,
// which undoes the example in lens_flare_preview.
tpoint lens_flare_point(std::int32_t px, std::int32_t py, std::int32_t preview_width, std::int32_t preview_height,
                        std::int32_t doc_width, std::int32_t doc_height)
{
    // The inverse of where lens_flare_preview draws the centre.
    return {std::int32_t(round_half_even((long double)(doc_width) * (px - 1) / preview_width)),
            std::int32_t(round_half_even((long double)(doc_height) * (py - 1) / preview_height))};
}

void render_star(Tfbitmap& destination, const Tfbitmap& source, std::int32_t t1, std::int32_t spokes,
                 std::int32_t radius, double xc, double yc, std::uint32_t seed)
{
    constexpr double pi = std::numbers::pi;
    tfilter_random random(seed);
    // There is at least one spoke, so the modulo by n below never divides by zero.
    std::vector<double> spoke(std::size_t(std::max(1, spokes)));
    for (double& s : spoke) {
        double sum = 0;
        for (int draw = 0; draw < 6; ++draw)
            sum += random.below(2147483647) / 2147483647.0;
        s = sum / 6;
    }
    const std::int32_t n = std::int32_t(spoke.size());
    const double grey = std::trunc(255 * (t1 / 255.0));
    const std::int32_t width = source.width();
    rows_with_progress(0, source.height(), std::int64_t(width) * 20, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y) {
            const std::uint8_t* in = source.row(y);
            std::uint8_t* out = destination.row(y);
            const double v = (y - yc) / radius;
            for (std::int32_t x = 0; x < width; ++x, in += 4, out += 4) {
                const double u = (x - xc) / radius;
                const double l = std::sqrt(u * u + v * v);
                // atan2 lies in (-π, π], so t lies in (0.01 n, 1.01 n]. whole can reach n, hence
                // the modulo, and spoke n - 1 blends into spoke 0.
                const double t = (std::atan2(u, v) / (2 * pi) + 0.51) * n;
                const double whole = std::floor(t);
                const double f = t - whole;
                const auto i = std::int32_t(whole) % n;
                const double mixed = (1 - f) * spoke[std::size_t(i)] + f * spoke[std::size_t((i + 1) % n)];
                const double w = mixed * mixed;
                // c falls as the inverse of the distance in radii: about 1 at 0.9 and 0.5 at 1.8.
                // Where c > 1 the pixel is c * grey capped at 255; farther out, the source is
                // mixed toward grey by cc. k adds the squared spoke weight times c, up to 255.
                const double c = 0.9 / (l + 0.001);
                const double cc = std::clamp(c, 0.0, 1.0);
                const double k = std::clamp(w * c, 0.0, 1.0);
                const double base_over = std::clamp(std::trunc(c * grey), 0.0, 255.0);
                for (int ch = 0; ch < 3; ++ch) {
                    const double base = c > 1 ? base_over : std::trunc(in[ch] * (1 - cc) + grey * cc);
                    out[ch] = std::uint8_t(std::clamp(std::trunc(k * 255 + base), 0.0, 255.0));
                }
                out[alpha_byte] = in[alpha_byte];
            }
        }
    });
}

} // namespace velmora
