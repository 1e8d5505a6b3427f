/*
 * Declares Fill's colour and opacity parameters, and runs Fill by reading both and handing them to
 * `fill_document`.
 */
#include "core/commands/edit_commands.h"

#include "core/tools/fill_tools.h"

#include <array>

namespace velmora {

namespace {

constexpr std::array fill_list = {
    tcommand_param{"colour", tcommand_param_kind::text, 0, 0, "000000", "rrggbb; a mask takes its grey"},
    tcommand_param{"opacity", tcommand_param_kind::integer, 1, 100, "100", "percent"},
};

} // namespace

const std::span<const tcommand_param> fill_params = fill_list;

void fill_command(tdocument& doc, const tcommand_args& args)
{
    // When no colour is given, black (0x000000) is used, which matches the parameter's default
    // text.
    const TColor colour = parse_colour(args, fill_list[0].key, 0x000000);
    const std::int32_t opacity = args.integer(fill_list[1], 100);
    fill_document(doc, colour, opacity);
}

} // namespace velmora
