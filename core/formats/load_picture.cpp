/*
 * Turns file bytes into a picture. decode_picture looks up the reader for an extension in the
 * format table, calls it and turns an allocation failure into a "@ch_no_mem" error; it keeps
 * whatever transparency the file carries. load_picture reads the file, decodes it and then
 * composites every pixel onto white, so its result is always fully opaque.
 */
#include "core/formats/load_picture.h"

#include "core/document/error.h"
#include "core/document/parallel.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"
#include "core/formats/picture_codecs.h"

namespace velmora {

Tfbitmap decode_picture(std::span<const std::uint8_t> data, const std::string& extension, const tload_options& options)
{
    const tfile_format* format = find_file_format(extension);
    if (!format)
        throw velmora_error("@ch_error_file_format_unknown", extension);
    // A format that is known but has no picture reader is refused here, before its null reader
    // could be called.
    if (!format->read_picture)
        throw velmora_error("@ch_could_not_parse_the_file",
                            std::string(format->caption) + " files are not read as pictures");
    try {
        return format->read_picture(data, options);
    } catch (const std::bad_alloc&) {
        throw velmora_error("@ch_no_mem", "reading a " + extension + " picture");
    }
}

namespace {

void draw_on_white(Tfbitmap& picture)
{
    // c * a / 255 + 255 - a, rounded: 255 is odd, so the sum never ends in exactly one half.
    parallel_rows(0, picture.height(), std::int64_t(picture.width()) * picture.height(),
                  [&](std::int32_t first, std::int32_t last) {
                      for (std::int32_t y = first; y < last; ++y) {
                          std::uint8_t* p = picture.row(y);
                          for (std::int32_t x = 0; x < picture.width(); ++x, p += 4) {
                              const unsigned a = p[alpha_byte];
                              // Opaque pixels keep their colour, and a = 0 gives white whatever
                              // the colour was.
                              if (a != 255)
                                  for (int c = 0; c < 3; ++c)
                                      p[c] = std::uint8_t((p[c] * a + 255 * (255 - a) + 127) / 255);
                              p[alpha_byte] = 255;
                          }
                      }
                  });
}

} // namespace

Tfbitmap load_picture(const std::string& file_name, const tload_options& options)
{
    const std::string extension = lower_extension(file_name);
    // Checked before the file is opened, so an unknown extension is reported with the whole file
    // name rather than with the extension alone.
    if (!find_file_format(extension))
        throw velmora_error("@ch_error_file_format_unknown", file_name);
    Tfbitmap picture = decode_picture(tfile_view(file_name).bytes(), extension, options);
    draw_on_white(picture);
    return picture;
}

} // namespace velmora
