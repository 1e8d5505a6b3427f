/*
 * Turns command-line arguments into the text tool's settings and then drives a text session the
 * same way the editor's tool does. The shared helper `text_settings` reads every option and
 * rejects a missing or empty `text`. `text_command` opens a session at the click point, renders it
 * and accepts it. `text_font_notice` builds the same settings (so it throws on the same missing
 * text) and only reports whether a replacement font would be drawn.
 */
#include "core/commands/text_command.h"

#include "core/document/error.h"
#include "core/shell/catalogue.h"
#include "core/tools/text_tool.h"

#include <array>
#include <limits>

namespace velmora {

namespace {

using enum tcommand_param_kind;
constexpr std::int32_t coordinate_max = std::numeric_limits<std::int32_t>::max() / 2;

// Each row's position must match the enum below, because the code reads limits and defaults
// through `text_list[..._param]`.
constexpr std::array text_list = {
    tcommand_param{"x", integer, -coordinate_max, coordinate_max, "the image's centre", "centre, document pixels"},
    tcommand_param{"y", integer, -coordinate_max, coordinate_max, "the image's centre", "centre, document pixels"},
    tcommand_param{"text", text, 0, 0, {}, "the text, required"},
    tcommand_param{"font", text, 0, 0, "the default font", "font family"},
    tcommand_param{"size", integer, 1, text_size_max, "40", "points"},
    tcommand_param{"colour", text, 0, 0, "000000", "rrggbb"},
    tcommand_param{"angle", integer, -359, 359, "0", "degrees counter-clockwise"},
    tcommand_param{"opacity", integer, 0, 255, "255"},
    tcommand_param{"bold", integer, 0, 1, "0"},
    tcommand_param{"italic", integer, 0, 1, "0"},
    tcommand_param{"underline", integer, 0, 1, "0"},
    tcommand_param{"strikeout", integer, 0, 1, "0"},
    tcommand_param{"invert", integer, 0, 1, "0"},
};
enum {
    x_param,
    y_param,
    text_param,
    font_param,
    size_param,
    colour_param,
    angle_param,
    opacity_param,
    bold_param,
    italic_param,
    underline_param,
    strikeout_param,
    invert_param
};

ttext_settings text_settings(const tcommand_args& args)
{
    ttext_settings settings;
    // An absent key and `text=` with nothing after it both give an empty string, so both are
    // refused with the same error.
    settings.text = std::string(args.text("text").value_or(""));
    if (settings.text.empty())
        throw velmora_error("@ch_error", "text needs text=...");
    settings.font = std::string(args.text("font").value_or(""));
    // Read through the table rows, so `size`, `angle`, `opacity` and the flags are checked against
    // those rows' ranges; the fallbacks here repeat the rows' defaults.
    settings.size = args.integer(text_list[size_param], 40);
    settings.colour = parse_colour(args, "colour", 0);
    settings.angle = args.integer(text_list[angle_param], 0);
    settings.opacity = args.integer(text_list[opacity_param], 255);
    // Any nonzero value counts as set, although the rows only admit 0 or 1.
    const auto flag = [&](int param) { return args.integer(text_list[std::size_t(param)], 0) != 0; };
    settings.bold = flag(bold_param);
    settings.italic = flag(italic_param);
    settings.underline = flag(underline_param);
    settings.strikeout = flag(strikeout_param);
    settings.invert = flag(invert_param);
    return settings;
}

} // namespace

const std::span<const tcommand_param> text_params = text_list;

void text_command(tdocument& doc, const tcommand_args& args)
{
    const ttext_settings settings = text_settings(args);
    // The fallback is the image's centre, rounded down by integer division: a 101 by 50 image
    // gives (50, 25).
    const tpoint click{args.integer(text_list[x_param], doc.width() / 2),
                       args.integer(text_list[y_param], doc.height() / 2)};

    ttext_session session(doc, click, false, false);
    session.render(settings);
    // Rendering before accepting is the tool's own order for producing the layer.
    session.accept(settings);
}

std::string text_font_notice(const tcommand_args& args)
{
    const ttext_settings settings = text_settings(args);
    const std::string replacement = replacement_font(text_style_of(settings));
    // An empty replacement means no notice, and that empty string is returned as it is.
    return replacement.empty() ? replacement
                               : fill_placeholders(translate("@ch_font_replaced"), {settings.font, replacement});
}

} // namespace velmora
