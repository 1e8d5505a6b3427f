/*
 * Reads and writes typed preferences in the prefs file through ini_read and ini_store, escaping
 * values on the way. Reads fall back to the caller's default on a missing or malformed value. The
 * first failed write calls the installed handler, and later failures stay silent until
 * reset_settings_failure_report. Recent files rotate through recent_file_slots keys under
 * "recent", with the next slot held in memory.
 */
#include "core/shell/preferences.h"

#include "core/shell/catalogue.h"
#include "core/shell/ini_file.h"
#include "core/shell/paths.h"

#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace velmora {

namespace {

// Line breaks would end the value early, spaces at either end would be trimmed
// away and backslashes carry the escapes, so those are written as "\n", "\r",
// "\s" and "\\". Any other backslash reads as itself, which keeps hand-written
// values such as "c:\tmp" as they were.
std::string encode_value(std::string_view value)
{
    // An all-space value gives npos for both ends, so every space is treated as an edge. For
    // example, "  a b " encodes as "\s\sa b\s".
    const std::size_t first = value.find_first_not_of(' ');
    const std::size_t last = value.find_last_not_of(' ');
    std::string encoded;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        const bool edge = first == std::string_view::npos || at < first || at > last;
        if (c == '\\')
            encoded += "\\\\";
        else if (c == '\n')
            encoded += "\\n";
        else if (c == '\r')
            encoded += "\\r";
        else if (edge && c == ' ')
            encoded += "\\s";
        else
            encoded += c;
    }
    return encoded;
}

std::string decode_value(std::string_view value)
{
    std::string decoded;
    for (std::size_t at = 0; at < value.size(); ++at) {
        // A lone backslash at the end is kept as itself.
        if (value[at] == '\\' && at + 1 < value.size()) {
            const char next = value[at + 1];
            const std::string_view escapes = "\\nrs";
            if (escapes.find(next) != std::string_view::npos) {
                decoded += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 's' ? ' ' : '\\';
                ++at;
                continue;
            }
        }
        decoded += value[at];
    }
    return decoded;
}

bool read_raw(std::string_view section, std::string_view key, std::string& value)
{
    const std::optional<std::string> stored = ini_read(prefs_path(), section, key);
    if (!stored)
        return false;
    value = decode_value(*stored);
    return true;
}

tsettings_failure_handler& failure_handler()
{
    // Function-local statics are created on first use, so calls made during static initialization
    // still find them.
    static tsettings_failure_handler handler;
    return handler;
}

bool& failure_reported()
{
    static bool reported = false;
    return reported;
}

int& recent_slot()
{
    // -1 means the slot has not been worked out yet. next_recent_slot does that on first use.
    static int slot = -1;
    return slot;
}

} // namespace

std::string read_string(std::string_view section, std::string_view key, std::string_view default_value)
{
    std::string value;
    if (read_raw(section, key, value))
        return value;
    return std::string(default_value);
}

std::int32_t read_int(std::string_view section, std::string_view key, std::int32_t default_value)
{
    std::string value;
    if (!read_raw(section, key, value))
        return default_value;
    std::string_view digits = value;
    int base = 10;
    bool negative = false;
    // For example, "-0x10" reads as -16.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // from_chars would accept a second '-', so "--5" and "+-5" are rejected here.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+')
        return default_value;
    std::int64_t magnitude = 0;
    // Parsing into int64 lets values just past int32 be detected. A magnitude beyond int64 makes
    // from_chars fail, which also gives the default.
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || stop != digits.data() + digits.size())
        return default_value;
    const std::int64_t number = negative ? -magnitude : magnitude;
    // For example, "0xFFFFFFFF" is 4294967295, above INT32_MAX, so the default is returned.
    if (number < INT32_MIN || number > INT32_MAX)
        return default_value;
    return static_cast<std::int32_t>(number);
}

double read_float(std::string_view section, std::string_view key, double default_value)
{
    std::string value;
    if (!read_raw(section, key, value))
        return default_value;
    std::string_view text = value;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double number = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || stop != text.data() + text.size() || !std::isfinite(number))
        return default_value;
    return number;
}

bool read_bool(std::string_view section, std::string_view key, bool default_value)
{
    // Any non-zero number reads as true. Text that is not a number gives the default.
    return read_int(section, key, default_value ? 1 : 0) != 0;
}

bool write_string(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string path = prefs_path();
    // Encoding keeps leading and trailing spaces from being trimmed away when the value is read.
    if (ini_store(path, section, key, encode_value(value)))
        return true;
    report_settings_write_failure(path);
    return false;
}

bool write_int(std::string_view section, std::string_view key, std::int32_t value)
{
    return write_string(section, key, std::to_string(value));
}

bool write_float(std::string_view section, std::string_view key, double value)
{
    char buffer[64];
    // to_chars ignores the locale: the decimal separator is always ".".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars without a precision writes the shortest text that reads back as the same double.
    return write_string(section, key, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

bool write_bool(std::string_view section, std::string_view key, bool value)
{
    return write_string(section, key, value ? "1" : "0");
}

bool prefs_file_exists()
{
    struct stat existing { };
    // This checks only that the file exists, not that it can be read.
    return ::stat(prefs_path().c_str(), &existing) == 0;
}

void set_settings_failure_handler(tsettings_failure_handler handler)
{
    failure_handler() = std::move(handler);
}

void report_settings_write_failure(const std::string& path)
{
    // This makes a series of failing writes produce one warning.
    if (failure_reported())
        return;
    failure_reported() = true;
    if (failure_handler())
        failure_handler()(translate("@ch_warning"),
                          fill_placeholders(translate("@ch_cant_save_prefs"), {ascii_lower(path)}));
}

void reset_settings_failure_report()
{
    failure_reported() = false;
}

void init_recent_files()
{
    int filled = 0;
    // Counts the filled slots from key 0 and stops at the first empty one. For example, keys 0 to
    // 2 filled makes slot 3 next. When every slot is filled, the count equals recent_file_slots
    // and wraps to 0.
    while (filled < recent_file_slots && !read_string("recent", std::to_string(filled), "").empty())
        ++filled;
    recent_slot() = filled % recent_file_slots;
}

int next_recent_slot()
{
    if (recent_slot() < 0)
        init_recent_files();
    return recent_slot();
}

void add_recent_file(const std::string& path)
{
    if (path.empty())
        return;
    const int slot = next_recent_slot();
    // The duplicate test ignores ASCII case. A duplicate leaves both the list and the cursor
    // unchanged.
    for (int key = 0; key < recent_file_slots; ++key)
        if (ascii_lower(read_string("recent", std::to_string(key), "")) == ascii_lower(path))
            return;
    write_string("recent", std::to_string(slot), path);
    // The cursor advances only in memory. After a restart, init_recent_files works it out again
    // from the stored keys.
    recent_slot() = (slot + 1) % recent_file_slots;
}

std::vector<trecent_file> list_recent_files()
{
    std::vector<trecent_file> files;
    for (int key = 0; key < recent_file_slots; ++key) {
        std::string path = read_string("recent", std::to_string(key), "");
        if (path.empty())
            continue;
        // The caption starts with '&' and the slot number counted from 1: for example, key 0 with
        // "/a.png" gives "&1 /a.png".
        std::string caption = "&" + std::to_string(key + 1) + " " + path;
        files.push_back({key, std::move(path), std::move(caption)});
    }
    return files;
}

} // namespace velmora
