/*
 * Loads and stores the JPEG, PNG and GIF writer settings in the preferences, and writes a
 * flattened picture with the format table's writer picked by file extension. read_flat_settings
 * starts from each settings struct's initial values and reads every field back under the same
 * section and key pairs that the store functions write, clamping the ranged ones.
 * write_picture_file passes those settings to the format's writer and writes through an atomic
 * file sink that is committed only after the writer returns.
 */
#include "core/formats/picture_writers.h"

#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"
#include "core/shell/preferences.h"

#include <algorithm>

namespace velmora {

tflat_settings read_flat_settings()
{
    tflat_settings settings;
    tjpeg_settings& jpeg = settings.jpeg;
    // Quality is clamped to 1..100, so a stored 0 reads as 1 and a stored 150 as 100.
    jpeg.quality = std::clamp(read_int("jpeg", "quality", jpeg.quality), 1, 100);
    jpeg.progressive = read_bool("jpeg", "progressive", jpeg.progressive);
    jpeg.smoothing = read_bool("jpeg", "lissage", jpeg.smoothing);
    tpng_settings& png = settings.png;
    png.ra1 = read_bool("png", "ra1", png.ra1);
    png.ra2 = read_bool("png", "ra2", png.ra2);
    png.ra3 = read_bool("png", "ra3", png.ra3);
    png.dithermode = std::clamp(read_int("png", "dithermode", png.dithermode), 0, 6);
    tgif_settings& gif = settings.gif;
    gif.ra1 = read_bool("gif", "ra1", gif.ra1);
    gif.ra2 = read_bool("gif", "ra2", gif.ra2);
    // The colour count and dither are clamped to 0..6, like the PNG dither mode. Compression gets
    // no clamp.
    gif.nb_colors = std::clamp(read_int("gif", "nb_colors", gif.nb_colors), 0, 6);
    gif.dither = std::clamp(read_int("gif", "dither", gif.dither), 0, 6);
    gif.compression = read_int("gif", "compression", gif.compression);
    return settings;
}

// The values are stored exactly as given. Any clamping happens only when read_flat_settings reads
// them again.
void store_jpeg_settings(const tjpeg_settings& jpeg)
{
    write_int("jpeg", "quality", jpeg.quality);
    write_bool("jpeg", "progressive", jpeg.progressive);
    write_bool("jpeg", "lissage", jpeg.smoothing);
}

void store_png_settings(const tpng_settings& png)
{
    write_bool("png", "ra1", png.ra1);
    write_bool("png", "ra2", png.ra2);
    write_bool("png", "ra3", png.ra3);
    write_int("png", "dithermode", png.dithermode);
}

void store_gif_settings(const tgif_settings& gif)
{
    write_bool("gif", "ra1", gif.ra1);
    write_bool("gif", "ra2", gif.ra2);
    write_int("gif", "nb_colors", gif.nb_colors);
    write_int("gif", "dither", gif.dither);
    write_int("gif", "compression", gif.compression);
}

void write_picture_file(const Tfbitmap& flat, const std::string& file_name, const tflat_settings& settings)
{
    const tfile_format* format = find_file_format(lower_extension(file_name));
    // A table entry without a picture writer is refused the same way as an unknown extension.
    if (!format || !format->write_picture)
        throw velmora_error("@ch_error_file_format_unknown", file_name);
    // If the writer throws, commit is never reached.
    tatomic_file_sink sink(file_name);
    format->write_picture(flat, settings, sink);
    sink.commit();
}

} // namespace velmora
