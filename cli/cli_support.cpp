/*
 * Shared helpers of the command-line tool: fail prints a prefixed message and returns
 * exit_failure, run_reporting_failures turns what a command's work throws into one such message
 * and exit code, and open_source opens a picture file or builds a blank one-layer document from a
 * new: spec.
 */
#include "cli_support.h"

#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/load_limits.h"
#include "core/formats/open_document.h"
#include "core/shell/catalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <new>

namespace velmora::cli {

namespace {

std::string upper_case(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

int fail(const std::string& message)
{
    std::fprintf(stderr, "velmora-cli: %s\n", message.c_str());
    return exit_failure;
}

void warn_damaged(const std::string& file, const std::string& missing)
{
    std::fprintf(stderr, "velmora-cli: %s is damaged, %s missing: wrote what could be read\n", file.c_str(),
                 missing.c_str());
}

int run_reporting_failures(const std::function<void()>& work, const std::string& file)
{
    try {
        work();
    } catch (const memory_limit_error& error) {
        return fail(error.message());
    } catch (const velmora_error& error) {
        // Keys outside the catalogue are printed through what().
        if (!error.key().starts_with("@ch_"))
            return fail(error.what());
        // The catalogue's text, never its key; the plain error says only what went wrong.
        if (error.key() == "@ch_error")
            return fail(error.detail().empty() ? translate("@ch_error") : error.detail());
        // The parse message names the format, as the editor's does; the others name the file.
        const std::string extension = lower_extension(file);
        // Only the parse message gets the upper-cased extension, or the whole file name when there
        // is none; every other message names the file.
        const std::string subject =
            error.key() == "@ch_could_not_parse_the_file" ? upper_case(extension.empty() ? file : extension) : file;
        const std::string message = fill_placeholders(translate(error.key()), {subject});
        return fail(error.detail().empty() ? message : message + " (" + error.detail() + ")");
    } catch (const std::bad_alloc&) {
        return fail(translate("@ch_no_mem"));
    }
    return exit_ok;
}

namespace {

bool parse_int(std::string_view text, std::int32_t& value, int base = 10)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // The whole text must be consumed, so "12a" is refused.
    return ec == std::errc() && ptr == end;
}

// new:WIDTHxHEIGHT[:RRGGBB]
tdocument new_source(std::string_view spec)
{
    const std::string_view size = spec.substr(0, spec.find(':'));
    const std::size_t x = size.find('x');
    std::int32_t width = 0, height = 0, rgb = 0xFFFFFF;
    const bool size_ok = x != std::string_view::npos && parse_int(size.substr(0, x), width) &&
                         parse_int(size.substr(x + 1), height) && width > 0 && height > 0;
    // With no colon, size.size() + 1 would be past the end of spec and substr would throw; min
    // keeps the start in range.
    const std::string_view colour = spec.substr(std::min(spec.size(), size.size() + 1));
    // No colon means white; otherwise exactly six hex digits, which the isxdigit test enforces
    // since from_chars would take a leading '-'. "800x600:FF8000" gives 800 by 600 and rgb
    // 0xFF8000 (red 255, green 128, blue 0); "800x600:" is refused.
    const bool colour_ok =
        size.size() == spec.size() ||
        (colour.size() == 6 && std::all_of(colour.begin(), colour.end(), ::isxdigit) && parse_int(colour, rgb, 16));
    if (!size_ok || !colour_ok)
        throw velmora_error("@ch_error", "expected new:WIDTHxHEIGHT[:RRGGBB], got new:" + std::string(spec));
    tdocument doc = create_document("new");
    add_background(doc, width, height, make_color(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)),
                   translate("@ch_background"));
    return doc;
}

} // namespace

tdocument open_source(const std::string& source)
{
    constexpr std::string_view new_prefix = "new:";
    if (source.starts_with(new_prefix))
        return new_source(std::string_view(source).substr(new_prefix.size()));
    return open_document_file(source);
}

} // namespace velmora::cli
