#pragma once

#include "core/document/document.h"
#include "core/tools/text_render.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::int32_t text_size_max = 350;

// The text window's controls.
struct ttext_settings {
    std::string text; // as typed, line breaks included
    std::string font;
    std::int32_t size = 40;
    std::int32_t angle = 0; // degrees, any sign
    std::int32_t opacity = 255;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    bool invert = false;
    TColor colour = 0;
};

// The controls of a new text: the "text_tool" preferences in the foreground colour.
ttext_settings load_text_preferences(TColor foreground);
// "size" is stored only up to 200, so that a large size is not the next text's.
void store_text_preferences(const ttext_settings& settings);
// The controls that drew a text layer.
ttext_settings text_settings_of(const ttext_layer_attributes& attributes);

// The line drawn: the text without its line breaks and one space at each end;
// empty when no text was typed.
std::string text_line(std::string_view text);
ttext_style text_style_of(const ttext_settings& settings);

// The text window's work on one document, from opening to OK or Cancel: a
// new text layer (or the current one, editing its text again) or, in
// selection mode, the selection, each centred on the click point.
class ttext_session {
public:
    ttext_session(tdocument& doc, tpoint click, bool selection_mode, bool edit_existing);

    // Draws the text again; returns the document area to show again. An
    // empty text changes nothing.
    trect render(const ttext_settings& settings);
    // The preview layer's opacity only; returns its area.
    trect set_opacity(std::int32_t opacity);
    // OK: the text layer keeps its attributes (the window stores its
    // preferences itself). Returns the history step's catalogue key, or
    // empty when no layer or selection was made.
    std::string_view accept(const ttext_settings& settings);
    // Cancel: the preview goes (an edited layer is drawn again from its
    // attributes). Returns the area to show again.
    trect cancel();

    bool selection_mode() const { return selection_mode_; }
    bool edit_existing() const { return edit_existing_; }
    // The family drawn instead of the one asked for at the last rendering,
    // empty when the font is installed.
    const std::string& replacement_font() const { return replacement_font_; }

private:
    trect place_layer(Tfbitmap pixels, const std::string& name, std::int32_t opacity);
    trect place_selection(const tgrey_plane& coverage);

    tdocument& doc_;
    tpoint click_;
    bool selection_mode_;
    bool edit_existing_;
    std::int32_t layer_ = -1; // the layer showing the text, none before the first preview
    bool drawn_ = false;
    std::string replacement_font_;
};

} // namespace velmora
