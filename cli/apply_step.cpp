/*
 * Turns one apply step written NAME[:key=value,...] into command arguments and runs it on a
 * document, as a registry filter or as a document command. A filter wins over a document command
 * of the same name, since step_command returns null once a filter matches. Parsing already checks
 * the name, so an unknown step is refused before the picture is opened.
 */
#include "apply_step.h"

#include "core/commands/command_table.h"
#include "core/commands/text_command.h"
#include "core/document/error.h"
#include "core/filters/filter_registry.h"

#include <cstdio>

namespace velmora::cli {

namespace {

// The document command a step names when no filter does; throws for a name
// that is neither.
const tcommand* step_command(const std::string& name)
{
    // Null here means the step is a filter; both callers check find_filter before relying on the
    // pointer.
    if (find_filter(name))
        return nullptr;
    const tcommand* command = find_command(name);
    if (!command || !command->run)
        throw velmora_error("@ch_error", "unknown step '" + name + "' (velmora-cli apply --list shows them)");
    return command;
}

} // namespace

tcommand_args parse_apply_step(std::string_view text)
{
    const std::size_t colon = text.find(':');
    tcommand_args step{std::string(text.substr(0, colon))};
    // Called only for its throw, so an unknown name fails while parsing.
    step_command(step.command_name());
    if (colon == std::string_view::npos)
        return step;
    // The key ends at the first '=' of a pair, so a value may hold '=' but not ','; "x:a=1,b=2"
    // sets a to 1 and b to 2.
    for (const std::string_view pair : split_list(text.substr(colon + 1), ',')) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            throw velmora_error("@ch_error", "'" + std::string(pair) + "' is not key=value");
        step.set(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
    }
    return step;
}

void run_apply_step(tdocument& doc, const tcommand_args& step)
{
    const std::string& name = step.command_name();
    if (const tfilter* filter = find_filter(name)) {
        // The step's pairs overwrite the filter's defaults; keys the step omits keep them.
        tfilter_values values = default_values(*filter);
        for (const auto& [key, value] : step.values())
            set_value(*filter, values, key, value);
        run_filter(doc, *filter, values);
        return;
    }
    const tcommand& command = *step_command(name);
    run_command(doc, command, step);
    // The text drawn in another font is kept, as in the editor, but said.
    if (command.run == text_command)
        if (const std::string notice = text_font_notice(step); !notice.empty())
            std::fprintf(stderr, "%s\n", notice.c_str());
}

std::string describe_apply_steps()
{
    return "Document commands:\n" + describe_commands() + "\nFilters and adjustments:\n" + describe_filters();
}

} // namespace velmora::cli
