/*
 * Entry point of the command-line tool. It first removes every --memory-limit option and applies
 * it, then handles --help, -h and --version, and otherwise dispatches the first remaining argument
 * to the command of that name in the commands table, passing the rest. A terminal progress view is
 * installed for the command only when standard error is a terminal, and cleared after it returns.
 * The same table feeds the usage text, so an entry added there is both runnable and listed.
 */
#include "cli_support.h"
#include "commands.h"
#include "terminal_progress.h"

#include "core/formats/load_limits.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace velmora::cli;

// Lookup in main is a linear search by exact name, and print_usage lists entries in this order.
constexpr std::array commands = {
    tcommand{"apply", "apply IN OUT [STEP...] | --list",
             "open IN (a picture or new:WIDTHxHEIGHT[:RRGGBB]), run the steps, write OUT", run_apply},
    tcommand{"batch", "batch SRC DST --format=FORMAT [OPTION...]",
             "convert every picture of a kind in folder SRC into folder DST", run_batch},
    tcommand{"convert", "convert IN OUT [OPTION...]",
             "convert between picture formats (layers kept between .psd and .vlm)", run_convert},
    tcommand{"filter", "filter NAME [KEY=VALUE...] IN OUT | --list",
             "run one filter or colour adjustment on IN's current layer", run_filter},
    tcommand{"info", "info [--statistics] FILE",
             "print a picture's size, kind and layers; with --statistics its colour planes' figures", run_info},
};

constexpr std::string_view memory_limit_option = "--memory-limit=";

// Takes --memory-limit=N (megabytes, any command) out of the arguments and
// applies it. False when N is not a positive whole number.
bool take_memory_limit(std::vector<std::string>& arguments)
{
    // Every argument is scanned, so the option is accepted before or after the command name and
    // more than once; each occurrence is applied in turn and the last one wins. erase returns the
    // next element, so nothing is skipped.
    for (auto it = arguments.begin(); it != arguments.end();) {
        if (!it->starts_with(memory_limit_option)) {
            ++it;
            continue;
        }
        const std::string_view text = std::string_view(*it).substr(memory_limit_option.size());
        std::uint64_t megabytes = 0;
        // The whole text must be digits of an unsigned number: "" and "12MB" fail, as do "0" and
        // values above 2^40.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), megabytes);
        if (error != std::errc{} || end != text.data() + text.size() || megabytes == 0 ||
            megabytes > (std::uint64_t(1) << 40))
            return false;
        // Megabytes become bytes by shifting 20 bits: 512 gives 536870912. The 2^40 cap keeps the
        // result at most 2^60, inside 64 bits.
        velmora::set_memory_limit(megabytes << 20);
        it = arguments.erase(it);
    }
    return true;
}

void print_usage(std::FILE* out)
{
    std::fprintf(out, "usage: velmora-cli [--memory-limit=MB] COMMAND [ARGUMENTS]\n       velmora-cli --help | "
                      "--version\n\ncommands:\n");
    for (const tcommand& command : commands)
        std::fprintf(out, "  %-40.*s %.*s\n", int(command.usage.size()), command.usage.data(),
                     int(command.summary.size()), command.summary.data());
    std::fprintf(out, "\napply steps run in order, each NAME or NAME:KEY=VALUE,KEY=VALUE...; a filter's\n"
                      "name runs it on the current layer. For example:\n"
                      "  velmora-cli apply photo.jpg out.png rotate:degrees=33 gaussian-blur:sigma=2\n"
                      "  velmora-cli apply new:640x480 out.vlm new-layer:name=Sky stroke:tool=2,points=10/10;50/40\n"
                      "'velmora-cli apply --list' lists every step with its keys, 'velmora-cli filter --list'\n"
                      "every filter with its keys, ranges and defaults.\n"
                      "--memory-limit=MB refuses files whose pictures would take more memory (default:\n"
                      "the preferences' limit, else half the machine's memory).\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!take_memory_limit(arguments)) {
        std::fprintf(stderr, "velmora-cli: --memory-limit takes a number of megabytes\n");
        return exit_usage;
    }
    if (arguments.empty()) {
        print_usage(stderr);
        return exit_usage;
    }
    const std::string& name = arguments.front();
    if (name == "--help" || name == "-h") {
        print_usage(stdout);
        return exit_ok;
    }
    if (name == "--version") {
        std::printf("velmora-cli %s\n", VELMORA_VERSION);
        return exit_ok;
    }
    velmora::cli::tterminal_progress progress;
    // The progress object is local to main, so it is registered only for the command run below.
    if (::isatty(STDERR_FILENO))
        velmora::set_progress_view(&progress);
    for (const tcommand& command : commands)
        if (command.name == name) {
            // subspan(1) drops the command name, leaving only that command's own arguments.
            const int status = command.run(targuments(arguments).subspan(1));
            // Cleared before returning, since progress is destroyed when main returns.
            velmora::set_progress_view(nullptr);
            return status;
        }
    std::fprintf(stderr, "velmora-cli: unknown command '%s'\n\n", name.c_str());
    print_usage(stderr);
    return exit_usage;
}
