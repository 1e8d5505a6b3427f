#include "core/shell/print_layout.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using enum tsize_unit;
using enum tresolution_unit;

TEST(PrintLayout, FieldsFollowTheirUnits)
{
    struct tcase {
        double value;
        std::string shown;
    };
    const tcase cases[] = {
        // A 300 x 150 picture at 300 pixels/inch prints 2.54 x 1.27 cm, 1 x 0.5 inch.
        {printed_length(300, 300, per_inch, centimetres), "2.54"},
        {printed_length(150, 300, per_inch, centimetres), "1.27"},
        {printed_length(150, 300, per_inch, inches), "0.50"},
        // At 100 pixels/cm, 300 pixels are 3 cm.
        {printed_length(300, 100, per_centimetre, centimetres), "3.00"},
        {printed_length(300, 100, per_centimetre, inches), "1.18"},
        // 5.08 cm for 600 pixels is 300 pixels/inch; 2 inches for 600 is 118.11 pixels/cm.
        {resolution_for_length(600, 5.08, centimetres, per_inch), "300.00"},
        {resolution_for_length(600, 2, inches, per_centimetre), "118.11"},
        {resolution_for_length(600, 2, inches, per_inch), "300.00"},
        // A unit list converts its own field only.
        {convert_resolution(300, per_inch, per_centimetre), "118.11"},
        {convert_resolution(118.11, per_centimetre, per_inch), "299.9994"},
        {convert_resolution(72, per_inch, per_inch), "72.00"},
        {convert_length(2.54, centimetres, inches), "1.00"},
        {convert_length(1.5, inches, centimetres), "3.81"},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(decimal_text(c.value, c.shown.size() - c.shown.find('.') - 1), c.shown);
}

TEST(PrintLayout, PictureIsCentredAtThePrintersResolution)
{
    struct tcase {
        std::int32_t width, height;
        double ppi;
        tprint_page page;
        tprint_placement expected;
    };
    const tcase cases[] = {
        // 300 x 150 at 300 ppi on a 600 dpi printer: 600 x 300 printer pixels.
        {300, 150, 300, {4800, 6600, 600, 600}, {2100, 3150, 600, 300, true}},
        // Unequal printer resolutions stretch each side by its own.
        {300, 150, 300, {4800, 6600, 600, 1200}, {2100, 3000, 600, 600, true}},
        // Halves round to even: 5 x 96 / 64 = 7.5 -> 8, 3 x 96 / 64 = 4.5 -> 4.
        {5, 3, 64, {100, 100, 96, 96}, {46, 48, 8, 4, true}},
        // Exactly the page fits; one pixel more does not, nor does a page too short.
        {100, 100, 96, {100, 100, 96, 96}, {0, 0, 100, 100, true}},
        {101, 100, 96, {100, 100, 96, 96}, {0, 0, 101, 100, false}},
        {10, 300, 96, {100, 200, 96, 96}, {45, -50, 10, 300, false}},
    };
    for (const tcase& c : cases) {
        const tprint_placement p = place_on_page(c.width, c.height, c.ppi, c.page);
        EXPECT_EQ(p.left, c.expected.left);
        EXPECT_EQ(p.top, c.expected.top);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
        EXPECT_EQ(p.within_page, c.expected.within_page) << c.width << " x " << c.height;
    }
}

TEST(PrintLayout, PreviewScalesThePageRounded)
{
    EXPECT_EQ(preview_length(794, 10), 79);
    EXPECT_EQ(preview_length(1123, 10), 112);
    EXPECT_EQ(preview_length(25, 10), 2); // 2.5, half to even
    EXPECT_EQ(preview_length(794, 300), 2382);
    EXPECT_EQ(preview_length(3, 50), 2); // 1.5
}

} // namespace
} // namespace velmora
