/*
 * Turns a flattened picture into the bytes of JPEG, PNG, GIF, HTML table or Windows icon files:
 * each builder returns a byte vector, and the write_ functions hand that vector to
 * write_file_atomically. Paletted outputs go through colour reduction first, either an exact
 * colour list or optimal_palette, then map_to_palette. The GIF and icon builders add one
 * transparent entry for a key colour. Every builder but the HTML table refuses an empty picture
 * before any encoder runs, and JPEG and GIF failures become velmora_error("@ch_error") with a
 * detail naming the format.
 */
#include "core/formats/output_formats.h"

#include "core/document/error.h"
#include "core/document/rounding.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/jpeg_support.h"
#include "core/formats/png_encoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <gif_lib.h>

namespace velmora {

namespace {

// Size limits, empty pictures and library failures all end here, so callers see one message key
// with a detail that names the cause.
[[noreturn]] void encoder_failure(const std::string& detail)
{
    throw velmora_error("@ch_error", detail);
}

// ---- JPEG ----

struct tjpeg_compressor {
    // Owns the libjpeg state across the setjmp in jpeg_run. A failed run leaves from the middle of
    // compression, so the destructor is what releases the compressor and the output buffer,
    // whichever step failed.
    jpeg_compress_struct info{};
    tjpeg_error error{};
    // Allocated and grown by libjpeg's memory destination; size counts the bytes written so far.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Set only after jpeg_create_compress has run, so a failure before that point never destroys
    // an uninitialised compressor.
    bool created = false;
    ~tjpeg_compressor()
    {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

// Returns false when libjpeg reports an error, with the message left in c.error for the caller.
bool jpeg_run(tjpeg_compressor& c, const Tfbitmap& picture, const tjpeg_settings& settings)
{
    c.info.err = jpeg_std_error(&c.error.manager);
    c.error.manager.error_exit = jpeg_fail;
    // A nonzero return means the error handler came back here; returning false leaves all cleanup
    // to the tjpeg_compressor destructor.
    if (setjmp(c.error.jump))
        return false;
    jpeg_create_compress(&c.info);
    c.created = true;
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = JDIMENSION(picture.width());
    c.info.image_height = JDIMENSION(picture.height());
    c.info.input_components = 4;
    // The bitmap stores blue, green, red, alpha; this libjpeg-turbo colour space reads the bytes
    // as they lie and ignores the fourth.
    c.info.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&c.info);
    // Quality is clamped, so 0 encodes as 1 and 150 as 100. jpeg_set_defaults must come first
    // because the later calls adjust the tables it sets up.
    jpeg_set_quality(&c.info, std::clamp(settings.quality, 1, 100), TRUE);
    if (settings.progressive)
        jpeg_simple_progression(&c.info);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        // libjpeg takes non-const rows but only reads from them.
        JSAMPROW row = const_cast<JSAMPROW>(picture.row(std::int32_t(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

// ---- PNG ----

tpng_image true_colour(const Tfbitmap& picture, bool with_alpha = false)
{
    tpng_image image;
    image.width = picture.width();
    image.height = picture.height();
    image.with_alpha = with_alpha;
    // step is the packed pixel width that pixel_bytes() reports for the alpha choice. Rows lie end
    // to end with no padding, width × height × step bytes, red first whatever order the bitmap
    // uses.
    const std::size_t step = image.pixel_bytes();
    image.rows.resize(std::size_t(image.width) * std::size_t(image.height) * step);
    std::uint8_t* dst = image.rows.data();
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x, p += 4, dst += step) {
            dst[0] = p[red_byte];
            dst[1] = p[green_byte];
            dst[2] = p[blue_byte];
            if (with_alpha)
                dst[3] = p[alpha_byte];
        }
    }
    return image;
}

// Takes the reduced picture by value so its palette and one-byte index rows can be moved into the
// PNG image.
tpng_image paletted(tpalette_picture reduced)
{
    tpng_image image;
    image.width = reduced.width;
    image.height = reduced.height;
    image.paletted = true;
    image.palette = std::move(reduced.palette);
    image.rows = std::move(reduced.indexes);
    return image;
}

// ---- GIF ----

int gif_write_memory(GifFileType* gif, const GifByteType* data, int length)
{
    // libgif hands each encoded chunk to this function. The vector given to EGifOpen as user data
    // collects the whole file, and returning length reports that the write succeeded.
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

std::vector<std::uint8_t> gif_file(const tpalette_picture& image, int transparent_index)
{
    // GIF screen and image descriptors store each side in 16 bits.
    if (image.width > 0xFFFF || image.height > 0xFFFF)
        encoder_failure("GIF files hold at most 65535 pixels a side");
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write_memory, &error);
    if (!gif)
        encoder_failure(std::string("GIF: ") + GifErrorString(error));
    // GIF colour tables hold a power of two entries, at least two. A 5-colour palette gets a table
    // of 8, and the last 3 entries are black.
    int size = 2;
    while (size < int(image.palette.size()))
        size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    if (!map) {
        EGifCloseFile(gif, &error);
        throw std::bad_alloc();
    }
    for (int i = 0; i < size; ++i) {
        const trgb c = std::size_t(i) < image.palette.size() ? image.palette[std::size_t(i)] : trgb{};
        map->Colors[i] = {c.red, c.green, c.blue};
    }
    bool ok = true;
    // Only GIF89a has the extension block that carries transparency, so the version is raised only
    // when there is a transparent index.
    EGifSetGifVersion(gif, transparent_index >= 0);
    ok = ok && EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map) != GIF_ERROR;
    if (ok && transparent_index >= 0) {
        // A graphics control block whose flag byte marks the last byte as the transparent index;
        // the delay stays zero.
        const GifByteType control[4] = {0x01, 0, 0, GifByteType(transparent_index)};
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_ERROR;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) != GIF_ERROR;
    // Each row is width index bytes, and the loop stops at the first line that fails.
    for (std::int32_t y = 0; ok && y < image.height; ++y)
        ok = EGifPutLine(gif,
                         const_cast<GifPixelType*>(image.indexes.data() + std::size_t(y) * std::size_t(image.width)),
                         image.width) != GIF_ERROR;
    // The handle's error is saved before EGifCloseFile frees the handle. Closing runs even after a
    // failed step, and the saved error is reported in preference to the close's own.
    const int last_error = gif->Error;
    GifFreeMapObject(map);
    ok = EGifCloseFile(gif, &error) != GIF_ERROR && ok;
    if (!ok)
        encoder_failure(std::string("GIF: ") + GifErrorString(last_error ? last_error : error));
    return out;
}

void check_not_empty(const Tfbitmap& picture)
{
    if (picture.empty())
        encoder_failure("empty picture");
}

} // namespace

std::vector<std::uint8_t> encode_jpeg(const Tfbitmap& picture, const tjpeg_settings& settings)
{
    check_not_empty(picture);
    // libjpeg refuses sides above 65500 pixels, so the limit is checked before any work is done.
    if (picture.width() > 65500 || picture.height() > 65500)
        encoder_failure("JPEG files hold at most 65500 pixels a side");
    tjpeg_compressor c;
    if (!jpeg_run(c, picture, settings))
        encoder_failure(std::string("JPEG: ") + c.error.message);
    // The bytes are copied out before c's destructor frees libjpeg's buffer.
    return std::vector<std::uint8_t>(c.buffer, c.buffer + c.size);
}

void write_jpeg(const Tfbitmap& picture, const std::string& file_name, const tjpeg_settings& settings)
{
    write_file_atomically(file_name, encode_jpeg(picture, settings));
}

tpng_settings settle_png_settings(const Tfbitmap& picture, tpng_settings stored)
{
    // For example, a picture of 40 colours always gets the exact palette. A picture of 300 colours
    // stored as exact palette gets true colour, and a stored dithered 256-colour choice is kept.
    if (list_colours(picture, 256)) {
        stored.ra1 = false;
        stored.ra2 = false;
        stored.ra3 = true;
    } else if (stored.ra3) {
        stored.ra1 = true;
        stored.ra2 = false;
        stored.ra3 = false;
    }
    return stored;
}

std::vector<std::uint8_t> build_png(const Tfbitmap& picture, const tpng_settings& settings)
{
    check_not_empty(picture);
    // ra1 wins over the other flags. With all three flags false, the picture still gets the
    // optimal 256-colour palette below.
    if (settings.ra1)
        return encode_png(true_colour(picture));
    const dither_mode dither = dither_from_index(settings.dithermode);
    // An exact palette is tried only when ra3 is set and ra2 is not. list_colours gives none above
    // 256 colours, which falls through to the optimal palette.
    const auto exact = settings.ra3 && !settings.ra2 ? list_colours(picture, 256) : std::nullopt;
    if (exact)
        return encode_png(paletted(map_to_palette(picture, *exact, dither)));
    return encode_png(paletted(map_to_palette(picture, optimal_palette(picture, 256), dither)));
}

// Each pixel costs 43 bytes of markup, so a 100 × 100 picture makes a page of about 430 000 bytes.
// Alpha is not written.
std::vector<std::uint8_t> build_html_table(const Tfbitmap& picture)
{
    std::string page = "<HTML><HEAD><TITLE>Quorantel test</TITLE></HEAD><BODY>\n"
                       "<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=0>\n";
    constexpr char digits[] = "0123456789ABCDEF";
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        page += "<TR>\n";
        const std::uint8_t* p = picture.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x, p += 4) {
            page += "<TD WIDTH=1 HEIGHT=1 BGCOLOR=#";
            for (const int channel : {red_byte, green_byte, blue_byte}) {
                // Each channel is written as two upper-case hex digits, high nibble first, so a
                // red of 200 becomes C8.
                page += digits[p[channel] >> 4];
                page += digits[p[channel] & 15];
            }
            page += "></TD>\n";
        }
        page += "</TR>\n";
    }
    page += "</TABLE>\n</BODY></HTML>\n";
    return {page.begin(), page.end()};
}

std::vector<std::uint8_t> build_png_with_alpha(const Tfbitmap& picture)
{
    check_not_empty(picture);
    tpng_image image = true_colour(picture, true);
    // Quick effort trades file size for speed, which suits a copy handed on to other programs.
    image.effort = png_effort::quick;
    return encode_png(image);
}

void write_png(const Tfbitmap& picture, const std::string& file_name, const tpng_settings& settings)
{
    write_file_atomically(file_name, build_png(picture, settings));
}

tgif_encoding apply_gif_settings(const tgif_settings& settings)
{
    tgif_encoding encoding;
    // A custom count applies only when ra2 is set and ra1 is not; otherwise the default of 256
    // colours stays. nb_colors is clamped to 0..6: 0 gives black and white, 3 gives 1 << 5 = 32
    // colours, and 6 gives 256.
    if (!settings.ra1 && settings.ra2) {
        const int index = std::clamp(settings.nb_colors, 0, 6);
        encoding.black_and_white = index == 0;
        encoding.colours = index == 0 ? 2 : 1 << (index + 2);
    }
    encoding.dither = dither_from_index(settings.dither);
    encoding.lzw = settings.compression == 1;
    return encoding;
}

std::vector<std::uint8_t> encode_gif(const Tfbitmap& picture, const tgif_encoding& encoding)
{
    check_not_empty(picture);
    // Black and white uses a fixed two-entry palette. Any other count is clamped to 2..256 before
    // the palette is fitted to the picture.
    std::vector<trgb> palette = encoding.black_and_white
                                    ? std::vector<trgb>{{0, 0, 0}, {255, 255, 255}}
                                    : optimal_palette(picture, std::size_t(std::clamp(encoding.colours, 2, 256)));
    // -1 asks gif_file for no transparent entry and GIF87a output.
    return gif_file(map_to_palette(picture, std::move(palette), encoding.dither), -1);
}

void write_gif(const Tfbitmap& picture, const std::string& file_name, const tgif_settings& settings)
{
    write_file_atomically(file_name, encode_gif(picture, apply_gif_settings(settings)));
}

namespace {

// x and y must lie inside the picture; alpha is dropped.
trgb colour_at(const Tfbitmap& picture, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = picture.pixel(x, y);
    return {p[red_byte], p[green_byte], p[blue_byte]};
}

// The picture reduced to 255 colours plus one transparent entry (the last)
// that exactly the pixels of the key colour take.
tpalette_picture with_transparent_key(const Tfbitmap& picture, trgb key, int& transparent_index)
{
    // 255 colours, matched to the nearest entry without dither, leave room for one more entry so
    // every index still fits in a byte.
    tpalette_picture reduced = map_to_palette(picture, optimal_palette(picture, 255), dither_mode::nearest);
    // The transparent index comes right after the reduced palette, so it is 255 only when the
    // reduction used all 255 entries.
    transparent_index = int(reduced.palette.size());
    reduced.palette.push_back(key);
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        std::uint8_t* dst = reduced.indexes.data() + std::size_t(y) * std::size_t(picture.width());
        // Key pixels are matched on their original colours, not on the reduced ones, so a colour
        // that is merely close to the key stays visible.
        for (std::int32_t x = 0; x < picture.width(); ++x, p += 4)
            if (p[red_byte] == key.red && p[green_byte] == key.green && p[blue_byte] == key.blue)
                dst[x] = std::uint8_t(transparent_index);
    }
    return reduced;
}

// Box-filtered shrink so that neither side exceeds `limit`.
Tfbitmap shrink_to(const Tfbitmap& picture, std::int32_t limit)
{
    const std::int32_t w = picture.width(), h = picture.height();
    if (w <= limit && h <= limit)
        return picture;
    // For example, 1000 × 500 with a limit of 256 gives a scale of 0.256 and a 256 × 128 result;
    // each side is at least one pixel.
    const long double scale = static_cast<long double>(limit) / std::max(w, h);
    const auto nw = std::int32_t(std::max<std::int64_t>(1, round_half_even(w * scale)));
    const auto nh = std::int32_t(std::max<std::int64_t>(1, round_half_even(h * scale)));
    Tfbitmap out(nw, nh);
    for (std::int32_t y = 0; y < nh; ++y) {
        // Each output pixel averages the source block from y·h/nh to (y+1)·h/nh, and likewise in
        // x. The 64-bit products keep large sides from overflowing.
        const std::int32_t y0 = std::int32_t(std::int64_t(y) * h / nh), y1 = std::int32_t(std::int64_t(y + 1) * h / nh);
        for (std::int32_t x = 0; x < nw; ++x) {
            const std::int32_t x0 = std::int32_t(std::int64_t(x) * w / nw),
                               x1 = std::int32_t(std::int64_t(x + 1) * w / nw);
            std::uint64_t sum[4] = {0, 0, 0, 0}, n = 0;
            // Each block is at least one pixel wide and high, so n is never zero.
            for (std::int32_t sy = y0; sy < std::max(y1, y0 + 1); ++sy)
                for (std::int32_t sx = x0; sx < std::max(x1, x0 + 1); ++sx, ++n)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += picture.pixel(sx, sy)[c];
            // All four channels, alpha included, are averaged. (2·sum + n) / (2n) rounds halves
            // up, so a sum of 5 over 2 pixels gives 3.
            for (int c = 0; c < 4; ++c)
                out.pixel(x, y)[c] = std::uint8_t((2 * sum[c] + n) / (2 * n));
        }
    }
    return out;
}

} // namespace

std::vector<std::uint8_t> build_transparent_gif(const Tfbitmap& picture)
{
    check_not_empty(picture);
    int transparent = -1;
    // The bottom-left pixel's colour becomes the transparent one.
    const tpalette_picture reduced =
        with_transparent_key(picture, colour_at(picture, 0, picture.height() - 1), transparent);
    return gif_file(reduced, transparent);
}

std::vector<std::uint8_t> build_transparent_png(const Tfbitmap& picture)
{
    check_not_empty(picture);
    tpng_image image = true_colour(picture);
    const trgb key = colour_at(picture, 0, 0);
    // The pointer refers to a local, which stays valid while encode_png runs on the next line.
    image.key = &key;
    return encode_png(image);
}

std::vector<std::uint8_t> build_icon(const Tfbitmap& source)
{
    check_not_empty(source);
    // The key colour is taken before shrinking, so the picture's own corner decides.
    const trgb key = colour_at(source, 0, source.height() - 1);
    const Tfbitmap picture = shrink_to(source, 256);
    const std::int32_t w = picture.width(), h = picture.height();
    int transparent = -1;
    tpalette_picture reduced = with_transparent_key(picture, key, transparent);
    // Colour rows are padded to 4 bytes and mask rows to 32 bits. A width of 100 gives strides of
    // 100 and 16.
    const std::size_t xor_stride = (std::size_t(w) + 3) / 4 * 4;
    const std::size_t and_stride = (std::size_t(w) + 31) / 32 * 4;
    // The image is a 40-byte bitmap header, 256 palette entries of 4 bytes each, then the colour
    // rows and the mask rows.
    const std::size_t image_size = 40 + 256 * 4 + (xor_stride + and_stride) * std::size_t(h);
    tbyte_writer out(false);
    // The icon directory header: reserved, type 1 for an icon, and one image.
    out.u16(0);
    out.u16(1);
    out.u16(1);
    // One byte cannot hold 256, so a side of 256 is written as 0.
    out.u8(std::uint8_t(w == 256 ? 0 : w));
    out.u8(std::uint8_t(h == 256 ? 0 : h));
    out.u8(0);
    out.u8(0);
    out.u16(1);
    out.u16(8);
    out.u32(std::uint32_t(image_size));
    // The image starts after the 6-byte directory header and its single 16-byte entry.
    out.u32(22);
    out.u32(40);
    out.s32(w);
    // The stored height counts the colour rows and the mask rows together.
    out.s32(2 * h);
    out.u16(1);
    out.u16(8);
    out.u32(0);
    out.u32(std::uint32_t((xor_stride + and_stride) * std::size_t(h)));
    out.u32(0);
    out.u32(0);
    out.u32(256);
    out.u32(0);
    for (std::size_t i = 0; i < 256; ++i) {
        // The transparent entry is black so that the screen shows through unchanged.
        const trgb c = i < reduced.palette.size() && int(i) != transparent ? reduced.palette[i] : trgb{};
        out.u8(c.blue);
        out.u8(c.green);
        out.u8(c.red);
        out.u8(0);
    }
    // Rows are written bottom to top, as a bitmap with a positive height expects.
    for (std::int32_t y = h - 1; y >= 0; --y) {
        out.bytes(
            std::span<const std::uint8_t>(reduced.indexes.data() + std::size_t(y) * std::size_t(w), std::size_t(w)));
        out.zeros(xor_stride - std::size_t(w));
    }
    for (std::int32_t y = h - 1; y >= 0; --y) {
        // For each mask row, a bit is set, most significant first, for every transparent pixel.
        // For example, x = 9 sets 0x40 in the row's second byte.
        const std::size_t at = out.grow(and_stride);
        for (std::int32_t x = 0; x < w; ++x)
            if (reduced.indexes[std::size_t(y) * std::size_t(w) + std::size_t(x)] == transparent)
                out.at(at)[std::size_t(x) / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
    return std::move(out.buffer());
}

} // namespace velmora
