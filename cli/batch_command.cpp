/*
 * Converts every file of a chosen kind in a source folder into a destination folder through the
 * core batch conversion, with a progress step and a status line per file. Options after the two
 * folders are parsed first, and --format is the only one required. Both folders must exist before
 * files are listed. Afterwards skipped and failed files are listed on standard error with a
 * converted count.
 */
#include "cli_support.h"
#include "commands.h"

#include "core/formats/batch_conversion.h"
#include "core/shell/catalogue.h"
#include "core/shell/progress.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::cli {

namespace {

constexpr std::string_view batch_usage =
    "usage: velmora-cli batch SRC DST --format=jpeg|bmp|gif|png|tiff|pcx|tga [--filter=0..12] [--recursive]\n"
    "       [--overwrite] [--accept-damaged]";

struct tbatch_options {
    // Stays empty until --format names a known destination; a later --format replaces it, and one
    // naming nothing empties it again.
    std::optional<tbatch_destination> destination;
    // Index into batch_source_kinds(), range-checked by parse_options.
    int kind = 0;
    bool recursive = false;
    bool overwrite = false;
    bool accept_damaged = false;
};

// A destination by its list entry or its extension, without case: "png", "JPEG", "tif".
std::optional<tbatch_destination> find_destination(std::string_view name)
{
    const std::string wanted = ascii_lower(name);
    // The name is lowered but the extension is not, and its first character is dropped, so an
    // extension stored as ".tif" matches "tif".
    for (const tbatch_destination& destination : batch_destinations())
        if (ascii_lower(destination.entry) == wanted || destination.extension.substr(1) == wanted)
            return destination;
    return std::nullopt;
}

bool parse_options(targuments arguments, tbatch_options& options, std::string& error)
{
    for (const std::string& option : arguments) {
        const std::string_view text = option;
        if (text.starts_with("--format=")) {
            options.destination = find_destination(text.substr(9));
        } else if (text.starts_with("--filter=")) {
            const std::string_view value = text.substr(9);
            // The whole value must be digits that index a source kind: with 13 kinds, "12" passes
            // while "13", "12x" and "+1" are refused.
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.kind);
            if (ec != std::errc() || end != value.data() + value.size() || options.kind < 0 ||
                options.kind >= int(batch_source_kinds().size())) {
                error = "bad value for --filter: " + std::string(value);
                return false;
            }
        } else if (text == "--recursive") {
            options.recursive = true;
        } else if (text == "--overwrite") {
            options.overwrite = true;
        } else if (text == "--accept-damaged") {
            options.accept_damaged = true;
        } else {
            error = "unknown or invalid option '" + option + "'";
            return false;
        }
    }
    // The error is set only when no usable format was given; the return says the same.
    if (!options.destination)
        error = "--format names no destination format";
    return options.destination.has_value();
}

std::string file_name(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

} // namespace

int run_batch(targuments arguments)
{
    if (arguments.size() < 2)
        return fail(std::string(batch_usage));
    tbatch_options options;
    std::string error;
    if (!parse_options(arguments.subspan(2), options, error))
        return fail(error + "\n" + std::string(batch_usage));
    const std::string& source = arguments[0];
    const std::string& destination = arguments[1];
    // The error_code overload makes a failing status check count as no folder instead of throwing.
    for (const std::string& folder : {source, destination}) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(folder, ignored))
            return fail("no folder '" + folder + "'");
    }
    tbatch_request request;
    request.files = list_batch_files(source, batch_source_kinds()[std::size_t(options.kind)], options.recursive);
    if (request.files.empty())
        return fail(translate("@ch_batch_no_found_file"));
    request.destination_folder = destination;
    request.destination = *options.destination;
    request.settings = read_flat_settings();
    request.accept_damaged = options.accept_damaged;

    tbatch_callbacks callbacks;
    // Without --overwrite this callback is left unset.
    if (options.overwrite)
        callbacks.overwrite = [](const std::string&) { return toverwrite_answer::overwrite; };
    tbatch_report report;
    {
        const tprogress_scope progress(std::string(options.destination->entry), std::int32_t(request.files.size()));
        // Per finished file: a damage warning if parts were missing, a "name -> name" status line
        // and one progress step.
        callbacks.file_done = [](const tbatch_file_result& result, std::size_t) {
            if (!result.damage.empty())
                warn_damaged(result.source, result.damage);
            status_text(file_name(result.source) + " -> " + file_name(result.destination));
            progress_step();
        };
        report = velmora::run_batch(request, callbacks);
    }
    for (const tbatch_file_result& skipped : report.skipped)
        std::fprintf(stderr, "velmora-cli: %s: skipped, '%s' exists (--overwrite replaces it)\n",
                     skipped.source.c_str(), skipped.destination.c_str());
    for (const tbatch_file_result& failed : report.failed)
        std::fprintf(stderr, "velmora-cli: %s: %s (%s)\n", failed.source.c_str(), failure_message(failed).c_str(),
                     failed.detail.c_str());
    std::printf("%zu of %zu files converted\n", report.converted, report.found);
    // Skipped files are reported but do not make the command fail; only failures do.
    return report.failed.empty() ? exit_ok : exit_failure;
}

} // namespace velmora::cli
