#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::testing {

// Offers SANE's `test` backend alone, one device ("test:0") set up by
// `settings` (lines of test.conf) until the next tsane_test_backend. Its
// default picture is 157 x 196 (80 x 100 mm at 50 dpi).
class tsane_test_backend {
public:
    explicit tsane_test_backend(const std::string& settings = {})
    {
        std::ofstream(folder().path + "/test.conf") << "number_of_devices 1\nresolution 50\n" << settings;
    }

private:
    // SANE reads SANE_CONFIG_DIR once a process: one private folder serves
    // every test of the program and goes with it.
    struct tconfig_folder {
        std::string path;
        tconfig_folder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "velmora-sane-XXXXXX").string();
            path = ::mkdtemp(pattern.data());
            std::ofstream(path + "/dll.conf") << "test\n";
            ::setenv("SANE_CONFIG_DIR", path.c_str(), 1);
        }
        ~tconfig_folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const tconfig_folder& folder()
    {
        static const tconfig_folder instance;
        return instance;
    }
};

} // namespace velmora::testing
