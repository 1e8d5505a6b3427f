/*
 * Connects the text tools to the text window and places the rendered text in the document. A left
 * press with either tool records the clicked pixel and raises a result flag. A ttext_session then
 * takes render calls for changes of the controls, set_opacity for the opacity alone, and finally
 * accept or cancel. The session either adds one layer on its first render and replaces that
 * layer's bitmap afterwards, or rebuilds the selection raster, each centred on the click.
 * Preferences share one section, and the colour comes from the foreground rather than being
 * stored.
 */
#include "core/tools/text_tool.h"

#include "core/document/rounding.h"
#include "core/selection/selection.h"
#include "core/shell/catalogue.h"
#include "core/shell/preferences.h"
#include "core/tools/tool_registry.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr std::string_view section = "text_tool";

// Builds the layer name from the drawn line between double quotes; the line's padding spaces stay
// inside the quotes.
std::string quoted(const std::string& line)
{
    return "\"" + line + "\"";
}

// Tools 14 and 22: a left press opens the text window at the pixel clicked.
class ttext_tool : public ttool {
public:
    // Both text tools are this class; the flag is only copied into the recorded press.
    explicit ttext_tool(bool selection_mode) : selection_mode_(selection_mode) { }

    void press(ttool_context& context, const tpointer_event& event) const override
    {
        if (!(event.buttons & mouse_button::left))
            return;
        // View coordinates are mapped to image coordinates and rounded half to even, so 10.5 goes
        // to 10 and 11.5 to 12.
        const auto pixel = [](double value) { return std::int32_t(round_half_even((long double)value)); };
        context.state.text_press = {{pixel(context.image_x(event.view.x)), pixel(context.image_y(event.view.y))},
                                    selection_mode_};
        // The press changes nothing in the document; the flag and text_press are all it leaves
        // behind.
        context.result.open_text_window = true;
    }

private:
    bool selection_mode_;
};

} // namespace

void register_text_tools(ttool_registry& registry)
{
    // Two registry slots, one per mode: the first adds text layers, the second writes the
    // selection raster.
    registry[tool_id::text] = std::make_unique<ttext_tool>(false);
    registry[tool_id::text_selection] = std::make_unique<ttext_tool>(true);
}

ttext_settings load_text_preferences(TColor foreground)
{
    ttext_settings settings;
    settings.text = read_string(section, "text", "");
    // A stored empty text falls back to the catalogue's placeholder text.
    if (settings.text.empty())
        settings.text = translate("@ch_your_text_here");
    settings.font = read_string(section, "font", "");
    const std::int32_t size = read_int(section, "size", 0);
    // A missing or zero size gives 40, and any other is clamped, so a stored 500 becomes 350
    // (text_size_max).
    settings.size = size == 0 ? 40 : std::clamp(size, 1, text_size_max);
    settings.angle = read_int(section, "orientation", 0);
    // Opacity is clamped to 0..255, while the angle is taken as stored.
    settings.opacity = std::clamp(read_int(section, "opacity", 255), 0, 255);
    settings.bold = read_bool(section, "bold", false);
    settings.italic = read_bool(section, "italic", false);
    settings.underline = read_bool(section, "underline", false);
    settings.strikeout = read_bool(section, "strikeout", false);
    // The "transparent" key feeds invert, and the colour always comes from the caller's
    // foreground.
    settings.invert = read_bool(section, "transparent", false);
    settings.colour = foreground;
    return settings;
}

void store_text_preferences(const ttext_settings& settings)
{
    write_string(section, "text", settings.text);
    write_string(section, "font", settings.font);
    // A larger size leaves whatever size was stored before in place.
    if (settings.size <= 200)
        write_int(section, "size", settings.size);
    write_int(section, "orientation", settings.angle);
    write_int(section, "opacity", settings.opacity);
    write_bool(section, "bold", settings.bold);
    write_bool(section, "italic", settings.italic);
    write_bool(section, "underline", settings.underline);
    write_bool(section, "strikeout", settings.strikeout);
    write_bool(section, "transparent", settings.invert);
}

ttext_settings text_settings_of(const ttext_layer_attributes& attributes)
{
    ttext_settings settings;
    settings.text = attributes.text;
    settings.font = attributes.font_name;
    // A zero size leaves the default 40, and any other is clamped to 1..text_size_max. Opacity is
    // copied unclamped.
    if (attributes.size != 0)
        settings.size = std::clamp<std::int32_t>(attributes.size, 1, text_size_max);
    settings.angle = attributes.angle;
    settings.opacity = attributes.opacity;
    settings.bold = attributes.bold;
    settings.italic = attributes.italic;
    settings.underline = attributes.underline;
    settings.strikeout = attributes.strikeout;
    settings.invert = attributes.invert;
    settings.colour = attributes.colour;
    return settings;
}

std::string text_line(std::string_view text)
{
    std::string line;
    // Line breaks are dropped, not replaced, so "ab\r\ncd" becomes " abcd "; padding is added only
    // when something remains.
    std::ranges::copy_if(text, std::back_inserter(line), [](char c) { return c != '\n' && c != '\r'; });
    return line.empty() ? line : " " + line + " ";
}

ttext_style text_style_of(const ttext_settings& settings)
{
    // The size is clamped again, so a style never carries a size outside 1..text_size_max whatever
    // the settings hold.
    return {text_line(settings.text), settings.font,     std::clamp(settings.size, 1, text_size_max),
            settings.angle,           settings.bold,     settings.italic,
            settings.underline,       settings.strikeout};
}

ttext_session::ttext_session(tdocument& doc, tpoint click, bool selection_mode, bool edit_existing)
    : doc_(doc), click_(click), selection_mode_(selection_mode), edit_existing_(edit_existing && !selection_mode)
{
    if (edit_existing_)
        layer_ = doc.current_layer;
}

trect ttext_session::render(const ttext_settings& settings)
{
    const ttext_style style = text_style_of(settings);
    // An empty line returns before rendering, leaving replacement_font_, drawn_ and the document
    // as they were.
    if (style.text.empty())
        return {};
    const ttext_coverage coverage = render_text(style);
    replacement_font_ = coverage.replacement_font;
    drawn_ = true;
    if (selection_mode_)
        return place_selection(coverage.grey);
    // The layer name is built from the padded line, not from the raw text.
    return place_layer(text_pixels(coverage.grey, settings.colour, settings.invert), quoted(style.text),
                       settings.opacity);
}

trect ttext_session::place_layer(Tfbitmap pixels, const std::string& name, std::int32_t opacity)
{
    // On the first render a new layer is added with its centre at the click; for example, a
    // 101-pixel-wide bitmap clicked at x 50 gets left 0. layer_ then remembers the new layer.
    if (layer_ < 0) {
        add_layer(doc_, pixels, name, opacity, click_.x - pixels.width() / 2, click_.y - pixels.height() / 2, normal);
        layer_ = doc_.current_layer;
        return doc_.current_layer_record().rect();
    }
    // The opacity argument is used only when the layer is added; an existing layer keeps its
    // opacity.
    tcalque& layer = *doc_.layers.at(std::size_t(layer_));
    const trect old = layer.rect();
    // Later renders keep the layer's centre: with an old width of 100 and a new width of 60, left
    // moves by 50 - 30 = 20.
    layer.left += layer.bitmap.width() / 2 - pixels.width() / 2;
    layer.top += layer.bitmap.height() / 2 - pixels.height() / 2;
    layer.bitmap = std::move(pixels);
    // The union covers both the old and the new extent, so pixels the previous bitmap covered are
    // redrawn too.
    return unite(old, layer.rect());
}

trect ttext_session::place_selection(const tgrey_plane& coverage)
{
    // The old selection rectangle is read before the reset, which replaces the selection's
    // position and mask.
    const trect old = doc_.has_selection ? trect{doc_.selection.left, doc_.selection.top,
                                                 doc_.selection.left + doc_.selection.mask.width(),
                                                 doc_.selection.top + doc_.selection.mask.height()}
                                         : trect{};
    Tfbitmap& mask = reset_selection_raster(doc_, coverage.width(), coverage.height(), click_.x - coverage.width() / 2,
                                            click_.y - coverage.height() / 2);
    // Coverage goes into all three colour bytes with alpha fully opaque. The outline is built only
    // after every row is written.
    for (std::int32_t y = 0; y < coverage.height(); ++y) {
        std::uint8_t* out = mask.row(y);
        const std::uint8_t* grey = coverage.row(y);
        for (std::int32_t x = 0; x < coverage.width(); ++x, out += 4) {
            out[blue_byte] = out[green_byte] = out[red_byte] = grey[x];
            out[alpha_byte] = 255;
        }
    }
    build_selection_outline(doc_);
    return unite(old, {doc_.selection.left, doc_.selection.top, doc_.selection.left + mask.width(),
                       doc_.selection.top + mask.height()});
}

trect ttext_session::set_opacity(std::int32_t opacity)
{
    // Nothing changes in selection mode or before the first render; the empty rectangle means
    // nothing to redraw.
    if (selection_mode_ || layer_ < 0)
        return {};
    tcalque& layer = *doc_.layers.at(std::size_t(layer_));
    layer.opacity = std::clamp(opacity, 0, 255);
    return layer.rect();
}

std::string_view ttext_session::accept(const ttext_settings& settings)
{
    if (selection_mode_)
        return drawn_ ? "@ch_add_text_selection" : "";
    if (layer_ < 0)
        return {};
    // From here the session no longer counts as editing an older text, so edit_existing() reports
    // false and cancel would take the erasing branch.
    edit_existing_ = false;
    const std::string line = text_line(settings.text);
    // An empty line keeps the layer as it is, with no new name or attributes, but still reports
    // the layer step.
    if (line.empty())
        return "@ch_add_text_layer";
    tcalque& layer = *doc_.layers.at(std::size_t(layer_));
    layer.preserve_transparency = 0;
    layer.name = quoted(line);
    // The angle is stored in 0..359: -30 gives ((-30 % 360) + 360) % 360 = 330, and 725 gives 5.
    // Size and opacity are clamped to fit their narrower fields.
    layer.text = {1,
                  settings.text,
                  settings.font,
                  std::int16_t(std::clamp(settings.size, 1, text_size_max)),
                  std::uint16_t(((settings.angle % 360) + 360) % 360),
                  settings.underline,
                  settings.bold,
                  settings.italic,
                  settings.invert,
                  settings.strikeout,
                  std::uint8_t(std::clamp(settings.opacity, 0, 255)),
                  settings.colour};
    return "@ch_add_text_layer";
}

trect ttext_session::cancel()
{
    // Selection mode drops the selection entirely and asks for the whole document to be redrawn.
    if (selection_mode_) {
        discard_selection(doc_);
        return doc_.bounds();
    }
    if (layer_ < 0)
        return {};
    // An edited layer is rendered again from its stored attributes. Because place_layer leaves an
    // existing layer's opacity alone, the stored opacity is set back separately.
    if (edit_existing_) {
        const tcalque& layer = *doc_.layers.at(std::size_t(layer_));
        const ttext_settings stored = text_settings_of(layer.text);
        const trect area = render(stored);
        doc_.layers.at(std::size_t(layer_))->opacity = stored.opacity;
        return area;
    }
    // A layer this session added is erased after its rectangle is read. The current layer moves to
    // the one below: erasing index 3 of 5 leaves 4 layers and selects index 2. layer_ returns to
    // -1, so a later render would add a new layer.
    const trect area = doc_.layers.at(std::size_t(layer_))->rect();
    doc_.layers.erase(doc_.layers.begin() + layer_);
    set_current_layer(doc_, std::min<std::int32_t>(layer_ - 1, std::int32_t(doc_.layers.size()) - 1));
    layer_ = -1;
    return area;
}

} // namespace velmora
