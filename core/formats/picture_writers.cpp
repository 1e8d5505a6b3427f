#include "core/formats/picture_writers.h"

#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"

namespace velmora {

void write_picture_file(const Tfbitmap& flat, const std::string& file_name, const tflat_settings& settings)
{
    const tfile_format* format = find_file_format(lower_extension(file_name));
    if (!format || !format->write_picture)
        throw velmora_error("@ch_error_file_format_unknown", file_name);
    write_file_atomically(file_name, format->write_picture(flat, settings));
}

} // namespace velmora
