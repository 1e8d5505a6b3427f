#include "apply_step.h"
#include "cli_support.h"
#include "commands.h"

#include "core/document/error.h"
#include "core/formats/open_document.h"

#include <cstdio>
#include <vector>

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
            // Everything that can be refused without the picture is, before any work.
            if (!document_writer_known(arguments[1]))
                throw velmora_error("@ch_error_file_format_unknown", arguments[1]);
            std::vector<tcommand_args> steps;
            for (const std::string& text : arguments.subspan(2))
                steps.push_back(parse_apply_step(text));
            tdocument doc = open_source(arguments[0]);
            // Steps can resize: the output's limits are checked before them and after.
            check_writable_size(arguments[1], doc.width(), doc.height());
            for (const tcommand_args& step : steps)
                run_apply_step(doc, step);
            check_writable_size(arguments[1], doc.width(), doc.height());
            save_document_file(doc, arguments[1]);
        },
        arguments[0]);
}

} // namespace velmora::cli
