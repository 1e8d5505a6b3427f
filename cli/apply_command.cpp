#include "apply_step.h"
#include "cli_support.h"
#include "commands.h"

#include "core/formats/open_document.h"

#include <cstdio>

namespace velmora::cli {

// apply IN OUT STEP...: opens IN, runs each step through the editor's own
// commands, and writes OUT; apply --list: every step with its parameters.
int run_apply(targuments arguments)
{
    if (arguments.size() == 1 && arguments[0] == "--list") {
        std::fputs(describe_apply_steps().c_str(), stdout);
        return exit_ok;
    }
    if (arguments.size() < 2)
        return fail("usage: velmora-cli apply IN OUT [STEP...]\n       velmora-cli apply --list");
    return run_reporting_failures(
        [&] {
            tdocument doc = open_source(arguments[0]);
            for (const std::string& text : arguments.subspan(2))
                run_apply_step(doc, parse_apply_step(text));
            save_document_file(doc, arguments[1]);
        },
        arguments[0]);
}

} // namespace velmora::cli
