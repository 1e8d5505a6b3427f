// Runs one command of G'MIC's command line on the picture the program
// exchanged: gmic reads temp.bmp, applies the entry's command and writes
// filtre.bmp. The command is started directly, never through a shell, so no
// text of the list is ever interpreted by one.

#include "core/filters/plugin_abi.h"

#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> found;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                found.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        found.push_back(std::move(word));
    return found;
}

bool run(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void mafonction(const char* first, const char* /*second*/,
                                                                  tplugin_window* window, unsigned char* /*mode*/,
                                                                  void (* /*cancel*/)(void), void* context)
{
    window->send_message(context, plugin_message_progress_begin);
    const std::string folder = window->exchange_folder;
    std::vector<std::string> arguments{"gmic", "-v", "-", folder + "/temp.bmp"};
    for (std::string& word : words(first))
        arguments.push_back(std::move(word));
    arguments.push_back("output");
    arguments.push_back(folder + "/filtre.bmp");
    // A failed run leaves no result, which the program reports.
    if (!run(arguments)) {
        const std::string result = folder + "/filtre.bmp";
        std::remove(result.c_str());
    }
}
