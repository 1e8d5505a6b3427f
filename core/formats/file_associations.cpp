/*
 * Reads and writes the freedesktop file associations of the formats marked as associated.
 * association_rows turns the format table into page rows once, and mime_type_of_extension maps an
 * extension to its MIME type. has_file_association looks for this program's desktop id in
 * mimeapps.list. When turning an association on, set_file_association writes the desktop entry and
 * MIME package before editing that list. Paths come from the XDG variables, with fallbacks under
 * the home folder.
 */
#include "core/formats/file_associations.h"

#include "core/formats/format_table.h"
#include "core/shell/catalogue.h"
#include "core/shell/ini_file.h"
#include "core/shell/paths.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace velmora {

namespace {

// Every extension of the formats offered on the File Associations page.
std::vector<tformat_extension> associated_extensions()
{
    // Keeps the order of the format table and of each format's extensions.
    std::vector<tformat_extension> extensions;
    for (const tfile_format& format : file_formats())
        if (format.associated)
            extensions.insert(extensions.end(), format.extensions.begin(), format.extensions.end());
    return extensions;
}

constexpr std::string_view defaults_section = "Default Applications";

// Only an absolute value is used. An unset, empty or relative one falls back under $HOME, or under
// /tmp when HOME is unset or empty; HOME=/home/u gives /home/u/.local/share for data.
std::string environment_folder(const char* name, const char* fallback_under_home)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/" + fallback_under_home;
}

std::string data_home()
{
    return environment_folder("XDG_DATA_HOME", ".local/share");
}

std::vector<std::string> split_list(std::string_view list)
{
    std::vector<std::string> items;
    while (!list.empty()) {
        // find gives npos on the last item, and min turns that into the item's end.
        const std::size_t end = std::min(list.find(';'), list.size());
        // Empty items are skipped, so "a;;b;" gives a and b.
        if (end > 0)
            items.emplace_back(list.substr(0, end));
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return items;
}

// Every item is followed by ';', so a and b give "a;b;", and no items give an empty string.
std::string join_list(const std::vector<std::string>& items)
{
    std::string list;
    for (const std::string& item : items)
        list += item + ";";
    return list;
}

bool names_us(const std::string& item)
{
    // A case-insensitive match against the desktop id.
    return ascii_lower(item) == desktop_file_id;
}

// Inside a quoted Exec argument ", `, $ and \ take a backslash; the value's own
// escaping then doubles every backslash.
std::string exec_argument(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // A path /opt/a$b first becomes "/opt/a\$b" with its quotes, then "/opt/a\\$b" once the
    // backslash is doubled.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool write_desktop_entry(const std::string& program_path)
{
    // The set sorts the MIME types and drops repeats shared by several extensions.
    std::set<std::string> types;
    for (const tformat_extension& extension : associated_extensions())
        types.insert(std::string(extension.mime_type));
    const std::string mime_list = join_list({types.begin(), types.end()});
    std::string program = program_path;
    // Line breaks are removed so the path cannot end the Exec line and add keys of its own.
    program.erase(std::remove_if(program.begin(), program.end(), [](char c) { return c == '\n' || c == '\r'; }),
                  program.end());
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Velmora\n"
                              "GenericName=Image Editor\n"
                              "Comment=Edit pictures with layers, brushes and filters\n"
                              "Exec=" +
                              exec_argument(program) +
                              " %F\n"
                              "Terminal=false\n"
                              "Categories=Graphics;2DGraphics;RasterGraphics;\n"
                              "MimeType=" +
                              mime_list + "\n";
    return store_settings_file(desktop_entry_path(), entry);
}

bool write_mime_package()
{
    std::string package = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    std::string current;
    for (const tformat_extension& extension : associated_extensions()) {
        // Only types marked declared_by_us go into the package.
        if (!extension.declared_by_us)
            continue;
        // A new mime-type element opens whenever the type differs from the previous extension's,
        // so one element holds a run of adjacent extensions of one type.
        if (current != extension.mime_type) {
            if (!current.empty())
                package += "  </mime-type>\n";
            current = extension.mime_type;
            package += "  <mime-type type=\"" + current + "\">\n";
            if (current == "application/x-velmora")
                package += "    <comment>Velmora layered image</comment>\n";
        }
        package += "    <glob pattern=\"*." + std::string(extension.name) + "\"/>\n";
    }
    if (!current.empty())
        package += "  </mime-type>\n";
    package += "</mime-info>\n";
    return store_settings_file(mime_package_path(), package);
}

} // namespace

const std::vector<tassociation_row>& association_rows()
{
    // Built on the first call and kept for the run.
    static const std::vector<tassociation_row> rows = [] {
        std::vector<tassociation_row> built;
        for (const tfile_format& format : file_formats()) {
            if (!format.associated)
                continue;
            tassociation_row row{std::string(format.caption), {}};
            for (const tformat_extension& extension : format.extensions)
                row.extensions.emplace_back(extension.name);
            built.push_back(std::move(row));
        }
        return built;
    }();
    return rows;
}

std::string mime_type_of_extension(std::string_view extension)
{
    const std::string lowered = ascii_lower(extension);
    // Looked up with a leading dot, then matched by name among the format's extensions to get that
    // extension's own type. An unknown extension gives an empty string.
    if (const tfile_format* format = find_file_format("." + lowered))
        for (const tformat_extension& known : format->extensions)
            if (known.name == lowered)
                return std::string(known.mime_type);
    return {};
}

std::string mimeapps_list_path()
{
    return environment_folder("XDG_CONFIG_HOME", ".config") + "/mimeapps.list";
}

std::string desktop_entry_path()
{
    return data_home() + "/applications/" + std::string(desktop_file_id);
}

std::string mime_package_path()
{
    return data_home() + "/mime/packages/velmora.xml";
}

bool has_file_association(std::size_t row)
{
    if (row >= association_rows().size())
        return false;
    for (const std::string& extension : association_rows()[row].extensions) {
        // mimeapps.list is read again for each extension, and a type without a key is skipped.
        const auto defaults = ini_read(mimeapps_list_path(), defaults_section, mime_type_of_extension(extension));
        if (!defaults)
            continue;
        const auto items = split_list(*defaults);
        if (std::any_of(items.begin(), items.end(), names_us))
            return true;
    }
    return false;
}

bool set_file_association(std::size_t row, bool on, const std::string& program_path)
{
    if (row >= association_rows().size())
        return false;
    // Only the row's first extension decides which MIME type changes.
    const std::string type = mime_type_of_extension(association_rows()[row].extensions.front());
    const std::string list_path = mimeapps_list_path();
    const auto defaults = ini_read(list_path, defaults_section, type);
    std::vector<std::string> others = split_list(defaults.value_or(""));
    // Whether this program was named is noted before its entries are removed, so turning on never
    // leaves a second copy.
    const bool named = std::any_of(others.begin(), others.end(), names_us);
    others.erase(std::remove_if(others.begin(), others.end(), names_us), others.end());

    if (on) {
        // Both files are written first, so the list never names an entry whose files failed to be
        // written.
        if (!write_desktop_entry(program_path) || !write_mime_package())
            return false;
        // Our entry goes first so that it is the default; the user's other choices stay behind it.
        others.insert(others.begin(), std::string(desktop_file_id));
        return ini_store(list_path, defaults_section, type, join_list(others));
    }
    // Turning off when not named leaves the file untouched.
    if (!named)
        return true;
    // An emptied list removes the key instead of leaving an empty value.
    if (others.empty())
        return ini_store(list_path, defaults_section, type, std::nullopt);
    return ini_store(list_path, defaults_section, type, join_list(others));
}

} // namespace velmora
