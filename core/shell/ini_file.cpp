/*
 * Reads and rewrites single values in section-and-key text files. split_lines cuts the content
 * into views, and locate finds the first matching section and the first matching key in it.
 * ini_read returns that key's trimmed value. ini_store rebuilds the whole text, replacing,
 * dropping or inserting one line, then writes it with store_settings_file. Section and key names
 * are compared without regard to ASCII case.
 */
#include "core/shell/ini_file.h"

#include "core/shell/catalogue.h"
#include "core/shell/paths.h"

#include <vector>

#include <sys/stat.h>

namespace velmora {

namespace {

std::string_view trim(std::string_view text)
{
    // '\r' is trimmed too, so files with CRLF line ends read the same as files with LF ends.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool same_name(std::string_view a, std::string_view b)
{
    // ascii_lower keeps lengths, so different sizes can never match and the size test settles
    // those at once.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The views point into text, which must outlive them. A final line without '\n' is kept, a
// trailing '\n' adds no empty line, and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Where a section and a key sit in the file's lines. Only the first section of a
// name counts, as only the first of equal keys in it does.
struct tlocation {
    bool section_found = false;
    std::size_t insert_after = 0; // last non-blank line of the section
    bool key_found = false;
    std::size_t key_line = 0;
    std::string_view raw_value;
};

// Reaching the next header after the matched section stops the scan. Key-like lines before the
// section are ignored because inside is still false.
tlocation locate(const std::vector<std::string_view>& lines, std::string_view section, std::string_view key)
{
    tlocation where;
    bool inside = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = trim(lines[index]);
        if (!line.empty() && line.front() == '[') {
            if (inside)
                break;
            const std::size_t close = line.find(']');
            // A header without its closing bracket opens a section nobody can name.
            if (close != std::string_view::npos && same_name(trim(line.substr(1, close - 1)), section)) {
                inside = true;
                where.section_found = true;
                where.insert_after = index;
            }
            continue;
        }
        if (!inside || line.empty())
            continue;
        where.insert_after = index;
        // Comment lines and keys after the first match still move insert_after, so the insertion
        // point stays at the section's last non-blank line.
        if (line.front() == ';' || where.key_found)
            continue;
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && same_name(trim(line.substr(0, equals)), key)) {
            where.key_found = true;
            where.key_line = index;
            where.raw_value = trim(line.substr(equals + 1));
        }
    }
    return where;
}

bool valid_name(std::string_view name, std::string_view forbidden)
{
    // A name must hold more than blanks and none of the forbidden characters.
    return !trim(name).empty() && name.find_first_of(forbidden) == std::string_view::npos;
}

} // namespace

std::optional<std::string> ini_read(const std::string& path, std::string_view section, std::string_view key)
{
    std::string content;
    if (!read_settings_file(path, content))
        return std::nullopt;
    const tlocation where = locate(split_lines(content), section, key);
    // A missing key gives nullopt, while "key=" gives an empty string.
    if (!where.key_found)
        return std::nullopt;
    return std::string(where.raw_value);
}

bool ini_store(const std::string& path, std::string_view section, std::string_view key,
               std::optional<std::string_view> value)
{
    // Sections cannot hold brackets and keys cannot hold '=' or '[', or the line would be read
    // back differently. No part may hold a line break, because each entry is a single line.
    if (!valid_name(section, "[]\r\n") || !valid_name(key, "=[\r\n") ||
        (value && value->find_first_of("\r\n") != std::string_view::npos))
        return false;
    std::string content;
    struct stat existing { };
    // A file that exists but cannot be read must not be replaced by one holding a single value.
    if (!read_settings_file(path, content) && ::stat(path.c_str(), &existing) == 0)
        return false;
    const std::vector<std::string_view> lines = split_lines(content);
    const tlocation where = locate(lines, section, key);
    // Removing a key that is not there changes nothing and reports success.
    if (!value && !where.key_found)
        return true;
    // An empty entry removes the key's line. The key is written as the caller spells it, even when
    // the stored key differs in case.
    const std::string entry = value ? std::string(key) + "=" + std::string(*value) + "\n" : std::string();

    std::string updated;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (where.key_found && index == where.key_line) {
            updated += entry;
            continue;
        }
        updated.append(lines[index]);
        // Every line is rebuilt with '\n', so a last line that had none gains one.
        updated += '\n';
        // For example, with "[a]", "x=1", "" and "[b]", storing y in [a] places "y=1" after "x=1"
        // and before the blank line.
        if (!where.key_found && where.section_found && index == where.insert_after)
            updated += entry;
    }
    // This point is reached only with a value, because an earlier branch handles a removal with no
    // section. The new section is separated from existing text by a blank line.
    if (!where.section_found) {
        if (!updated.empty())
            updated += '\n';
        updated += "[" + std::string(section) + "]\n" + entry;
    }
    return store_settings_file(path, updated);
}

} // namespace velmora
