/*
 * Runs the filter command: with --list it prints the registry's filter descriptions; otherwise it
 * finds the named filter, starts from its default parameter values, overrides them from the
 * KEY=VALUE arguments, then opens the input, runs the filter on it and saves the result to the
 * output path.
 */
#include "cli_support.h"
#include "commands.h"

#include "core/document/error.h"
#include "core/filters/filter_registry.h"
#include "core/formats/open_document.h"
#include "core/shell/catalogue.h"

#include <cstdio>

namespace velmora::cli {

// filter NAME [key=value...] IN OUT: one filter of the registry on the current
// layer of IN; filter --list: every filter with its parameters.
int run_filter(targuments arguments)
{
    if (arguments.size() == 1 && arguments[0] == "--list") {
        std::fputs(describe_filters().c_str(), stdout);
        return exit_ok;
    }
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: velmora-cli filter NAME [KEY=VALUE...] IN OUT\n"
                             "       velmora-cli filter --list\n");
        return exit_usage;
    }
    const tfilter* filter = find_filter(arguments[0]);
    if (!filter)
        return fail("unknown filter '" + arguments[0] + "' (velmora-cli filter --list shows them)");
    return run_reporting_failures(
        [&] {
            tfilter_values values = default_values(*filter);
            // The pairs sit between NAME and the final IN OUT, so they are size-3 entries from
            // index 1. For "filter blur sigma=2 a.png b.png" that is the one entry "sigma=2"; with
            // only NAME IN OUT the span is empty and the defaults stand.
            for (const std::string& pair : arguments.subspan(1, arguments.size() - 3)) {
                // Splits at the first '=', so "k=a=b" gives key "k" and value "a=b", and "=5"
                // passes an empty key on to set_value.
                const std::size_t equals = pair.find('=');
                if (equals == std::string::npos)
                    throw velmora_error("@ch_error", "'" + pair + "' is not KEY=VALUE");
                set_value(*filter, values, std::string_view(pair).substr(0, equals),
                          std::string_view(pair).substr(equals + 1));
            }
            tdocument doc = open_source(arguments[arguments.size() - 2]);
            velmora::run_filter(doc, *filter, values);
            save_document_file(doc, arguments.back());
        },
        arguments[arguments.size() - 2]);
}

} // namespace velmora::cli
