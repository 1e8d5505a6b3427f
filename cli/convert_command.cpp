/*
 * Implements the convert command: options become encoder settings and load options, the output's
 * writer is checked, then the input is opened and saved under the output's name. For a PSD whose
 * layers differ from the picture it stores, choose_layers_or_picture picks the layers or the
 * stored flat picture and says which on standard error.
 */
#include "cli_support.h"
#include "commands.h"

#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"
#include "core/formats/open_document.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace velmora::cli {

namespace {

constexpr std::string_view convert_usage =
    "usage: velmora-cli convert IN OUT [--quality=1..100] [--progressive] [--no-smoothing]\n"
    "       [--png=true|reduce|exact] [--dither=0..6] [--gif-colours=2|8|16|32|64|128|256] [--layers]\n"
    "       [--accept-damaged]";

bool parse_number(std::string_view text, int low, int high, int& value)
{
    // Bounds are inclusive and the text must be consumed whole; an empty value fails, so
    // "--quality" with no number is refused.
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// The encoders' settings from --name=value options; anything unknown or out of range is refused.
bool parse_options(targuments options, tflat_settings& s, tload_options& load, bool& layers, bool& accept_damaged,
                   std::string& error)
{
    for (const std::string& option : options) {
        const std::size_t eq = option.find('=');
        const std::string_view name = std::string_view(option).substr(0, eq);
        // The flags below are accepted only without '=', so "--progressive=1" is refused; a bad
        // number for --quality or --dither also falls through to the generic unknown-or-invalid
        // message.
        const std::string_view value =
            eq == std::string::npos ? std::string_view() : std::string_view(option).substr(eq + 1);
        int n = 0;
        if (name == "--quality" && parse_number(value, 1, 100, n)) {
            s.jpeg.quality = n;
        } else if (name == "--progressive" && eq == std::string::npos) {
            s.jpeg.progressive = true;
        } else if (name == "--no-smoothing" && eq == std::string::npos) {
            // Smoothing is turned off both for reading and for writing.
            load.jpeg_smoothing = false;
            s.jpeg.smoothing = false;
        } else if (name == "--layers" && eq == std::string::npos) {
            layers = true;
        } else if (name == "--accept-damaged" && eq == std::string::npos) {
            accept_damaged = true;
        } else if (name == "--png" && (value == "true" || value == "reduce" || value == "exact")) {
            // Exactly one of the three flags ends up set; a later --png replaces an earlier one.
            s.png.ra1 = value == "true";
            s.png.ra2 = value == "reduce";
            s.png.ra3 = value == "exact";
        } else if (name == "--dither" && parse_number(value, 0, 6, n)) {
            // One dither value serves both encoders.
            s.png.dithermode = n;
            s.gif.dither = n;
        } else if (name == "--gif-colours" || name == "--gif-colors") {
            // nb_colors receives the index, not the count: "--gif-colours=64" gives 4 with ra2
            // set, 256 gives 6 with ra1 set.
            static constexpr std::array counts = {2, 8, 16, 32, 64, 128, 256};
            int index = -1;
            for (std::size_t i = 0; i < counts.size(); ++i)
                if (parse_number(value, counts[i], counts[i], n))
                    index = int(i);
            if (index < 0) {
                error = "bad value for --gif-colours: " + std::string(value);
                return false;
            }
            s.gif.ra1 = index == 6;
            s.gif.ra2 = index != 6;
            s.gif.nb_colors = index;
        } else {
            error = "unknown or invalid option '" + option + "'";
            return false;
        }
    }
    return true;
}

// A PSD whose layers cannot show what its author saw is written flat from the
// picture the file stores, unless --layers asks for the layers; a layered
// destination keeps the layers. Either way standard error says what differs.
topen_as choose_layers_or_picture(const std::string& in, const std::string& out, bool layers)
{
    const std::vector<tpsd_difference> differences = differences_from_stored_picture(in);
    if (differences.empty())
        return topen_as::layers;
    const tfile_format* destination = find_file_format(lower_extension(out));
    // A destination of unknown format counts as layered, so only a known format without a document
    // writer can take the stored picture.
    const bool flat = destination && !destination->write_document;
    // A PSD with differences written to a flat format gives the stored picture, or the layers with
    // --layers; to a layered format it always gives the layers.
    const topen_as as = flat && !layers ? topen_as::stored_picture : topen_as::layers;
    std::fprintf(stderr, "velmora-cli: the layers of %s cannot show it as its author saw it:\n", in.c_str());
    for (const tpsd_difference& d : differences)
        std::fprintf(stderr, "  \"%s\" %s\n", d.layer.c_str(), d.feature.c_str());
    std::fprintf(stderr, "velmora-cli: %s\n",
                 as == topen_as::stored_picture
                     ? "writing the flattened picture the file stores (--layers writes the layers)"
                     : "writing the layers");
    return as;
}

} // namespace

int run_convert(targuments arguments)
{
    if (arguments.size() < 2)
        return fail(std::string(convert_usage));
    tflat_settings settings;
    tload_options load;
    bool layers = false;
    bool accept_damaged = false;
    std::string error;
    if (!parse_options(arguments.subspan(2), settings, load, layers, accept_damaged, error))
        return fail(error + "\n" + std::string(convert_usage));
    const std::string& in = arguments[0];
    const std::string& out = arguments[1];
    // Checked before the work, so an unknown output never costs a read.
    if (!document_writer_known(out))
        return fail("no writer for '" + lower_extension(out) + "' files");
    // Without --accept-damaged there is no report to fill, and a damaged file is refused.
    tload_report damage;
    if (accept_damaged)
        load.report = &damage;
    return run_reporting_failures(
        [&] {
            // choose_layers_or_picture reads the input too, and runs inside the reporting, so
            // anything it throws is reported like the open's.
            save_document_file(open_document_file(in, load, choose_layers_or_picture(in, out, layers)), out, settings);
            // The warning follows the save, so it is printed only when the output was written.
            if (!damage.missing.empty())
                warn_damaged(in, damage.missing);
        },
        in);
}

} // namespace velmora::cli
