/*
 * Applies one free transformation from command-line arguments by driving the same begin, adjust
 * and end steps as the interactive move tool. `number` and `parse_corners` turn text into finite
 * doubles and throw errors that name the key and the command. `transform_command` either places
 * the four corner handles directly or scales and rotates every handle about the frame's centre. It
 * then commits the result, and cancels if the commit leaves the transform still open.
 */
#include "core/commands/transform_command.h"

#include "core/document/error.h"
#include "core/shell/parse_text.h"
#include "core/tools/free_transform.h"
#include "core/tools/tool_table.h"

#include <array>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {

using enum tcommand_param_kind;

constexpr std::array transform_list = {
    tcommand_param{"corners", text, 0, 0, "",
                   "X/Y;X/Y;X/Y;X/Y: where the top-left, top-right, bottom-right and bottom-left corners go"},
    tcommand_param{"angle", text, 0, 0, "0", "degrees clockwise about the frame's centre, without corners"},
    tcommand_param{"scale", text, 0, 0, "1", "factor about the frame's centre, without corners"},
    tcommand_param{"mode", integer, 0, 1, "0", "0 project in space, 1 fold like a papersheet"},
    tcommand_param{"colour", text, 0, 0, "ffffff", "rrggbb the background takes where pixels were lifted"},
};

double number(const tcommand_args& args, const tcommand_param& param, std::string_view text)
{
    double value = 0;
    // Parsing alone would accept infinities and NaN, which have no use as coordinates or factors.
    if (!parse_number(text, value) || !std::isfinite(value))
        throw velmora_error("@ch_error", "'" + std::string(text) + "' is not a number for '" + std::string(param.key) +
                                             "' of '" + args.command_name() + "'");
    return value;
}

std::array<tpointd, 4> parse_corners(const tcommand_args& args, std::string_view text)
{
    std::array<tpointd, 4> corners;
    for (tpointd& corner : corners) {
        // With no ';' left, `find` gives npos and `end` becomes the rest of the text.
        const std::size_t end = std::min(text.find(';'), text.size());
        const std::string_view pair = text.substr(0, end);
        const std::size_t slash = pair.find('/');
        if (slash == std::string_view::npos || pair.empty())
            throw velmora_error("@ch_error", "corners=X/Y;X/Y;X/Y;X/Y needs four points");
        corner = {number(args, transform_list[0], pair.substr(0, slash)),
                  number(args, transform_list[0], pair.substr(slash + 1))};
        // This drops the pair and its ';'. Four pairs followed by a single trailing ';' therefore
        // leave nothing and pass, while a fifth pair is left over and refused below.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    if (!text.empty())
        throw velmora_error("@ch_error", "corners=X/Y;X/Y;X/Y;X/Y needs four points");
    return corners;
}

} // namespace

const std::span<const tcommand_param> transform_params = transform_list;

void transform_command(tdocument& doc, const tcommand_args& args)
{
    const std::optional<std::string_view> corners_text = args.text(transform_list[0].key);
    const std::optional<std::array<tpointd, 4>> corners =
        corners_text ? std::optional(parse_corners(args, *corners_text)) : std::nullopt;
    // Parsed as text rather than as an integer, so `angle=12.5` and `scale=0.75` are accepted.
    // Both are ignored when `corners` is given.
    const double angle = number(args, transform_list[1], args.text("angle").value_or("0"));
    const double scale = number(args, transform_list[2], args.text("scale").value_or("1"));
    const auto mode = ttransform_mode(args.integer(transform_list[3], 0));
    const TColor background = parse_colour(args, transform_list[4].key, 0xFFFFFF);

    tfree_transform transform;
    if (!begin_free_transform(doc, transform, background, tool_id::move))
        throw velmora_error("@ch_error", "the current layer has no pixel to transform");
    transform.mode = mode;
    if (corners) {
        // These are the frame's handle indices for the top-left, top-right, bottom-right and
        // bottom-left corners, in the order `corners` lists them. The edge handles are then
        // recomputed from the new corners.
        const std::int32_t numbers[] = {1, 3, 8, 6};
        for (std::size_t i = 0; i < corners->size(); ++i)
            transform[numbers[i]] = (*corners)[i];
        update_edge_handles(transform.handles);
    } else {
        for (tpointd& handle : transform.handles)
            handle = {transform.centre.x + (handle.x - transform.centre.x) * scale,
                      transform.centre.y + (handle.y - transform.centre.y) * scale};
        // The clockwise degrees are negated and converted to radians: `angle=90` passes -π/2.
        rotate_handles(transform, -angle * std::numbers::pi / 180);
    }
    std::string_view refusal;
    end_free_transform(doc, transform, true, refusal);
    // A transform that is still active after the commit was not applied. Ending it again without
    // applying closes it before the error is thrown.
    if (transform.active()) {
        end_free_transform(doc, transform, false, refusal);
        throw velmora_error("@ch_error", "these corners give no picture");
    }
}

} // namespace velmora
