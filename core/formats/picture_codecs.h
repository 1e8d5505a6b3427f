#pragma once

#include "core/document/tfbitmap.h"

#include <cstdint>
#include <span>
#include <string>

namespace velmora {

struct tload_report;

// Decoders of the published picture formats. Each takes the whole file and
// returns a 32-bit picture (alpha 255 unless the file carries transparency),
// or throws velmora_error("@ch_could_not_parse_the_file", detail). Sizes are
// validated against check_raster_size's limits before anything is allocated.
// Those taking a report return what precedes the damage of a cut or broken
// file when given one (see tload_report) and refuse the file otherwise.

// `smoothing`: the codec's block smoothing of progressive images.
// For the decoders: hands `missing` (what the damage of the file cost the
// picture) to the report, or refuses the file when there is none.
void report_damage(tload_report* report, const std::string& format, const std::string& missing);
// "rows 121 to 360 of 360": the rows from the 0-based `first` up to `end` of a picture `height` rows high.
std::string missing_rows(std::int64_t first, std::int64_t end, std::int64_t height);
// The picture's rows missing when a file that stores its rows in order, from
// the bottom when `bottom_up`, ends amid row `first` of them.
std::string missing_stored_rows(std::int64_t first, std::int64_t height, bool bottom_up);
inline constexpr const char* missing_passes = "the later passes of the interlaced picture";

Tfbitmap decode_jpeg(std::span<const std::uint8_t> data, bool smoothing = true, tload_report* report = nullptr);
Tfbitmap decode_png(std::span<const std::uint8_t> data, tload_report* report = nullptr);
// The first image of the file on its logical screen; outside that image and
// at the transparent index the picture is transparent.
Tfbitmap decode_gif(std::span<const std::uint8_t> data, tload_report* report = nullptr);
// Everything libtiff reads: strips, tiles, LZW, Deflate, PackBits, JPEG,
// palettes, grey, 16-bit samples, alpha. First directory only. A file that
// ends amid its strips or tiles is damaged from the first one cut.
Tfbitmap decode_tiff(std::span<const std::uint8_t> data, tload_report* report = nullptr);
// Windows and OS/2 bitmaps: 1/4/8/16/24/32-bit, RLE4/RLE8, bit fields, both row orders.
Tfbitmap decode_bmp(std::span<const std::uint8_t> data, tload_report* report = nullptr);
// ZSoft PCX: 1-bit, 16-colour planes, 256 colours with palette, 24 and 32-bit planes.
Tfbitmap decode_pcx(std::span<const std::uint8_t> data, tload_report* report = nullptr);
// Truevision TGA: colour-mapped, true colour, grey, run-length, both origins.
Tfbitmap decode_tga(std::span<const std::uint8_t> data, tload_report* report = nullptr);
// Silicon Graphics images: verbatim and RLE, 8 and 16-bit, 1 to 4 channels.
Tfbitmap decode_sgi(std::span<const std::uint8_t> data);
// Portable bitmap, greymap and pixmap: P1 to P6, up to 16-bit samples.
Tfbitmap decode_pnm(std::span<const std::uint8_t> data);
// Autodesk Animator CEL/PIC with its 0x9119 header and 6-bit palette.
Tfbitmap decode_cel(std::span<const std::uint8_t> data);
// Windows icons and cursors: the largest picture of the file (then the deepest),
// a PNG or a bitmap whose AND mask, or its own alpha, gives the transparency.
Tfbitmap decode_icon(std::span<const std::uint8_t> data);
// Kodak Photo CD at its base resolution (768 x 512), turned upright.
Tfbitmap decode_pcd(std::span<const std::uint8_t> data);

} // namespace velmora
