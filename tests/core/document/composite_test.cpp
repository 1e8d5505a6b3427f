/*
 * Checks the blend-mode table, the per-channel blend formulas, the span kernels of every kernel
 * set and the document compositor against the pixel-by-pixel functions of the reference namespace,
 * then the rules for merging, flat backgrounds and single-pixel repaints. The random documents
 * come from seeded mt19937 generators, so a failing seed gives the same pixels on every run. The
 * view checks follow one order: fill the view with noise, copy it as the expectation, recomposite
 * the view, then overwrite the expectation inside the image bounds with reference pixels. Anything
 * the reference does not reach must therefore keep its noise.
 */
#include "reference_composite.h"

#include "core/document/blend.h"
#include "core/document/blend_span.h"
#include "core/document/composite.h"
#include "core/document/layer_operations.h"
#include "core/shell/catalogue.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string_view>

namespace velmora {
namespace {

using test::random_raster;
using test::same_pixels;
using test::talpha;

TEST(BlendModes, RowsFollowTheirIdsUnderUniqueNamesAndTranslatedCaptions)
{
    // Each set records what earlier rows used, so a second insert of the same name, caption key or
    // PSD key returns false and fails the check.
    std::set<std::string_view> names, captions, psd_keys;
    for (std::size_t i = 0; i < blend_modes.size(); ++i) {
        const tblend_mode_row& mode = blend_modes[i];
        SCOPED_TRACE(mode.name);
        // A row's id must equal its position, so the table can be indexed directly by id.
        EXPECT_EQ(mode.id, i);
        EXPECT_EQ(&blend_mode_row(mode.id), &mode);
        EXPECT_TRUE(names.insert(mode.name).second);
        EXPECT_TRUE(captions.insert(mode.caption_key).second);
        // An empty PSD key is allowed; a non-empty one must be exactly four characters and must
        // not repeat another row's key.
        EXPECT_TRUE(mode.psd_key.empty() || (mode.psd_key.size() == 4 && psd_keys.insert(mode.psd_key).second));
        // Every caption key must have a catalogue row with non-empty English and French text.
        const auto& rows = chaines().rows();
        const auto caption =
            std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.key == mode.caption_key; });
        ASSERT_NE(caption, rows.end());
        EXPECT_FALSE(caption->text[language_english].empty());
        EXPECT_FALSE(caption->text[language_french].empty());
    }
    // An id one past the last row does not fail; the lookup falls back to the Normal row.
    EXPECT_EQ(&blend_mode_row(std::uint8_t(blend_modes.size())), &blend_modes[normal]);
}

TEST(Blend, TableOfCases)
{
    // Each case is mode, source channel, destination channel, alpha and expected byte. Examples:
    // multiply 128 over 200 is 128 * 200 / 255 = 100.4, which becomes 100; normal 1 over 0 at
    // alpha 0.5 is the tie 0.5, which goes to the even 0, while 3 gives 1.5 and goes to 2;
    // exclusion 128 with 128 is 256 - 128.5 = 127.498, which becomes 127.
    const struct {
        std::uint8_t mode;
        int s, d;
        float a;
        int expected;
    } cases[] = {
        {normal, 200, 10, 1.0f, 200},
        {normal, 200, 10, 0.0f, 10},
        {normal, 100, 0, 0.5f, 50},
        {normal, 1, 0, 0.5f, 0},
        {normal, 3, 0, 0.5f, 2},
        {multiply, 128, 200, 1.0f, 100},
        {multiply, 255, 77, 1.0f, 77},
        {screen, 0, 77, 1.0f, 77},
        {screen, 255, 3, 1.0f, 255},
        {overlay, 255, 127, 1.0f, 254},
        {overlay, 0, 128, 1.0f, 1},
        {hard_light, 127, 255, 1.0f, 254},
        {hard_light, 128, 0, 1.0f, 1},
        {average, 1, 0, 1.0f, 0},
        {average, 3, 0, 1.0f, 2},
        // Difference and Exclusion as their names promise.
        {difference, 200, 100, 1.0f, 100},
        {difference, 100, 200, 1.0f, 100},
        {difference, 200, 100, 0.5f, 100},
        {exclusion, 255, 100, 1.0f, 155},
        {exclusion, 0, 100, 1.0f, 100},
        {exclusion, 128, 128, 1.0f, 127},
        {7 + 5, 200, 10, 1.0f, 200}, // beyond the list: Normal
    };
    // The message names the failing case, because the loop runs every case without stopping.
    for (const auto& c : cases)
        EXPECT_EQ(blend_channel(c.mode, c.s, c.d, c.a), c.expected)
            << "mode " << int(c.mode) << " s " << c.s << " d " << c.d << " a " << c.a;
}

TEST(Blend, EveryModeLeavesDAtZeroAlphaAndMatchesTheFormulas)
{
    // A fixed seed makes the random alphas repeat from run to run.
    std::mt19937 random(7);
    for (int mode = 0; mode < blend_mode_count; ++mode)
        for (int d = 0; d < 256; d += 5)
            for (int s = 0; s < 256; s += 3) {
                // At alpha 0 every mode must return the destination unchanged, whatever the
                // source.
                ASSERT_EQ(blend_channel(std::uint8_t(mode), s, d, 0.0f), d);
                // The alpha is built the way the compositor builds it, from a random pixel alpha
                // byte and a random opacity. The formula itself is then compared with the
                // reference for the same triple.
                const float a = pixel_alpha(std::uint8_t(random()), opacity_factor(std::int32_t(random() % 256)));
                ASSERT_EQ(blend_channel(std::uint8_t(mode), s, d, a), reference::blend(std::uint8_t(mode), s, d, a))
                    << mode << " " << s << " " << d << " " << a;
            }
}

TEST(Blend, ExactTiesRoundToEven)
{
    // a = 0.5 exactly: 1 * 0.5 is a tie for every mode whose target is d + 1.
    EXPECT_EQ(mix_exact(1, 1, 0, 0.5f), 0);
    // 3 * 0.5 = 1.5 ties between 1 and 2 and goes to the even 2.
    EXPECT_EQ(mix_exact(3, 1, 0, 0.5f), 2);
    EXPECT_EQ(mix_exact(1, 1, 3, 0.5f), 4);
    EXPECT_EQ(mix_exact(255, 255, 2, 0.5f), 2);
    // A tie in a mode that divides by 255, through the fast path.
    EXPECT_EQ(blend_channel<multiply_blend>(255, 5, 0.5f), 5); // 5 + 0 * 0.5
    // Screen with a source of 0 gives back the destination, so 5 again.
    EXPECT_EQ(blend_channel<screen_blend>(0, 5, 0.5f), 5);
    EXPECT_EQ(blend_channel<exclusion_blend>(255, 0, 0.5f), 128); // 0 + 255 * 0.5 = 127.5
}

TEST(BlendSpan, EveryKernelSetGivesTheScalarFormulasBytes)
{
    std::mt19937 random(11);
    // An odd count leaves a tail that each vector kernel must finish on its own.
    constexpr std::int32_t count = 1003; // not a multiple of any vector width
    std::vector<std::uint32_t> src(count), mask(count);
    std::vector<std::uint8_t> below(4 * count);
    for (std::int32_t i = 0; i < count; ++i) {
        src[std::size_t(i)] = std::uint32_t(random());
        // Every fifth pixel gets its alpha byte cleared. Every seventh is forced opaque, so a
        // pixel at a multiple of 35 ends up opaque.
        if (i % 5 == 0)
            src[std::size_t(i)] &= 0x00FFFFFF; // transparent
        if (i % 7 == 0)
            src[std::size_t(i)] |= 0xFF000000; // opaque
        // Only bits 16 to 23 of each mask word are read below, as the mask level.
        mask[std::size_t(i)] = std::uint32_t(random());
        for (int c = 0; c < 4; ++c)
            below[4 * std::size_t(i) + std::size_t(c)] = std::uint8_t(random());
    }
    // The factors cover full opacity, about half, the smallest opacity, and 0.5 / 255, which makes
    // the alpha an exact half and produces rounding ties.
    const float factors[] = {opacity_factor(255), opacity_factor(128), opacity_factor(1), 0.5f / 255.0f};
    for (int mode = 0; mode < blend_mode_count; ++mode)
        for (float factor : factors)
            for (const std::uint32_t* levels : std::array<const std::uint32_t*, 2>{nullptr, mask.data()}) {
                // Only the first three bytes of each expected pixel are blended, so the kernels
                // must leave the fourth byte of the destination as it was for the buffers to
                // compare equal.
                std::vector<std::uint8_t> expected = below;
                for (std::int32_t i = 0; i < count; ++i) {
                    const auto* p = reinterpret_cast<const std::uint8_t*>(&src[std::size_t(i)]);
                    float a = pixel_alpha(p[alpha_byte], factor);
                    if (levels)
                        a = masked_alpha(a, std::uint8_t(levels[i] >> 16));
                    for (int c = 0; c < 3; ++c) {
                        std::uint8_t& d = expected[4 * std::size_t(i) + std::size_t(c)];
                        d = reference::blend(std::uint8_t(mode), p[c], d, a);
                    }
                }
                for (tkernel_set set : {tkernel_set::portable, tkernel_set::avx2, tkernel_set::avx512}) {
                    std::vector<std::uint8_t> out = below;
                    // blend_span_for hands back the kernel for this mode and set. It is called
                    // with source, mask levels, opacity factor, destination and pixel count.
                    blend_span_for(std::uint8_t(mode), set)(src.data(), levels, factor, out.data(), count);
                    ASSERT_EQ(out, expected)
                        << "mode " << mode << " factor " << factor << " mask " << bool(levels) << " set " << int(set);
                }
            }
}

// Every pair of channel values, through every mode and kernel set, at
// alphas that make exact halves (a = 1/2, 1/4 ...) and at ordinary ones.
TEST(BlendSpan, EveryChannelPairAgainstTheReference)
{
    // 65536 entries give every pairing of a source byte s and a destination byte d.
    std::vector<std::uint32_t> src(65536);
    std::vector<std::uint8_t> below(4 * src.size());
    for (std::uint32_t i = 0; i < src.size(); ++i) {
        const std::uint32_t s = i & 255, d = i >> 8;
        // Channel 0 carries s, channel 1 carries d and channel 2 carries s ^ d. The alpha walks
        // through values as i * 7 changes.
        src[i] = s | (d << 8) | ((s ^ d) << 16) | (std::uint32_t(255 - (i * 7) % 256) << 24);
        // The destination pixel swaps the roles: d, then s, then 255 - s, with a fixed alpha byte.
        // Channels 0 and 1 therefore see each pair both ways round.
        const std::uint32_t pixel_below = d | (s << 8) | ((255 - s) << 16) | 0x5A000000u;
        std::memcpy(&below[4 * std::size_t(i)], &pixel_below, 4);
    }
    for (int mode = 0; mode < blend_mode_count; ++mode)
        for (const float factor : {opacity_factor(255), opacity_factor(200), 0.5f / 255.0f, 0.25f / 255.0f}) {
            std::vector<std::uint8_t> expected = below;
            for (std::size_t i = 0; i < src.size(); ++i) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(&src[i]);
                const float a = pixel_alpha(p[alpha_byte], factor);
                for (std::size_t c = 0; c < 3; ++c)
                    expected[4 * i + c] = reference::blend(std::uint8_t(mode), p[c], expected[4 * i + c], a);
            }
            for (tkernel_set set : {tkernel_set::portable, tkernel_set::avx2, tkernel_set::avx512}) {
                std::vector<std::uint8_t> out = below;
                blend_span_for(std::uint8_t(mode), set)(src.data(), nullptr, factor, out.data(),
                                                        std::int32_t(src.size()));
                ASSERT_EQ(out, expected) << "mode " << mode << " factor " << factor << " set " << int(set);
            }
        }
}

// The flattened image as the reference composites it: opaque, pixel by pixel.
Tfbitmap reference_flat(const tdocument& doc)
{
    Tfbitmap flat(doc.width(), doc.height());
    // Opaque black underneath, so every pixel of the flattened result is opaque before the
    // reference mixes the layers over it.
    flat.fill_pixels(0, 0, 0, 255);
    for (std::int32_t y = 0; y < doc.height(); ++y)
        for (std::int32_t x = 0; x < doc.width(); ++x)
            reference::view_pixel(doc, tview_mapping{}, x, y, flat.pixel(x, y));
    return flat;
}

// Builds a 37 x 23 background and one layer per blend mode with a random size of 5 to 44 by 5 to
// 34, opacity 0 to 255 and a position from -15 to 34 across and -12 to 27 down. Layers can
// therefore hang past any edge of the image.
tdocument random_document(std::uint32_t seed, bool masks)
{
    std::mt19937 random(seed);
    tdocument doc = create_document("random");
    add_background(doc, random_raster(random, 37, 23, talpha::mixed), "Background");
    for (int mode = 0; mode < blend_mode_count; ++mode) {
        const std::int32_t w = 5 + std::int32_t(random() % 40), h = 5 + std::int32_t(random() % 30);
        tcalque& layer =
            add_layer(doc, random_raster(random, w, h, talpha::mixed), "layer", std::int32_t(random() % 256),
                      std::int32_t(random() % 50) - 15, std::int32_t(random() % 40) - 12, std::uint8_t(mode));
        // About one layer in five is hidden.
        layer.visible = random() % 5 != 0;
        // Only layers with an even mode get a mask. The mask is two pixels narrower, three taller
        // and shifted by (2, -1), so it both overhangs its layer and leaves part of it uncovered.
        // About one mask in four is switched off.
        if (masks && mode % 2 == 0) {
            layer.mask = std::make_unique<tcalque>();
            layer.mask->bitmap = random_raster(random, w - 2, h + 3, talpha::mixed);
            layer.mask->left = layer.left + 2;
            layer.mask->top = layer.top - 1;
            layer.mask_enabled = random() % 4 != 0;
        }
    }
    return doc;
}

TEST(Composite, FlattenMatchesTheReferenceForEveryModeWithAndWithoutMasks)
{
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        // Masks are built only for even seeds.
        const tdocument doc = random_document(seed, seed % 2 == 0);
        ASSERT_TRUE(same_pixels(flatten_image(doc), reference_flat(doc))) << "seed " << seed;
    }
}

// Recomposites a view of at most max_width x max_height and compares every
// pixel, alpha and the pixels beyond the image included, with the reference.
// The view holds noise first: layers past the image mix over what it held.
void expect_view_matches_reference(const tdocument& doc, const tview_mapping& m, std::int32_t max_width,
                                   std::int32_t max_height)
{
    std::mt19937 random(7);
    // The view is three pixels larger than the zoomed image, capped by the maximum size, so the
    // compositor has pixels past the image to deal with.
    Tfbitmap view = random_raster(random, std::min(int(doc.width() * m.z) + 3, max_width),
                                  std::min(int(doc.height() * m.z) + 3, max_height), talpha::mixed);
    // Taken before recompositing, so any pixel the reference does not overwrite keeps the noise
    // the view started with.
    Tfbitmap expected = view;
    recomposite_all(doc, view, m);
    // The reference covers columns up to width * zoom, one past the last image column, capped at
    // the view's last column. Columns after that must still hold the noise in the view as well.
    const std::int32_t x1 = std::min(std::int32_t(doc.width() * m.z), view.width() - 1);
    const std::int32_t y1 = std::min(std::int32_t(doc.height() * m.z), view.height() - 1);
    for (std::int32_t y = 0; y <= y1; ++y)
        for (std::int32_t x = 0; x <= x1; ++x)
            reference::view_pixel(doc, m, x, y, expected.pixel(x, y));
    ASSERT_TRUE(same_pixels(view, expected)) << "zoom " << m.z << " origin " << m.ox << "," << m.oy;
}

TEST(Composite, ViewMatchesTheReferenceAtEveryZoomAndSeveralOrigins)
{
    // One document with masks, reused for every zoom and origin.
    const tdocument doc = random_document(42, true);
    // The origins include fractional and negative offsets, so sampling starts partway into a pixel
    // and before the image.
    const std::pair<float, float> origins[] = {{0.0f, 0.0f}, {3.0f, 2.0f}, {0.4f, 1.7f}, {-0.6f, -0.3f}};
    for (int zoom = zoom_index_min; zoom <= zoom_index_max; ++zoom)
        for (auto [ox, oy] : origins)
            expect_view_matches_reference(doc, tview_mapping{zoom_factor(zoom), ox, oy}, 160, 120);
}

// Rows wider than the pieces they are mixed in, with masks that start and
// end inside a piece.
TEST(Composite, WideRowsMatchTheReference)
{
    std::mt19937 random(5);
    tdocument doc = create_document("wide");
    // A 1100-pixel background, much wider than the 700-pixel layers.
    add_background(doc, random_raster(random, 1100, 4, talpha::mixed), "Background");
    for (int mode = 0; mode < blend_mode_count; ++mode) {
        // Each mode gets a different opacity and a left edge 41 pixels further right, starting at
        // -37, and the top -1 puts one row above the image.
        tcalque& layer = add_layer(doc, random_raster(random, 700, 5, talpha::mixed), "layer", 60 + 25 * mode,
                                   41 * mode - 37, -1, std::uint8_t(mode));
        if (mode % 3 == 0) {
            layer.mask = std::make_unique<tcalque>();
            // Masks go on every third mode, 300 wide, starting 211 + 50 * mode pixels into the
            // layer, so they begin and end inside its row.
            layer.mask->bitmap = random_raster(random, 300, 3, talpha::mixed);
            layer.mask->left = layer.left + 211 + 50 * mode;
            layer.mask->top = 1;
            layer.mask_enabled = 1;
        }
    }
    ASSERT_TRUE(same_pixels(flatten_image(doc), reference_flat(doc)));
    // A wide view at each of these zooms, with a half-pixel horizontal origin.
    for (const int zoom : {zoom_index_100, 7, 8, 9, 10, 13})
        expect_view_matches_reference(doc, tview_mapping{zoom_factor(zoom), 1.5f, 0.0f}, 1400, 20);
}

// Views wholly over the image, where a magnified view reuses its rows, and
// views past its edges, at zooms that repeat pixels and zooms that skip them.
TEST(Composite, ViewsInsideAndAcrossTheImageMatchTheReference)
{
    const tdocument doc = random_document(7, true);
    struct tcase {
        int zoom;
        float ox, oy;
        std::int32_t width, height;
    };
    // Each case is zoom index, origin and view size. The sizes range from views well inside the
    // image to views that run far past it.
    const tcase cases[] = {{12, 5.5f, 3.2f, 40, 30},   {13, 0.0f, 0.0f, 90, 60},   {17, 20.3f, 10.7f, 64, 48},
                           {21, 1.9f, 0.1f, 300, 200}, {7, 0.0f, 0.0f, 9, 5},      {9, 2.5f, 1.5f, 30, 20},
                           {10, 0.3f, 0.6f, 200, 200}, {14, -0.6f, 2.0f, 100, 100}};
    for (const tcase& c : cases)
        expect_view_matches_reference(doc, tview_mapping{zoom_factor(c.zoom), c.ox, c.oy}, c.width, c.height);
}

// Zoomed-out views sample a flattened picture from the second view that finds
// the layers unchanged; every kind of change reaches the next view.
TEST(Composite, ZoomedOutViewsFollowEveryChangeOfTheLayers)
{
    tdocument doc = random_document(23, true);
    const tview_mapping m{zoom_factor(8), 0.7f, 0.2f};
    // Three views after each change. The cache is built on the second view that finds the layers
    // unchanged and is used after that, so a stale cache would show up by the third view.
    const auto views_match = [&](const char* after) {
        for (int view = 0; view < 3; ++view) {
            SCOPED_TRACE(testing::Message() << "view " << view << " after " << after);
            expect_view_matches_reference(doc, m, 160, 120);
        }
    };
    views_match("opening");
    // The views at this zoom must have built the zoomed-out source.
    ASSERT_TRUE(doc.zoomed_out_source);
    // Each step below makes one kind of change that the cached picture must not hide: a layer
    // pixel, a background pixel, an opacity, a visibility, a position, a mask switch, a blend mode
    // and a whole new raster.
    doc.layers[2]->bitmap.row(3)[1] ^= 0x5A;
    views_match("a written pixel");
    doc.layers.front()->bitmap.pixel(5, 5)[0] ^= 0x33;
    views_match("a written background pixel");
    doc.layers[4]->opacity = 255 - doc.layers[4]->opacity;
    views_match("an opacity");
    doc.layers[5]->visible = !doc.layers[5]->visible;
    views_match("a visibility");
    doc.layers[6]->left += 3;
    views_match("a move");
    doc.layers[2]->mask_enabled = !doc.layers[2]->mask_enabled;
    views_match("a mask turned on or off");
    // Cycling to the next mode, wrapping back to the first after the last.
    doc.layers[3]->blend_mode = std::uint8_t((doc.layers[3]->blend_mode + 1) % blend_mode_count);
    views_match("a blend mode");
    doc.layers[7]->bitmap = random_raster(12, 9, 3, talpha::mixed);
    views_match("a replaced raster");
}

// Paint on a layer, then composite only its rectangle: the view is the one a
// full recomposite gives.
TEST(Composite, DirtyRecompositeAtAZoomShowsThePaint)
{
    tdocument doc = random_document(11, true);
    tcalque& layer = *doc.layers[3];
    // trect is left, top, right, bottom, with the right and bottom edges exclusive. The painted
    // area is the part of this box the layer covers.
    const trect painted = intersect(layer.rect(), {4, 3, 19, 12});
    for (const int zoom : {7, 8, zoom_index_100, 14}) {
        const tview_mapping m{zoom_factor(zoom), 0.0f, 0.0f};
        // One pixel larger than the zoomed image in each direction.
        Tfbitmap view(std::int32_t(doc.width() * m.z) + 1, std::int32_t(doc.height() * m.z) + 1);
        view.fill_pixels(1, 2, 3, 4);
        Tfbitmap full = view;
        // The view is brought up to date before the paint, so only the partial composite can show
        // the change.
        recomposite_all(doc, view, m);
        for (std::int32_t y = painted.top; y < painted.bottom; ++y)
            for (std::int32_t x = painted.left; x < painted.right; ++x) {
                // Document coordinates become layer coordinates by subtracting the layer's origin.
                std::uint8_t* p = layer.bitmap.pixel(x - layer.left, y - layer.top);
                // The colour change depends on the zoom, and the alpha is inverted, so every pass
                // paints something new even though the layer keeps earlier passes' paint.
                p[0] = std::uint8_t(p[0] + 40 * zoom);
                p[alpha_byte] = std::uint8_t(255 - p[alpha_byte]);
            }
        // Only the painted rectangle is composited here, while the fresh copy gets a full
        // recomposite. The two must agree.
        composite_view(doc, view, m, painted);
        recomposite_all(doc, full, m);
        ASSERT_TRUE(same_pixels(view, full)) << "zoom " << zoom;
    }
}

TEST(Composite, PartialRectangleTouchesOnlyItsPixels)
{
    const tdocument doc = random_document(3, true);
    Tfbitmap view(doc.width(), doc.height());
    view.fill_pixels(9, 9, 9, 9);
    // The check below counts columns 10 to 20 and rows 5 to 8, both ends included, as the area
    // this call must draw.
    composite_view(doc, view, tview_mapping{}, {10, 5, 20, 8});
    const Tfbitmap full = flatten_image(doc);
    for (std::int32_t y = 0; y < view.height(); ++y)
        for (std::int32_t x = 0; x < view.width(); ++x) {
            const bool inside = x >= 10 && x <= 20 && y >= 5 && y <= 8;
            if (inside)
                ASSERT_EQ(std::memcmp(view.pixel(x, y), full.pixel(x, y), 3), 0) << x << "," << y;
            else
                ASSERT_EQ(view.pixel(x, y)[0], 9) << x << "," << y;
        }
}

tdocument plain_document(std::int32_t w, std::int32_t h, TColor colour)
{
    tdocument doc = create_document("plain");
    add_background(doc, w, h, colour, "Background");
    return doc;
}

Tfbitmap solid(std::int32_t w, std::int32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a)
{
    // Bytes are filled in blue, green, red, alpha order.
    Tfbitmap bitmap(w, h);
    bitmap.fill_pixels(b, g, r, a);
    return bitmap;
}

TEST(Composite, VisibilityPlacementAndMaskRules)
{
    // With a black 10-pixel mask at column 70, the masked layer shows only from column 80. The
    // shifted layer covers columns 0 to 9, and the layer at (500, 500) lies wholly outside the
    // image.
    tdocument doc = plain_document(100, 4, make_color(10, 10, 10));
    doc.layers[0]->visible = 0; // the background shows regardless
    tcalque& hidden = add_layer(doc, solid(100, 4, 200, 200, 200, 255), "hidden", 255, 0, 0, normal);
    hidden.visible = 0;
    add_layer(doc, solid(60, 4, 0, 0, 250, 255), "shifted", 255, -50, 0, normal);
    tcalque& masked = add_layer(doc, solid(20, 4, 0, 250, 0, 255), "masked", 255, 70, 0, normal);
    masked.mask = std::make_unique<tcalque>();
    masked.mask->bitmap = solid(10, 4, 0, 0, 0, 255); // hides only the left half
    masked.mask->left = 70;
    masked.mask_enabled = 1;
    add_layer(doc, solid(5, 5, 255, 255, 255, 255), "outside", 255, 500, 500, normal);

    const Tfbitmap flat = flatten_image(doc);
    // Document column 5 is layer column 55 of the shifted layer.
    EXPECT_EQ(flat.pixel(5, 0)[red_byte], 250);    // columns 50.. of the shifted layer
    EXPECT_EQ(flat.pixel(10, 0)[red_byte], 10);    // beyond it: background
    EXPECT_EQ(flat.pixel(75, 0)[green_byte], 10);  // under the mask
    EXPECT_EQ(flat.pixel(85, 0)[green_byte], 250); // beyond the mask: unmasked
}

TEST(Composite, FlatBackgroundOnlyWhereFlatteningWouldCopyIt)
{
    tdocument doc = plain_document(9, 5, make_color(30, 60, 90));
    tcalque& hidden = add_layer(doc, solid(9, 5, 200, 200, 200, 255), "hidden", 255, 0, 0, normal);
    hidden.visible = 0;
    // Only the background is visible and it is fully opaque, so the background's own bitmap stands
    // for the flattened image.
    const Tfbitmap* background = flat_background(doc);
    ASSERT_EQ(background, &doc.layers[0]->bitmap);
    EXPECT_TRUE(same_pixels(*background, flatten_image(doc)));

    hidden.visible = 1;
    // A visible layer above means a real flatten is needed, so there is no flat background.
    EXPECT_EQ(flat_background(doc), nullptr);
    hidden.visible = 0;
    doc.layers[0]->bitmap.pixel(8, 4)[alpha_byte] = 254; // flattening makes it opaque
    EXPECT_EQ(flat_background(doc), nullptr);
}

TEST(Merge, DownIsRefusedBetweenUpperLayersUnlessBothAreNormal)
{
    // The normal layer sits at index 1 and the multiply layer at 2. merge_layers takes the index
    // of the lower layer of the pair.
    tdocument doc = plain_document(4, 4, make_color(100, 100, 100));
    add_layer(doc, solid(4, 4, 50, 50, 50, 255), "normal", 255, 0, 0, normal);
    add_layer(doc, solid(4, 4, 128, 128, 128, 255), "multiply", 255, 0, 0, multiply);
    // A multiply layer onto a normal layer is refused, and the list keeps its three layers.
    EXPECT_FALSE(merge_layers(doc, 1));
    EXPECT_EQ(doc.layers.size(), 3u);

    // Onto the background it is done with the layer's own mode.
    doc.layers.erase(doc.layers.begin() + 1);
    set_current_layer(doc, 1);
    // With the multiply layer now directly above the background, the merge goes through and uses
    // multiply.
    ASSERT_TRUE(merge_layers(doc, 0));
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.current_layer, 0);
    EXPECT_EQ(doc.layers[0]->bitmap.pixel(0, 0)[red_byte], 50); // 100 * 128 / 255 = 50.2
    EXPECT_EQ(doc.layers[0]->bitmap.pixel(0, 0)[alpha_byte], 255);
}

TEST(Merge, TwoHalfTransparentLayersCombineTheirCoverage)
{
    tdocument doc = plain_document(10, 10, make_color(0, 0, 0));
    // Both layers are opaque red at opacity 128, with the lower one at (2, 3) and the upper one at
    // (4, 2), overlapping at columns 4 to 5, row 3 to 4.
    add_layer(doc, solid(4, 4, 0, 0, 200, 255), "lower", 128, 2, 3, normal);
    add_layer(doc, solid(4, 2, 0, 0, 100, 255), "upper", 128, 4, 2, normal);
    ASSERT_TRUE(merge_layers(doc, 1));
    const tcalque& merged = *doc.layers[1];
    // The merged layer covers the union of the two rectangles and has full opacity, so the
    // coverage lives in the pixels' alpha.
    EXPECT_EQ(merged.rect(), (trect{2, 2, 8, 7}));
    EXPECT_EQ(merged.opacity, 255);
    EXPECT_EQ(doc.current_layer, 1);

    // The same float that a pixel alpha of 255 at opacity 128 gives.
    const float a = float(255 / 255.0 * 128 / 255.0);
    // Coverage of one layer over another, a + a - a * a.
    const long double v = (long double)a + a - (long double)a * a;
    // Overlap at document (4, 3).
    const std::uint8_t* both = merged.bitmap.pixel(2, 1);
    // Where both layers lie, alpha is that coverage times 255, and red is the upper colour over
    // the lower, divided by the coverage.
    EXPECT_EQ(both[alpha_byte], round_half_even(v * 255));
    EXPECT_EQ(both[red_byte],
              round_half_even((100 * (long double)a + 200 * (long double)a * (1 - (long double)a)) / v));
    // Upper only at document (6, 2), lower only at (2, 3), neither at (6, 6).
    EXPECT_EQ(merged.bitmap.pixel(4, 0)[alpha_byte], 128);
    // Where only the upper layer lies, the pixel keeps its colour and carries 128 / 255 of
    // coverage as alpha 128.
    EXPECT_EQ(merged.bitmap.pixel(4, 0)[red_byte], 100);
    EXPECT_EQ(merged.bitmap.pixel(0, 1)[alpha_byte], 128);
    // Where neither layer lies, the merged pixel stays transparent.
    EXPECT_EQ(merged.bitmap.pixel(4, 4)[alpha_byte], 0);
}

TEST(Merge, DownUsesTheCurrentLayerAndAllFlattensEveryVisibleLayer)
{
    // The expected image is taken from the document before any merge; every later step must
    // reproduce it.
    tdocument doc = random_document(9, true);
    doc.layers[1]->visible = 1; // merging into the background does not look at visibility
    // Switching the mask off as well means the merge below and flatten_image see the same layer 1.
    doc.layers[1]->mask_enabled = 0;
    const Tfbitmap expected = flatten_image(doc);
    const std::size_t count = doc.layers.size();

    set_current_layer(doc, 0);
    // merge_down merges the current layer into the one beneath it. The background has nothing
    // beneath it, so it returns false.
    EXPECT_FALSE(merge_down(doc)); // nothing below the background
    set_current_layer(doc, 1);     // onto the background: always allowed
    doc.mask_editing = 1;
    // Merging also turns off mask editing, and the background becomes current.
    ASSERT_TRUE(merge_down(doc));
    EXPECT_EQ(doc.layers.size(), count - 1);
    EXPECT_EQ(doc.current_layer, 0);
    EXPECT_EQ(doc.mask_editing, 0);

    // Text flags on both survivors check that merging all layers clears them.
    doc.layers[1]->text.is_text = 1;
    doc.layers[0]->text.is_text = 1;
    // Flattens every visible layer into one selected layer that is no longer text.
    merge_all_layers(doc);
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.current_layer, 0);
    EXPECT_EQ(doc.layers[0]->selected, 1);
    EXPECT_EQ(doc.layers[0]->text.is_text, 0);
    EXPECT_TRUE(same_pixels(doc.layers[0]->bitmap, expected)); // flattened images are opaque
}

TEST(RepaintViewPixel, MixesEveryLayerAsNormal)
{
    tdocument doc = plain_document(4, 4, make_color(100, 100, 100));
    // A hidden layer in difference mode over grey 100.
    tcalque& layer = add_layer(doc, solid(4, 4, 0, 0, 200, 255), "difference", 255, 0, 0, difference);
    layer.visible = 0;
    Tfbitmap view = flatten_image(doc);
    // Only pixel (1, 1) is repainted; the rest of the view keeps the flattened image that ignored
    // the hidden layer.
    repaint_view_pixel(doc, view, tview_mapping{}, 1, 1);
    // The repaint gives the layer's own red 200 even though the layer is hidden. Difference of 200
    // and 100 would have given 100, so the layer is mixed as normal.
    EXPECT_EQ(view.pixel(1, 1)[red_byte], 200);
    EXPECT_EQ(view.pixel(2, 2)[red_byte], 100);
}

} // namespace
} // namespace velmora
