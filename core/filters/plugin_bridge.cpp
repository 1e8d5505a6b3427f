/*
 * Runs a Filter-menu plug-in through a bridge library and exchanges pictures with it as BMP files.
 * run_plugin loads the library and writes the filter target, and the selection's coverage when
 * there is one, into a private folder. It then calls the library's single export with the entry's
 * texts, a mode and a callback table, and reads "filtre.bmp" back into the target. The parsing and
 * caption helpers prepare what it hands over. The folder and the library are scoped objects,
 * released in reverse order on return or throw.
 */
#include "core/filters/plugin_bridge.h"

#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "core/filters/filter_framework.h"
#include "core/filters/plugin_abi.h"
#include "core/selection/selection.h"
#include "core/shell/progress.h"

#include <cctype>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdlib.h>

namespace velmora {

namespace fs = std::filesystem;

namespace {

// For example, "&Blur..." without "&." becomes "Blur".
std::string without(std::string_view text, std::string_view removed)
{
    std::string kept;
    for (const char c : text)
        if (removed.find(c) == std::string_view::npos)
            kept += c;
    return kept;
}

// unique_ptr skips the deleter for a null handle, so dlclose runs only on a library that was
// loaded.
struct tlibrary_closer {
    void operator()(void* handle) const { ::dlclose(handle); }
};
using tlibrary = std::unique_ptr<void, tlibrary_closer>;

// A folder of its own for one call, removed with everything the bridge left.
class texchange_folder {
public:
    explicit texchange_folder(const fs::path& parent)
    {
        std::string pattern = (parent / "velmora-plugin-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place and creates the directory, so pattern then
        // holds the folder's path.
        if (!::mkdtemp(pattern.data())) // mode 0700
            throw velmora_error("@ch_error", "cannot create the plug-in exchange folder under " + parent.string());
        path_ = pattern;
    }
    ~texchange_folder()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code error;
        fs::remove_all(path_, error);
    }
    texchange_folder(const texchange_folder&) = delete;
    texchange_folder& operator=(const texchange_folder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also ends up here, because the stream is already in a failed state.
    if (!out.flush())
        throw velmora_error("@ch_error", "cannot write " + path.string());
}

// The coverage of each target pixel, as grey.
Tfbitmap coverage_picture(const tselection& selection, const tcalque& target)
{
    Tfbitmap mask(target.bitmap.width(), target.bitmap.height());
    for (std::int32_t y = 0; y < mask.height(); ++y)
        for (std::int32_t x = 0; x < mask.width(); ++x) {
            std::uint8_t* p = mask.pixel(x, y);
            p[0] = p[1] = p[2] = selection_coverage(selection, x + target.left, y + target.top);
            p[3] = 255;
        }
    return mask;
}

Tfbitmap read_result(const fs::path& path, const Tfbitmap& target)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw velmora_error("@ch_plugin_no_result", "the filter wrote no picture");
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Tfbitmap result;
    try {
        result = load_bmp(bytes);
    } catch (const velmora_error& error) {
        throw velmora_error("@ch_plugin_bad_result", error.detail());
    }
    if (result.width() != target.width() || result.height() != target.height())
        throw velmora_error("@ch_plugin_bad_result", "the filter's picture is not of the layer's size");
    return result;
}

// What the bridge hands back with each message.
struct tcall_context {
    std::string progress_text;
};

void send_message(void* context, int message)
{
    // The idle message and any other message are ignored.
    if (message == plugin_message_progress_begin)
        progress_begin(static_cast<const tcall_context*>(context)->progress_text);
}

void do_nothing()
{
}

} // namespace

tplugin_entry plugin_entry(std::string caption, std::string_view hint)
{
    tplugin_entry entry{std::move(caption), {}, {}, {}};
    const std::size_t first_end = hint.find('#');
    entry.first = hint.substr(0, first_end);
    if (first_end == std::string_view::npos)
        return entry;
    const std::size_t second_end = hint.find('#', first_end + 1);
    // Without a second '#', second_end is npos and the length wraps, so substr takes the rest of
    // the hint: "a#b" gives second "b" and empty fields.
    entry.second = hint.substr(first_end + 1, second_end - first_end - 1);
    if (second_end != std::string_view::npos)
        entry.fields = hint.substr(second_end + 1);
    return entry;
}

std::vector<tplugin_entry> parse_plugin_list(std::string_view text)
{
    std::vector<tplugin_entry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Strips the carriage return of CRLF text before the empty test, so a lone "\r" counts as
        // a blank line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t tab = line.find('\t');
        if (line.empty() || line.front() == '#' || tab == std::string_view::npos)
            continue;
        entries.push_back(plugin_entry(std::string(line.substr(0, tab)), line.substr(tab + 1)));
    }
    return entries;
}

std::uint8_t plugin_mode(std::string_view fields, bool with_selection)
{
    const int wanted = with_selection ? 7 : 3;
    // Skips wanted - 1 commas: "a,b,123" gives 12 without a selection, and "a,b" gives 0.
    for (int field = 1; field < wanted; ++field) {
        const std::size_t comma = fields.find(',');
        if (comma == std::string_view::npos)
            return 0;
        fields.remove_prefix(comma + 1);
    }
    std::uint8_t mode = 0;
    for (std::size_t i = 0; i < 2 && i < fields.size() && std::isdigit(static_cast<unsigned char>(fields[i])); ++i)
        mode = std::uint8_t(mode * 10 + (fields[i] - '0'));
    return mode;
}

std::string plugin_progress_text(std::string_view caption)
{
    return without(caption, "&");
}

std::string plugin_history_label(std::string_view caption)
{
    return without(caption, "&.");
}

tplugin_outcome run_plugin(tdocument& doc, const tplugin_entry& entry, const fs::path& bridge_path,
                           const fs::path& exchange_parent)
{
    // RTLD_NOW resolves every symbol at load, so a library with unresolved references fails here
    // as no_bridge rather than in the middle of the call.
    const tlibrary library(::dlopen(bridge_path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library)
        return tplugin_outcome::no_bridge;
    const auto function = reinterpret_cast<tplugin_function>(::dlsym(library.get(), "mafonction"));
    if (!function)
        return tplugin_outcome::no_bridge;

    // Nothing is created before both library checks pass. exchange is declared after library, so
    // the folder is removed before the library closes.
    tcalque& target = filter_target(doc);
    const tselection* selection = active_selection(doc);
    const texchange_folder exchange(exchange_parent);
    if (selection)
        write_file(exchange.path() / "selection.bmp",
                   save_bmp(coverage_picture(*selection, target), bmp_depth::bits24));
    write_file(exchange.path() / "temp.bmp", save_bmp(target.bitmap, bmp_depth::bits24));

    // window holds folder's c_str, so folder must outlive the call.
    const std::string folder = exchange.path().string();
    tplugin_window window{folder.c_str(), send_message};
    // Passed by address because the bridge may rewrite it; the value is not read afterwards.
    std::uint8_t mode = plugin_mode(entry.fields, selection != nullptr);
    tcall_context context{plugin_progress_text(entry.caption)};
    function(entry.first.c_str(), entry.second.c_str(), &window, &mode, do_nothing, &context);
    progress_end();
    Tfbitmap result = read_result(exchange.path() / "filtre.bmp", target.bitmap);
    // The picture went out at 24 bits; every pixel of the result is made opaque, whatever alpha
    // the loaded file gave.
    for (std::int32_t y = 0; y < result.height(); ++y)
        for (std::int32_t x = 0; x < result.width(); ++x)
            result.pixel(x, y)[3] = 255;
    // The target changes only here, after read_result has passed every check, so a throw leaves
    // the target as it was.
    target.bitmap = std::move(result);
    return tplugin_outcome::applied;
}

} // namespace velmora
