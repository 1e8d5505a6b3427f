#include "core/formats/load_picture.h"

#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"
#include "core/formats/picture_codecs.h"

namespace velmora {

Tfbitmap decode_picture(std::span<const std::uint8_t> data, const std::string& extension, const tload_options& options)
{
    const tfile_format* format = find_file_format(extension);
    if (!format)
        throw velmora_error("@ch_error_file_format_unknown", extension);
    if (!format->read_picture)
        throw velmora_error("@ch_could_not_parse_the_file",
                            std::string(format->caption) + " files are not read as pictures");
    try {
        return format->read_picture(data, options);
    } catch (const std::bad_alloc&) {
        throw velmora_error("@ch_no_mem", "reading a " + extension + " picture");
    }
}

Tfbitmap decode_pasted_picture(std::span<const std::uint8_t> data, const std::string& extension)
{
    if (extension != ".png")
        return decode_picture(data, extension);
    try {
        return decode_png(data);
    } catch (const std::bad_alloc&) {
        throw velmora_error("@ch_no_mem", "reading a pasted PNG picture");
    }
}

Tfbitmap load_picture(const std::string& file_name, const tload_options& options)
{
    const std::string extension = lower_extension(file_name);
    if (!find_file_format(extension))
        throw velmora_error("@ch_error_file_format_unknown", file_name);
    return decode_picture(tfile_view(file_name).bytes(), extension, options);
}

} // namespace velmora
