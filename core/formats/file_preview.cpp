/*
 * Builds what the Open dialog's preview panel shows of a file (its picture or stored thumbnail,
 * the image size and the kind of file) and the size and pixel texts beside it, and fits a picture
 * into the panel's area.
 */
#include "core/formats/file_preview.h"

#include "core/document/rounding.h"
#include "core/formats/file_io.h"
#include "core/formats/load_picture.h"
#include "core/shell/catalogue.h"

namespace velmora {

tfile_preview read_file_preview(const std::string& file_name)
{
    tfile_preview preview;
    // The comparisons below rely on lower_extension having lower-cased the extension, so
    // "PHOTO.PSD" also counts as layered.
    const std::string extension = lower_extension(file_name);
    if (extension == ".vlm") {
        // Native files are never decoded for a preview: the size comes from the header and the
        // picture from the stored thumbnail, which the reader reports missing by returning false.
        preview.size = read_vlm_size(file_name);
        preview.has_thumbnail = read_vlm_thumbnail(file_name, preview.picture);
        preview.kind_key = "@ch_layered_image";
        return preview;
    }
    // Every other file is decoded whole, so the preview size is the image size.
    preview.picture = load_picture(file_name);
    preview.size = {preview.picture.width(), preview.picture.height()};
    preview.kind_key = extension == ".psd" ? "@ch_layered_image" : "@ch_flat_image";
    return preview;
}

std::string file_size_text(std::uint64_t bytes)
{
    constexpr std::uint64_t kilobyte = 1024;
    constexpr std::uint64_t megabyte = 1024 * kilobyte;
    // Kilobytes and megabytes are rounded half to even: 1536 bytes is 1.5 Kb and shows as 2, while
    // 2560 bytes is 2.5 Kb and shows as 2 too.
    const auto rounded = [bytes](std::uint64_t unit) {
        return std::to_string(round_half_even((long double)bytes / (long double)unit));
    };
    if (bytes < kilobyte)
        return translate("@ch_taille") + std::to_string(bytes) + translate("@ch_octets");
    if (bytes < megabyte)
        return translate("@ch_taille") + rounded(kilobyte) + translate("@ch_ko");
    return translate("@ch_taille") + rounded(megabyte) + translate("@ch_mo");
}

std::string pixel_size_text(tvlm_size size)
{
    return std::to_string(size.width) + " * " + std::to_string(size.height) + " " + translate("@ch_pixels");
}

tvlm_size preview_size(tvlm_size picture, tvlm_size area)
{
    if (picture.width < area.width && picture.height < area.height)
        return picture;
    // An 800 * 600 picture in a 200 * 200 area is wider than high, so it becomes 200 wide and
    // round(600 / (800 / 200)) = 150 high; a square picture takes the branch below and gets the
    // area's height.
    if (picture.width > picture.height)
        return {area.width, std::int32_t(round_half_even(picture.height / ((long double)picture.width / area.width)))};
    return {std::int32_t(round_half_even(picture.width / ((long double)picture.height / area.height))), area.height};
}

} // namespace velmora
