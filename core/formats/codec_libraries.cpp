// The decoders that sit on libjpeg, libpng, giflib and libtiff.

#include "core/formats/picture_codecs.h"

#include "core/document/error.h"
#include "core/document/geometry.h"
#include "core/formats/jpeg_support.h"
#include "core/formats/load_limits.h"
#include "core/formats/load_picture.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

extern "C" {
#include <jerror.h>
}

namespace velmora {

namespace {

constexpr const char* parse_key = "@ch_could_not_parse_the_file";

[[noreturn]] void refuse(const std::string& detail)
{
    throw velmora_error(parse_key, detail);
}

void check_size(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0 || width > max_raster_side || height > max_raster_side ||
        width * height > max_raster_pixels)
        refuse("picture size " + std::to_string(width) + " x " + std::to_string(height) + " beyond the limit");
    check_document_memory(std::uint64_t(width) * std::uint64_t(height) * 4);
}

// ---- JPEG ----

struct tjpeg_decompressor {
    jpeg_decompress_struct info{};
    tjpeg_error error{};
    bool created = false;
    // The first row the entropy data ended before, or -1 while it lasts.
    std::int64_t first_missing_row = -1;
    ~tjpeg_decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// Other warnings (extraneous bytes, odd markers) leave the picture whole; the
// end of the data leaves the rest of it grey.
void jpeg_note_end_of_data(j_common_ptr common, int level)
{
    const int code = common->err->msg_code;
    if (level >= 0 || (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER))
        return;
    auto* d = static_cast<tjpeg_decompressor*>(common->client_data);
    if (d->first_missing_row < 0)
        d->first_missing_row = d->info.output_scanline;
}

// Rows are decoded straight into the picture; anything the library reports
// comes back through the jump and leaves as an exception from this frame.
bool jpeg_run(tjpeg_decompressor& d, std::span<const std::uint8_t> data, bool smoothing, Tfbitmap& picture,
              std::string& failure)
{
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = jpeg_fail;
    d.error.manager.emit_message = jpeg_note_end_of_data;
    if (setjmp(d.error.jump)) {
        failure = d.error.message;
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.info.client_data = &d;
    d.created = true;
    jpeg_mem_src(&d.info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.info, TRUE);
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    d.info.do_block_smoothing = smoothing ? TRUE : FALSE;
    if (std::int64_t(d.info.image_width) * d.info.image_height > max_raster_pixels ||
        d.info.image_width > unsigned(max_raster_side) || d.info.image_height > unsigned(max_raster_side)) {
        failure = "picture size beyond the limit";
        return false;
    }
    // Huffman coding spends at least a bit on every block; arithmetic coding
    // has no such floor.
    if (!d.info.arith_code && std::uint64_t(d.info.image_width) * d.info.image_height >
                                  std::uint64_t(data.size()) * jpeg_huffman_pixels_per_byte) {
        failure = "a picture of " + std::to_string(d.info.image_width) + " x " + std::to_string(d.info.image_height) +
                  " from " + std::to_string(data.size()) + " bytes";
        return false;
    }
    check_document_memory(std::uint64_t(d.info.image_width) * d.info.image_height * 4);
    jpeg_start_decompress(&d.info);
    picture.set_size(std::int32_t(d.info.output_width), std::int32_t(d.info.output_height));
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = picture.row(std::int32_t(d.info.output_scanline));
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    if (cmyk) {
        // Adobe writes CMYK inverted (255 = no ink), which makes R = C * K / 255.
        const bool inverted = d.info.saw_Adobe_marker;
        for (std::int32_t y = 0; y < picture.height(); ++y) {
            std::uint8_t* p = picture.row(y);
            for (std::int32_t x = 0; x < picture.width(); ++x, p += 4) {
                unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
                if (!inverted)
                    c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                p[red_byte] = std::uint8_t((2 * c * k + 255) / 510);
                p[green_byte] = std::uint8_t((2 * m * k + 255) / 510);
                p[blue_byte] = std::uint8_t((2 * yy * k + 255) / 510);
                p[alpha_byte] = 255;
            }
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

// ---- PNG ----

struct tpng_reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
    std::string failure;
    // Where a failure struck: before the rows, amid them, or after the last.
    bool reading_rows = false;
    bool rows_read = false;
    ~tpng_reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void png_read_memory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<tpng_reader*>(png_get_io_ptr(png));
    if (length > reader->data.size() - reader->position)
        png_error(png, "the file ends early");
    std::memcpy(out, reader->data.data() + reader->position, length);
    reader->position += length;
}

void png_fail(png_structp png, png_const_charp message)
{
    auto* reader = static_cast<tpng_reader*>(png_get_error_ptr(png));
    reader->failure = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp)
{
}

bool png_run(tpng_reader& r, Tfbitmap& picture, std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, &r, png_read_memory);
    // Compressed data is fetched in pieces of this size and a piece the file
    // cannot fill fails whole: small pieces keep the rows of a cut file.
    png_set_compression_buffer_size(r.png, 1024);
    png_set_user_limits(r.png, std::uint32_t(max_raster_side), std::uint32_t(max_raster_side));
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    if (std::int64_t(width) * height > max_raster_pixels) {
        r.failure = "picture size beyond the limit";
        return false;
    }
    check_document_memory(std::uint64_t(width) * height * 4);
    const int colour = png_get_color_type(r.png, r.info);
    png_set_expand(r.png); // palette to RGB, low grey depths to 8 bits, tRNS to alpha
    png_set_scale_16(r.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    picture.set_size(std::int32_t(width), std::int32_t(height));
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = picture.row(std::int32_t(y));
    r.reading_rows = true;
    png_read_image(r.png, rows.data());
    r.rows_read = true;
    png_read_end(r.png, nullptr);
    return true;
}

// ---- TIFF ----

struct tmemory_file {
    std::span<const std::uint8_t> data;
    toff_t position = 0;
};

tsize_t tiff_read(thandle_t handle, tdata_t out, tsize_t size)
{
    auto* f = static_cast<tmemory_file*>(handle);
    if (size < 0 || f->position >= f->data.size())
        return 0;
    const auto n = std::min<toff_t>(toff_t(size), f->data.size() - f->position);
    std::memcpy(out, f->data.data() + f->position, std::size_t(n));
    f->position += n;
    return tsize_t(n);
}

tsize_t tiff_write(thandle_t, tdata_t, tsize_t)
{
    return -1;
}

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence)
{
    auto* f = static_cast<tmemory_file*>(handle);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->data.size();
    f->position = base + offset;
    return f->position;
}

int tiff_close(thandle_t)
{
    return 0;
}

toff_t tiff_size(thandle_t handle)
{
    return static_cast<tmemory_file*>(handle)->data.size();
}

// The file is already in memory: libtiff reads it as a mapped file, and only
// reads it, as it does the read-only mappings it makes itself. (Its unmapped
// path refuses uncompressed tiles.)
int tiff_map(thandle_t handle, tdata_t* base, toff_t* size)
{
    const auto* f = static_cast<tmemory_file*>(handle);
    *base = const_cast<std::uint8_t*>(f->data.data());
    *size = f->data.size();
    return 1;
}

void tiff_unmap(thandle_t, tdata_t, toff_t)
{
}

int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    if (user)
        *static_cast<std::string*>(user) = std::string(module ? module : "libtiff") + ": " + message;
    return 1;
}

int tiff_warning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// The most bytes one stored byte of a strip or tile can give back under
// `compression`. The fax and JPEG codings get the loosest bound: one bit
// standing for a whole row.
std::uint64_t tiff_expansion(std::uint16_t compression, std::uint64_t row_bytes)
{
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return packbits_expansion;
    case COMPRESSION_LZW: return lzw_expansion;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return deflate_expansion;
    default: return std::max<std::uint64_t>(row_bytes * 8, 4096);
    }
}

// The strips or tiles as far as the file holds them.
struct tstrile_survey {
    // Each counts at most the whole file: one that the end of the file cuts
    // still promises its rows, which the reader then reports missing.
    std::uint64_t stored = 0;
    // The first row, in the file's order, whose strip or tile the end of the
    // file cuts; the height when every one is whole.
    std::uint32_t first_cut_row = 0;
};

tstrile_survey survey_striles(TIFF* tiff, std::uint64_t file_size, std::uint32_t width, std::uint32_t height)
{
    const bool tiled = TIFFIsTiled(tiff);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Separate planes repeat the picture's bands once per sample.
    const std::uint32_t per_plane =
        std::max<std::uint32_t>(1, planar == PLANARCONFIG_SEPARATE ? count / samples : count);
    std::uint32_t across = 1, band = height;
    if (tiled) {
        std::uint32_t tile_width = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band);
        across = tile_width ? (width + tile_width - 1) / tile_width : 1;
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
    }
    tstrile_survey survey{0, height};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i), bytes = TIFFGetStrileByteCount(tiff, i);
        survey.stored += std::min(bytes, file_size);
        if (offset > file_size || bytes > file_size - offset)
            survey.first_cut_row = std::uint32_t(
                std::min<std::uint64_t>(survey.first_cut_row, std::uint64_t(i % per_plane / across) * band));
    }
    return survey;
}

// Refuses a picture that its strips or tiles could never fill, before any
// memory is given to it.
void check_tiff_storage(TIFF* tiff, std::uint64_t stored, std::uint32_t width, std::uint32_t height)
{
    std::uint16_t compression = COMPRESSION_NONE, bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t row_bytes = (std::uint64_t(width) * bits * samples + 7) / 8;
    check_declared_size(row_bytes * height, stored, tiff_expansion(compression, row_bytes), parse_key, "TIFF");
}

} // namespace

void report_damage(tload_report* report, const std::string& format, const std::string& missing)
{
    if (!report)
        refuse(format + ": damaged, " + missing + " missing");
    report->missing = missing;
}

std::string missing_rows(std::int64_t first, std::int64_t end, std::int64_t height)
{
    return "rows " + std::to_string(first + 1) + " to " + std::to_string(end) + " of " + std::to_string(height);
}

std::string missing_stored_rows(std::int64_t first, std::int64_t height, bool bottom_up)
{
    return bottom_up ? missing_rows(0, height - first, height) : missing_rows(first, height, height);
}

Tfbitmap decode_jpeg(std::span<const std::uint8_t> data, bool smoothing, tload_report* report)
{
    Tfbitmap picture;
    std::string failure;
    std::int64_t first_missing_row = -1;
    bool progressive = false;
    {
        tjpeg_decompressor d;
        if (!jpeg_run(d, data, smoothing, picture, failure))
            refuse("JPEG: " + failure);
        first_missing_row = d.first_missing_row;
        progressive = d.info.progressive_mode;
    }
    // A progressive file is read whole before its first row comes out: its
    // damage blurs every row rather than greying the last ones.
    if (first_missing_row >= 0)
        report_damage(report, "JPEG",
                      progressive ? "the later scans of the progressive picture"
                                  : missing_rows(first_missing_row, picture.height(), picture.height()));
    return picture;
}

Tfbitmap decode_png(std::span<const std::uint8_t> data, tload_report* report)
{
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0)
        refuse("PNG: no PNG signature");
    tpng_reader r;
    r.data = data;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, png_fail, png_quiet);
    if (!r.png)
        throw std::bad_alloc();
    r.info = png_create_info_struct(r.png);
    if (!r.info)
        throw std::bad_alloc();
    Tfbitmap picture;
    std::vector<png_bytep> rows;
    if (png_run(r, picture, rows) || r.rows_read)
        return picture;
    if (!r.reading_rows)
        refuse("PNG: " + r.failure);
    const std::int64_t height = picture.height();
    report_damage(report, "PNG",
                  png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE
                      ? missing_passes
                      : missing_rows(png_get_current_row_number(r.png), height, height));
    return picture;
}

Tfbitmap decode_tiff(std::span<const std::uint8_t> data, tload_report* report)
{
    tmemory_file file{data, 0};
    std::string failure = "libtiff: cannot read the file";
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &failure);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(max_raster_pixels) * 4);
    TIFF* tiff = TIFFClientOpenExt("picture", "r", &file, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                   tiff_map, tiff_unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        refuse("TIFF: " + failure);
    struct tcloser {
        TIFF* tiff;
        ~tcloser() { TIFFClose(tiff); }
    } closer{tiff};
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    check_size(width, height);
    const tstrile_survey survey = survey_striles(tiff, data.size(), width, height);
    if (survey.first_cut_row == 0)
        refuse("TIFF: the file ends within its first strip or tile");
    check_tiff_storage(tiff, survey.stored, width, height);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    // The RGBA interface turns these upside down: the file's first rows come last.
    const bool bottom_up = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
                           orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff, message))
        refuse(std::string("TIFF: ") + message);
    Tfbitmap picture{std::int32_t(width), std::int32_t(height)};
    // Read as 0xAABBGGRR words straight into the picture, then swap red and
    // blue. Strips and tiles that fail to read leave their rows as they are.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<std::uint32_t*>(picture.bits()),
                                   ORIENTATION_TOPLEFT, 0))
        refuse("TIFF: " + failure);
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    // The RGBA interface premultiplies unassociated alpha and keeps associated alpha as it is:
    // either way the colours come back premultiplied.
    const bool premultiplied = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 &&
                               (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        std::uint8_t* p = picture.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x, p += 4) {
            std::swap(p[0], p[2]);
            const unsigned a = p[alpha_byte];
            if (premultiplied && a != 0 && a != 255)
                for (int c = 0; c < 3; ++c)
                    p[c] = std::uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
    }
    const std::uint32_t missing = height - survey.first_cut_row;
    for (std::uint32_t y = bottom_up ? 0 : survey.first_cut_row; y < (bottom_up ? missing : height); ++y)
        std::memset(picture.row(std::int32_t(y)), 0, picture.stride());
    if (missing > 0)
        report_damage(report, "TIFF", missing_stored_rows(survey.first_cut_row, height, bottom_up));
    // The RGBA interface only flips: orientations whose rows are the picture's
    // columns still need their transpose (5, 7) or anti-transpose (6, 8).
    if (orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT) {
        const bool transpose = orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTBOT;
        turn_bitmap(picture, transpose ? tturn::rotate_90_cw : tturn::rotate_90_ccw);
        turn_bitmap(picture, tturn::flip_horizontal);
    }
    return picture;
}

} // namespace velmora
