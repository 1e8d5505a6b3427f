// A bridge for the tests: its first text says what to do with the exchanged
// picture; its second names a file where it reports what it was given.

#include "core/filters/plugin_abi.h"

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" __attribute__((visibility("default"))) void mafonction(const char* first, const char* second,
                                                                  tplugin_window* window, unsigned char* mode,
                                                                  void (*cancel)(void), void* context)
{
    cancel();
    window->send_message(context, plugin_message_progress_begin);
    const std::string folder = window->exchange_folder;
    struct stat info { };
    ::stat(folder.c_str(), &info);
    std::ofstream(second) << folder << '\n'
                          << (info.st_mode & 0777) << '\n'
                          << int(*mode) << '\n'
                          << std::ifstream(folder + "/selection.bmp").good() << '\n';

    std::ifstream in(folder + "/temp.bmp", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string action = first;
    if (action == "none")
        return;
    if (action == "invert") {
        constexpr std::size_t header = 54; // the program writes plain 24-bit streams
        for (std::size_t i = header; i < bytes.size(); ++i)
            bytes[i] = char(255 - static_cast<unsigned char>(bytes[i]));
    } else if (action == "damaged") {
        bytes.resize(bytes.size() / 2);
    }
    std::ofstream(folder + "/filtre.bmp", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}
