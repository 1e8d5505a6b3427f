#pragma once

#include "core/document/document.h"
#include "core/formats/byte_io.h"
#include "test_support/raster_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace velmora::test {

// One 12-byte TIFF directory entry; a single SHORT sits in the first half of
// its value field.
inline void tiff_entry(tbyte_writer& out, std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                       std::uint32_t value)
{
    out.u16(std::uint16_t(tag));
    out.u16(std::uint16_t(type));
    out.u32(count);
    if (type == 3 && count == 1) {
        out.u16(std::uint16_t(value));
        out.u16(0);
    } else {
        out.u32(value);
    }
}

// A little-endian TIFF of one directory of {tag, type, value} entries (type 3
// short, 4 long), with `data` at offset 200.
inline std::vector<std::uint8_t> tiff_file(const std::vector<std::array<std::uint32_t, 3>>& entries,
                                           const std::vector<std::uint8_t>& data)
{
    tbyte_writer out(false);
    out.text("II");
    out.u16(42);
    out.u32(8);
    out.u16(std::uint16_t(entries.size()));
    for (const auto& [tag, type, value] : entries)
        tiff_entry(out, tag, type, 1, value);
    out.u32(0);
    out.zeros(200 - out.position());
    out.bytes(data);
    return out.buffer();
}

// Red, green, blue of every pixel, rows top to bottom: what `convert FILE rgb:-` prints.
inline std::string rgb_bytes(const Tfbitmap& b)
{
    std::string out;
    for (std::int32_t y = 0; y < b.height(); ++y)
        for (std::int32_t x = 0; x < b.width(); ++x)
            for (int c : {red_byte, green_byte, blue_byte})
                out += char(b.pixel(x, y)[c]);
    return out;
}

// An Animator CEL of 2 x 1 pixels: colour 0 then colour 1, which is the given
// 6-bit red, green and blue.
inline std::vector<std::uint8_t> animator_cel(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    tbyte_writer cel(false);
    cel.u16(0x9119);
    cel.u16(2);
    cel.u16(1);
    cel.zeros(4);
    cel.u8(8);
    cel.u8(0);
    cel.zeros(32 - 12);
    std::vector<std::uint8_t> palette(768, 0);
    palette[3] = red, palette[4] = green, palette[5] = blue;
    cel.bytes(palette);
    cel.u8(0);
    cel.u8(1);
    return cel.buffer();
}

// An icon file turned into a cursor: type 2, its hot spot at the top left.
inline std::vector<std::uint8_t> cursor_of(std::vector<std::uint8_t> icon)
{
    icon[2] = 2;
    for (std::size_t entry = 0; entry < std::size_t(icon[4]); ++entry)
        std::fill_n(icon.begin() + std::ptrdiff_t(6 + 16 * entry + 4), 4, 0);
    return icon;
}

// A fresh folder for one test's files, removed afterwards.
class scratch_folder {
public:
    scratch_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-formats-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline bool have_program(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

inline const char* imagemagick = "/usr/bin/convert";
inline const char* system_python = "/usr/bin/python3";

inline bool have_pillow()
{
    return have_program(system_python) &&
           std::system((std::string(system_python) + " -c 'import PIL' 2>/dev/null").c_str()) == 0;
}

// Runs a shell command, returns its standard output.
inline std::string run_command(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline std::string data_file(const std::string& name)
{
    return std::string(VELMORA_TEST_DATA) + "/formats/" + name;
}

} // namespace velmora::test
