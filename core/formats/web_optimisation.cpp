/*
 * Chooses between PNG and JPEG for web export. A picture of at most 256 colours takes a PNG
 * without any encoding; otherwise both files are built and the smaller one wins.
 */
#include "core/formats/web_optimisation.h"

namespace velmora {

tweb_recommendation recommend_web_format(const Tfbitmap& flat, std::uint64_t colours, tpng_settings png,
                                         const tjpeg_settings& jpeg)
{
    tweb_recommendation recommendation;
    const bool exact = colours <= 256;
    png.ra1 = !exact;
    png.ra2 = false;
    png.ra3 = exact;
    recommendation.png = png;
    if (exact)
        return recommendation;
    recommendation.png_file = build_png(flat, png);
    recommendation.jpeg_file = encode_jpeg(flat, jpeg);
    // A tie goes to JPEG: a 40,000-byte JPEG beats a 40,000-byte PNG.
    recommendation.format = recommendation.jpeg_file.size() <= recommendation.png_file.size()
                                ? tweb_recommendation::tformat::jpeg
                                : tweb_recommendation::tformat::png;
    return recommendation;
}

} // namespace velmora
