/*
 * GoogleTest checks of the colour chooser's geometry and state. Free functions map strip columns,
 * hue column rows and triangle points to colour values and back, and draw the strip, column and
 * triangle bitmaps, filling every pixel outside the drawn parts with the face colour passed in.
 * tcolour_chooser keeps a mode and three boxes. show, set_mode, set_box and the press calls update
 * the boxes, and set_mode returns a colour only when switching changes it. The colour picker's
 * square and hue strip, and hexadecimal colour text, are checked at the end.
 */
#include "core/colour/colour_chooser.h"
#include "core/filters/colour_adjust.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Background colour passed to the picture functions; pixels outside the drawn parts must come back
// as exactly this value.
constexpr TColor face = 0x00C0C0C0;

// Builds a TColor from the pixel's red, green and blue bytes only, so alpha plays no part in the
// comparisons.
TColor pixel_colour(const Tfbitmap& bitmap, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = bitmap.pixel(x, y);
    return make_color(p[red_byte], p[green_byte], p[blue_byte]);
}

// Expected colours go through hsv_to_rgb, so they carry the same rounding as the code under test.
TColor hsv_colour(std::int32_t h, std::int32_t s, std::int32_t v)
{
    const trgb rgb = hsv_to_rgb(h, s, v);
    return make_color(rgb.red, rgb.green, rgb.blue);
}

TEST(colour_chooser, strips_and_column_map_pixels_to_values_and_back)
{
    struct tcase {
        std::int32_t x, value, hue;
    };
    // Column 4 is 0, column 88 is 252 (hue round(84 * 4.235) = 356); beyond
    // the strip the values are clamped.
    for (const tcase& c :
         {tcase{0, 0, 0}, {4, 0, 0}, {5, 3, 4}, {50, 138, 195}, {88, 252, 356}, {89, 255, 360}, {200, 255, 360}}) {
        // Value is (x - 4) * 3, so column 50 gives 46 * 3 = 138, and hue is round((x - 4) *
        // 4.235), giving round(194.8) = 195.
        EXPECT_EQ(strip_value_at(c.x), c.value) << c.x;
        EXPECT_EQ(strip_hue_at(c.x), c.hue) << c.x;
        EXPECT_EQ(hue_column_hue_at(c.x), c.hue) << c.x;
    }
    // Every column's value and hue put the marker back on that column.
    for (std::int32_t x = 4; x <= 88; ++x) {
        EXPECT_EQ(strip_marker_x(strip_value_at(x)), x);
        EXPECT_EQ(strip_hue_marker_x(strip_hue_at(x)), x);
        EXPECT_EQ(hue_column_marker_y(hue_column_hue_at(x)), x + 4);
    }
    // The top values 255 and 360 put the marker one past column 88.
    EXPECT_EQ(strip_marker_x(255), 89);
    EXPECT_EQ(strip_hue_marker_x(360), 89);
}

TEST(colour_chooser, triangle_points_are_clamped_to_the_rows_of_the_triangle)
{
    struct tcase {
        tpoint in, out;
    };
    // The triangle's rows run from 1 to 86 and are widest at rows 43 and 44 (x up to 85),
    // narrowing to x of 1 at both ends; points outside are moved to the nearest row and then to
    // that row's edge, and points inside are unchanged.
    for (const tcase& c : {tcase{{-5, -5}, {0, 1}},
                           {{5, 0}, {1, 1}},
                           {{200, 42}, {83, 42}},
                           {{200, 43}, {85, 43}},
                           {{200, 44}, {85, 44}},
                           {{200, 86}, {1, 86}},
                           {{200, 300}, {1, 86}},
                           {{10, 20}, {10, 20}}})
        EXPECT_EQ(clamp_to_triangle(c.in), c.out) << c.in.x << ',' << c.in.y;
}

TEST(colour_chooser, triangle_colours_and_marker_positions)
{
    // The top row's left pixel: saturation 0, brightness 255 - round(255 / 87).
    EXPECT_EQ(triangle_colour(200, 0, 1), 0x00FCFCFCu);
    // A point on the widest row at hue 0 gives saturation 252 and brightness 129.
    EXPECT_EQ(triangle_colour(0, 85, 43), hsv_colour(0, 252, 129));
    EXPECT_EQ(triangle_colour(120, 1, 86), hsv_colour(120, 127, 3));
    struct tcase {
        std::int32_t s, v;
        tpoint marker;
    };
    // Full brightness puts the marker at (0, 0) whatever the saturation, and brightness 0 puts it
    // at (0, 87).
    for (const tcase& c : {tcase{0, 255, {0, 0}},
                           {255, 255, {0, 0}},
                           {0, 0, {0, 87}},
                           {255, 128, {86, 43}},
                           {128, 128, {43, 43}},
                           {255, 64, {44, 65}},
                           {100, 200, {15, 19}}})
        EXPECT_EQ(triangle_marker(c.s, c.v), c.marker) << c.s << ' ' << c.v;

    // The bitmap is triangle_side square; only each row's span is drawn, so (2, 1), (86, 43) and
    // (2, 86) fall just outside it and keep the face colour.
    const Tfbitmap triangle = hsb_triangle(0, face);
    ASSERT_EQ(triangle.width(), triangle_side);
    ASSERT_EQ(triangle.height(), triangle_side);
    EXPECT_EQ(pixel_colour(triangle, 0, 0), face);
    EXPECT_EQ(pixel_colour(triangle, 1, 1), triangle_colour(0, 1, 1));
    EXPECT_EQ(pixel_colour(triangle, 2, 1), face);
    EXPECT_EQ(pixel_colour(triangle, 85, 43), triangle_colour(0, 85, 43));
    EXPECT_EQ(pixel_colour(triangle, 86, 43), face);
    EXPECT_EQ(pixel_colour(triangle, 1, 86), triangle_colour(0, 1, 86));
    EXPECT_EQ(pixel_colour(triangle, 2, 86), face);
}

// Greyscale shows 20 for (10, 20, 31) with the other two boxes 0, and in every mode the preview
// keeps the exact colour shown rather than one rebuilt from the boxes.
TEST(colour_chooser, showing_a_colour_fills_the_boxes_of_the_mode_and_keeps_it)
{
    const TColor colour = make_color(10, 20, 31);
    const thsv hsv = rgb_to_hsv(10, 20, 31);
    struct tcase {
        tchooser_mode mode;
        std::array<std::int32_t, 3> boxes;
    };
    for (const tcase& c : {tcase{tchooser_mode::rgb, {10, 20, 31}},
                           {tchooser_mode::hsb_sliders, {hsv.hue, hsv.saturation, hsv.value}},
                           {tchooser_mode::hsb_triangle, {hsv.hue, hsv.saturation, hsv.value}},
                           {tchooser_mode::greyscale, {20, 0, 0}}}) {
        tcolour_chooser chooser;
        chooser.set_mode(c.mode);
        chooser.show(colour);
        EXPECT_EQ(chooser.boxes(), c.boxes) << int(c.mode);
        EXPECT_EQ(chooser.preview(), colour) << int(c.mode);
    }
}

TEST(colour_chooser, switching_modes_converts_the_colour)
{
    tcolour_chooser chooser;
    EXPECT_EQ(chooser.set_mode(tchooser_mode::rgb), std::nullopt);
    chooser.set_box(0, 10);
    chooser.set_box(1, 20);
    // The third box completes 10, 20, 31, and set_box returns the colour that results.
    EXPECT_EQ(chooser.set_box(2, 31), make_color(10, 20, 31));
    EXPECT_EQ(chooser.set_mode(tchooser_mode::hsb_sliders), std::nullopt);
    const thsv hsv = rgb_to_hsv(10, 20, 31);
    EXPECT_EQ(chooser.boxes(), (std::array{hsv.hue, hsv.saturation, hsv.value}));
    EXPECT_EQ(chooser.preview(), make_color(10, 20, 31));
    EXPECT_EQ(chooser.set_mode(tchooser_mode::palette), std::nullopt);
    EXPECT_EQ(chooser.preview(), make_color(10, 20, 31));
    // Greyscale turns the colour into its grey, which the foreground takes.
    EXPECT_EQ(chooser.set_mode(tchooser_mode::greyscale), make_color(20, 20, 20));
    EXPECT_EQ(chooser.set_mode(tchooser_mode::rgb), std::nullopt);
    EXPECT_EQ(chooser.boxes(), (std::array{20, 20, 20}));
    // Ids 0 and 6 both give hsb_triangle.
    EXPECT_EQ(chooser_mode_from_id(0), tchooser_mode::hsb_triangle);
    EXPECT_EQ(chooser_mode_from_id(6), tchooser_mode::hsb_triangle);
    EXPECT_EQ(chooser_mode_from_id(5), tchooser_mode::greyscale);
}

// Hue boxes are clamped to 0 to 360 and saturation and value to 0 to 255, so the boxes read 360,
// 0, 255.
TEST(colour_chooser, boxes_and_strips_are_clamped_to_their_ranges)
{
    tcolour_chooser chooser;
    chooser.set_mode(tchooser_mode::hsb_sliders);
    chooser.set_box(0, 400);
    chooser.set_box(1, -5);
    chooser.set_box(2, 999);
    EXPECT_EQ(chooser.boxes(), (std::array{360, 0, 255}));
    // Column 30 gives hue round(26 * 4.235) = 110, combined with the clamped saturation 0 and
    // value 255.
    EXPECT_EQ(chooser.press_strip(0, 30), hsv_colour(110, 0, 255));
    EXPECT_EQ(chooser.press_strip(1, 200), hsv_colour(110, 255, 255));
    // Column 4 is value 0, so the result is black whatever the hue.
    EXPECT_EQ(chooser.press_strip(2, 4), 0u);

    chooser.set_mode(tchooser_mode::rgb);
    // RGB boxes clamp 300 to 255; the green strip at column 88 then gives 252 while red stays 255.
    EXPECT_EQ(chooser.set_box(0, 300), make_color(255, 0, 0));
    EXPECT_EQ(chooser.press_strip(1, 88), make_color(255, 252, 0));
    chooser.set_mode(tchooser_mode::greyscale);
    // The grey box clamps 256 to 255, giving white.
    EXPECT_EQ(chooser.set_box(0, 256), 0x00FFFFFFu);
}

TEST(colour_chooser, triangle_picks_set_saturation_and_value_and_the_column_sets_the_hue)
{
    tcolour_chooser chooser;
    chooser.show(make_color(255, 0, 0));
    // triangle_marker gives (0, 0) for the same saturation and value, but the chooser's marker
    // reads (0, 1).
    EXPECT_EQ(chooser.marker(), (tpoint{0, 1}));
    // The top row's left pixel.
    EXPECT_EQ(chooser.press_triangle({-3, 1}), 0x00FCFCFCu);
    // Picking in the triangle leaves the hue box at 0 and sets saturation 0 and value 252.
    EXPECT_EQ(chooser.boxes(), (std::array{0, 0, 252}));
    const TColor picked = chooser.press_triangle({40, 40});
    EXPECT_EQ(picked, triangle_colour(0, 40, 40));
    const trgb rgb = split_color(picked);
    const thsv hsv = rgb_to_hsv(rgb.red, rgb.green, rgb.blue);
    EXPECT_EQ(chooser.boxes(), (std::array{0, hsv.saturation, hsv.value}));
    // A new hue keeps the marker and takes the triangle's pixel under it.
    EXPECT_EQ(chooser.press_hue_column(32), triangle_colour(119, 40, 40));
    // The hue for row 32 is round(28 * 4.235) = 119, and the triangle pixel under the unmoved
    // marker (40, 40) gives the colour.
    EXPECT_EQ(chooser.boxes()[0], 119);
    // Typing S or V moves the marker.
    chooser.set_box(1, 128);
    chooser.set_box(2, 128);
    // The marker for saturation 128 and value 128 is (43, 43), the same point triangle_marker
    // gives.
    EXPECT_EQ(chooser.marker(), (tpoint{43, 43}));
}

TEST(colour_chooser, strip_and_column_pictures)
{
    tcolour_chooser chooser;
    chooser.set_mode(tchooser_mode::rgb);
    chooser.show(make_color(100, 10, 20));
    const Tfbitmap red = slider_strip(chooser, 0, face);
    ASSERT_EQ(red.width(), strip_width);
    ASSERT_EQ(red.height(), strip_height);
    // A black frame runs from (3, 4) to (89, 13), with the face colour outside it.
    EXPECT_EQ(pixel_colour(red, 2, 4), face);
    EXPECT_EQ(pixel_colour(red, 3, 4), 0u);
    EXPECT_EQ(pixel_colour(red, 89, 13), 0u);
    EXPECT_EQ(pixel_colour(red, 90, 13), face);
    // Inside the frame only the strip's own component varies, from 0 at column 4 to 252 at column
    // 88; green 10 and blue 20 stay fixed.
    EXPECT_EQ(pixel_colour(red, 4, 5), make_color(0, 10, 20));
    EXPECT_EQ(pixel_colour(red, 88, 12), make_color(252, 10, 20));
    EXPECT_EQ(red.pixel(50, 8)[alpha_byte], 255);

    chooser.set_mode(tchooser_mode::hsb_sliders);
    // In HSB mode each strip varies only its own component, 195 for hue or 138 for the others at
    // column 50, and takes the other two from the boxes.
    EXPECT_EQ(pixel_colour(slider_strip(chooser, 0, face), 50, 8), hsv_colour(195, 255, 255));
    const std::array<std::int32_t, 3> hsb = chooser.boxes();
    EXPECT_EQ(pixel_colour(slider_strip(chooser, 1, face), 50, 8), hsv_colour(hsb[0], 138, hsb[2]));
    EXPECT_EQ(pixel_colour(slider_strip(chooser, 2, face), 50, 8), hsv_colour(hsb[0], hsb[1], 138));
    chooser.set_mode(tchooser_mode::greyscale);
    EXPECT_EQ(pixel_colour(slider_strip(chooser, 0, face), 50, 8), make_color(138, 138, 138));

    const Tfbitmap column = hue_column(face);
    ASSERT_EQ(column.width(), hue_column_width);
    ASSERT_EQ(column.height(), hue_column_height);
    // The hue column has a black frame at (4, 3) and (13, 89); the hue runs from 0 at (5, 4) to
    // 356 at (12, 88).
    EXPECT_EQ(pixel_colour(column, 4, 3), 0u);
    EXPECT_EQ(pixel_colour(column, 3, 3), face);
    EXPECT_EQ(pixel_colour(column, 5, 4), hsv_colour(0, 255, 255));
    EXPECT_EQ(pixel_colour(column, 12, 88), hsv_colour(356, 255, 255));
    EXPECT_EQ(pixel_colour(column, 13, 89), 0u);
}

TEST(colour_picker, square_and_strip_pictures_and_picks)
{
    const Tfbitmap square = picker_square(0);
    ASSERT_EQ(square.width(), picker_square_side);
    // The square has a black border; inside it x raises saturation and y lowers brightness, so (1,
    // 1) is white and (256, 1) is full red.
    EXPECT_EQ(pixel_colour(square, 0, 0), 0u);
    EXPECT_EQ(pixel_colour(square, 1, 1), 0x00FFFFFFu);
    EXPECT_EQ(pixel_colour(square, 256, 1), make_color(255, 0, 0));
    EXPECT_EQ(pixel_colour(square, 256, 256), 0u);
    EXPECT_EQ(pixel_colour(square, 257, 257), 0u);

    const Tfbitmap strip = picker_hue_strip(face);
    ASSERT_EQ(strip.width(), picker_strip_width);
    ASSERT_EQ(strip.height(), picker_strip_height);
    EXPECT_EQ(pixel_colour(strip, 3, 3), face);
    EXPECT_EQ(pixel_colour(strip, 4, 4), 0u);
    EXPECT_EQ(pixel_colour(strip, 5, 5), hsv_colour(4, 255, 255));
    EXPECT_EQ(pixel_colour(strip, 364, 14), hsv_colour(353, 255, 255));
    EXPECT_EQ(pixel_colour(strip, 366, 16), face);

    struct tcase {
        tpoint at;
        std::array<std::int32_t, 2> sv;
    };
    // Inside the square, saturation is x - 1 and value is 256 - y, so (129, 129) gives 128 and
    // 127; points outside are clamped, as (300, -4) gives 255 and 255.
    for (const tcase& c : {tcase{{0, 0}, {0, 255}},
                           {{1, 1}, {0, 255}},
                           {{129, 129}, {128, 127}},
                           {{256, 256}, {255, 0}},
                           {{300, -4}, {255, 255}}})
        EXPECT_EQ(picker_square_pick(c.at), c.sv) << c.at.x << ',' << c.at.y;
    EXPECT_EQ(picker_strip_pick(0), 0);
    // The strip's hue is x - 4, so 100 gives 96, and it is clamped at 360 from 364 on.
    EXPECT_EQ(picker_strip_pick(100), 96);
    EXPECT_EQ(picker_strip_pick(364), 360);
    EXPECT_EQ(picker_strip_pick(369), 360);

    // Typed R, G, B stay as typed even where H, S, V would not give them back.
    const thsv hsv = rgb_to_hsv(10, 20, 31);
    const tpicker_colour typed = picker_from_rgb(make_color(10, 20, 31));
    EXPECT_EQ(typed.colour, make_color(10, 20, 31));
    EXPECT_EQ((thsv{typed.hue, typed.saturation, typed.value}), hsv);
    // Hue clamps to 360, saturation to 0 and value to 255, which gives white.
    const tpicker_colour clamped = picker_from_hsv(400, -1, 300);
    EXPECT_EQ((thsv{clamped.hue, clamped.saturation, clamped.value}), (thsv{360, 0, 255}));
    EXPECT_EQ(clamped.colour, 0x00FFFFFFu);
    EXPECT_EQ(picker_from_hsv(120, 255, 255).colour, make_color(0, 255, 0));
}

TEST(colour_picker, hexadecimal_colours)
{
    EXPECT_EQ(parse_hex_colour("00ff80"), make_color(0, 255, 128));
    EXPECT_EQ(parse_hex_colour("A0b1C2"), make_color(0xA0, 0xB1, 0xC2));
    // Only exactly six hexadecimal digits in either case are accepted, with no sign, prefix or
    // spaces; hex_colour writes them in upper case, and parsing it gives back the same colour.
    for (const char* refused : {"", "00ff8", "00ff800", "00fg80", " 0ff80", "+0ff80", "0x00ff"})
        EXPECT_EQ(parse_hex_colour(refused), std::nullopt) << refused;
    EXPECT_EQ(hex_colour(make_color(0, 255, 128)), "00FF80");
    for (const TColor colour : {0u, 0x00FFFFFFu, 0x00D06148u, 0x000A141Fu})
        EXPECT_EQ(parse_hex_colour(hex_colour(colour)), colour);
}

} // namespace
} // namespace velmora
