/*
 * Turns a text style into a grey coverage plane. Fontconfig picks a font file from the style.
 * HarfBuzz shapes the text and FreeType draws it as one-bit glyphs at twice the size; the line may
 * then be turned, and it is halved by resampling, which gives the smoothing. The FreeType library,
 * the cached faces and every Fontconfig call are used only while font_lock is held.
 * installed_font_families and replacement_font answer questions about fonts without drawing, and
 * text_pixels colours a coverage plane.
 */
#include "core/tools/text_render.h"

#include "core/document/geometry.h"
#include "core/document/rounding.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace velmora {

namespace {

// Lets unique_ptr release a Fontconfig or HarfBuzz object through that library's own destroy
// function, given as a template argument.
template <auto destroy> struct tdeleter {
    template <typename T> void operator()(T* pointer) const { destroy(pointer); }
};
using tpattern = std::unique_ptr<FcPattern, tdeleter<FcPatternDestroy>>;
using tobject_set = std::unique_ptr<FcObjectSet, tdeleter<FcObjectSetDestroy>>;
using tfont_set = std::unique_ptr<FcFontSet, tdeleter<FcFontSetDestroy>>;
using thb_font = std::unique_ptr<hb_font_t, tdeleter<hb_font_destroy>>;
using thb_buffer = std::unique_ptr<hb_buffer_t, tdeleter<hb_buffer_destroy>>;

// Fontconfig's configuration is read once; FreeType faces are not safe to
// share between threads, so every use of the library holds this lock.
std::mutex& font_lock()
{
    // A function-local static is built on first use, once, even when two threads call at the same
    // time.
    static std::mutex lock;
    return lock;
}

// Fontconfig's own current configuration, loaded once and released at exit.
FcConfig* font_config()
{
    // The lambda runs only once. FcFini is registered to run at exit only when FcInit succeeded.
    static const bool loaded = [] {
        if (FcInit() != FcTrue)
            return false;
        std::atexit([] { FcFini(); });
        return true;
    }();
    // After a failed start every later call throws again, so no caller goes on without a
    // configuration.
    if (!loaded)
        throw std::runtime_error("The font configuration cannot be read.");
    // In Fontconfig a null configuration means the current one.
    return nullptr;
}

std::string pattern_string(const FcPattern* pattern, const char* object, int index = 0)
{
    // Gives an empty string when the object has no value at that index. The std::string copies the
    // text, so it outlives the pattern.
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char*>(value);
}

bool same_family(std::string_view a, std::string_view b)
{
    // A case-insensitive comparison; names of different lengths never match.
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

struct tfont_file {
    std::string path;
    int index = 0;
    // Set when the matched face lacks the asked-for weight or slant, so draw_line fakes it.
    bool synthetic_bold = false;
    bool synthetic_italic = false;
    std::string replacement; // the family drawn instead of the one asked for
};

tfont_file match_font(const ttext_style& style)
{
    tpattern pattern(FcPatternCreate());
    // Without a name, the match rests on weight, slant and Fontconfig's defaults.
    if (!style.font_name.empty())
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(style.font_name.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, style.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(font_config(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const tpattern match(FcFontMatch(font_config(), pattern.get(), &result));
    if (!match)
        throw std::runtime_error("No font is installed.");

    tfont_file font;
    font.path = pattern_string(match.get(), FC_FILE);
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &font.index);
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
    // A face lighter than demibold counts as not bold. For example, a matched weight of medium
    // with bold asked for gets emboldened.
    font.synthetic_bold = style.bold && weight < FC_WEIGHT_DEMIBOLD;
    // Only an upright face is slanted; an oblique face counts as italic already.
    font.synthetic_italic = style.italic && slant == FC_SLANT_ROMAN;
    if (!style.font_name.empty()) {
        bool found = false;
        // A font may list several family names; any of them, ignoring case, counts as the one
        // asked for.
        for (int i = 0; !found; ++i) {
            const std::string family = pattern_string(match.get(), FC_FAMILY, i);
            if (family.empty())
                break;
            found = same_family(family, style.font_name);
        }
        // When none matches, the first family of the substitute is reported.
        if (!found)
            font.replacement = pattern_string(match.get(), FC_FAMILY);
    }
    return font;
}

FT_Library freetype()
{
    // Started on first use; a failure throws from inside the initialiser, so the next call tries
    // again.
    static FT_Library const library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made))
            throw std::runtime_error("The font engine cannot start.");
        return made;
    }();
    return library;
}

// Faces stay open for the program's life: the text tool redraws at every key.
FT_Face open_face(const tfont_file& font)
{
    // Faces are keyed by file and face index and are never closed. Callers reach this map only
    // while holding font_lock.
    static std::map<std::pair<std::string, int>, FT_Face> faces;
    const auto key = std::make_pair(font.path, font.index);
    if (const auto found = faces.find(key); found != faces.end())
        return found->second;
    FT_Face face = nullptr;
    if (FT_New_Face(freetype(), font.path.c_str(), font.index, &face))
        throw std::runtime_error("The font file " + font.path + " cannot be read.");
    faces.emplace(key, face);
    return face;
}

// A horizontal band of the raster set to 255: rows top .. top + height - 1.
void fill_band(tgrey_plane& plane, std::int32_t top, std::int32_t height)
{
    // The height is at least 1, and rows outside the plane are skipped.
    for (std::int32_t y = std::max(0, top); y < std::min(plane.height(), top + std::max(1, height)); ++y)
        std::fill_n(plane.row(y), plane.width(), std::uint8_t(255));
}

void draw_mono_bitmap(tgrey_plane& plane, const FT_Bitmap& bitmap, std::int32_t left, std::int32_t top)
{
    for (std::int32_t row = 0; row < std::int32_t(bitmap.rows); ++row) {
        const std::int32_t y = top + row;
        if (y < 0 || y >= plane.height())
            continue;
        // One bit per pixel, most significant bit first, with pitch bytes per row. For example,
        // column 10 reads byte 1 with mask 0x20.
        const unsigned char* bits = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
        std::uint8_t* out = plane.row(y);
        for (std::int32_t column = 0; column < std::int32_t(bitmap.width); ++column) {
            const std::int32_t x = left + column;
            // Pixels are only ever set and never cleared, so overlapping glyphs add together.
            if (x >= 0 && x < plane.width() && (bits[column >> 3] & (0x80 >> (column & 7))))
                out[x] = 255;
        }
    }
}

// The line drawn horizontally at twice the size, without smoothing.
void draw_line(const ttext_style& style, const tfont_file& font, tgrey_plane& plane)
{
    FT_Face face = open_face(font);
    // Size in 26.6 points at 96 dpi, doubled. For example, size 12 asks for 24 points, an em of 32
    // pixels.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(style.size) * 2 * 64, 96, 96))
        throw std::runtime_error("The font cannot be drawn at this size.");
    // A horizontal shear of 0x3800/0x10000, about 0.22, applied to every outline that is loaded.
    FT_Matrix shear{0x10000, font.synthetic_italic ? 0x3800 : 0, 0, 0x10000};
    FT_Set_Transform(face, &shear, nullptr);
    const FT_Size_Metrics& metrics = face->size->metrics;
    // One twenty-fourth of the em in 26.6 units, about 1.3 pixels for a 32-pixel em. It is added
    // to each advance so emboldened glyphs keep their spacing.
    const FT_Pos embolden = font.synthetic_bold ? FT_MulFix(face->units_per_EM, metrics.y_scale) / 24 : 0;

    const thb_font shaper(hb_ft_font_create_referenced(face));
    const thb_buffer buffer(hb_buffer_create());
    hb_buffer_add_utf8(buffer.get(), style.text.data(), int(style.text.size()), 0, int(style.text.size()));
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(shaper.get(), buffer.get(), nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);

    FT_Pos advance = 0;
    for (unsigned i = 0; i < count; ++i)
        advance += positions[i].x_advance + embolden;
    // Metrics are 26.6 values rounded up to whole pixels. Row `ascent` of the plane is the
    // baseline.
    const std::int32_t ascent = std::int32_t((metrics.ascender + 63) >> 6);
    const std::int32_t descent = std::int32_t((-metrics.descender + 63) >> 6);
    // The width is the sum of all advances, rounded up. Both sides are kept at least 1 so an
    // all-empty line still yields a plane.
    plane.reset(std::max<std::int32_t>(1, std::int32_t((advance + 63) >> 6)), std::max(1, ascent + descent));

    FT_Pos pen = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Outlines only, so the shear and the emboldening apply. A glyph that fails to load or
        // render is skipped but still advances the pen.
        if (FT_Load_Glyph(face, glyphs[i].codepoint, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0) {
            FT_GlyphSlot slot = face->glyph;
            if (embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE)
                FT_Outline_Embolden(&slot->outline, embolden);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0)
                draw_mono_bitmap(plane, slot->bitmap,
                                 std::int32_t((pen + positions[i].x_offset) >> 6) + slot->bitmap_left,
                                 ascent - std::int32_t(positions[i].y_offset >> 6) - slot->bitmap_top);
        }
        pen += positions[i].x_advance + embolden;
    }

    // Converts font units to whole pixels at the current scale.
    const auto pixels = [&](FT_Short units) { return std::int32_t(FT_MulFix(units, metrics.y_scale) >> 6); };
    const std::int32_t thickness = std::max(1, pixels(face->underline_thickness));
    if (style.underline)
        fill_band(plane, ascent - pixels(face->underline_position) - thickness / 2, thickness);
    if (style.strikeout) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // Without an OS/2 table, the strikeout sits a third of the ascent above the baseline and
        // is as thick as the underline.
        const std::int32_t position = os2 ? pixels(os2->yStrikeoutPosition) : ascent / 3;
        const std::int32_t size = os2 ? std::max(1, pixels(os2->yStrikeoutSize)) : thickness;
        fill_band(plane, ascent - position, size);
    }
}

// The line turned counter-clockwise into the box that holds it, each pixel
// taken from the nearest one of the horizontal line.
tgrey_plane turn(const tgrey_plane& line, std::int32_t angle)
{
    const double theta = angle * std::numbers::pi / 180.0;
    const tsize extent = rotated_extent(line.width(), line.height(), theta);
    tgrey_plane turned(std::max(1, extent.width), std::max(1, extent.height));
    const double c = std::cos(theta), s = std::sin(theta);
    const double half_w = turned.width() / 2.0, half_h = turned.height() / 2.0;
    for (std::int32_t y = 0; y < turned.height(); ++y) {
        std::uint8_t* out = turned.row(y);
        const double dy = y + 0.5 - half_h;
        for (std::int32_t x = 0; x < turned.width(); ++x) {
            const double dx = x + 0.5 - half_w;
            // Maps each output pixel centre back into the horizontal line by the inverse rotation.
            // Samples that fall outside the line read 0.
            const auto sx = std::int32_t(std::floor(dx * c - dy * s + line.width() / 2.0));
            const auto sy = std::int32_t(std::floor(dx * s + dy * c + line.height() / 2.0));
            out[x] = sx >= 0 && sy >= 0 && sx < line.width() && sy < line.height() ? line.row(sy)[sx] : 0;
        }
    }
    return turned;
}

} // namespace

std::vector<std::string> installed_font_families()
{
    // Fontconfig is used only under the font lock.
    const std::lock_guard guard(font_lock());
    tpattern pattern(FcPatternCreate());
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    const tobject_set objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    const tfont_set fonts(FcFontList(font_config(), pattern.get(), objects.get()));
    std::vector<std::string> families;
    // Only the first family name of each scalable font is listed. A failed listing gives an empty
    // vector.
    for (int i = 0; fonts && i < fonts->nfont; ++i)
        if (std::string family = pattern_string(fonts->fonts[i], FC_FAMILY); !family.empty())
            families.push_back(std::move(family));
    // Sorting first lets unique drop the repeats.
    std::ranges::sort(families);
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

ttext_coverage render_text(const ttext_style& style)
{
    ttext_coverage coverage;
    // Empty text gives a default coverage and touches no font.
    if (style.text.empty())
        return coverage;
    // The tool draws the same line again at every key: the double-size plane
    // and the halving's rows keep their memory between calls, unless they grew large.
    thread_local tgrey_plane line;
    thread_local tgrey_plane rows;
    {
        // Only matching and drawing need the lock; turning and resampling run outside it.
        const std::lock_guard guard(font_lock());
        const tfont_file font = match_font(style);
        coverage.replacement_font = font.replacement;
        draw_line(style, font, line);
    }
    // Brings any angle into 0..359. For example, -90 becomes 270.
    const std::int32_t angle = ((style.angle % 360) + 360) % 360;
    const tgrey_plane turned = angle == 0 ? tgrey_plane() : turn(line, angle);
    const tgrey_plane& drawn = angle == 0 ? line : turned;
    const auto half = [](std::int32_t length) {
        // Halves with round-half-to-even, at least 1. For example, 5 becomes 2 and 7 becomes 4.
        return std::max<std::int32_t>(1, std::int32_t(round_half_even(length / 2.0L)));
    };
    coverage.grey = tgrey_plane(half(drawn.width()), half(drawn.height()));
    // Sizes above 12 use the bell filter and smaller ones use Mitchell.
    resample(drawn, coverage.grey, style.size > 12 ? tresample_filter::bell : tresample_filter::mitchell, rows);
    constexpr std::size_t kept_bytes = std::size_t(16) << 20;
    // Above 16 MiB together, both reused planes are released so the memory is not held.
    if (line.byte_size() + rows.byte_size() > kept_bytes) {
        line = tgrey_plane();
        rows = tgrey_plane();
    }
    return coverage;
}

std::string replacement_font(const ttext_style& style)
{
    const std::lock_guard guard(font_lock());
    // Matches the font as render_text would, without drawing it.
    return match_font(style).replacement;
}

Tfbitmap text_pixels(const tgrey_plane& coverage, TColor colour, bool invert)
{
    Tfbitmap pixels(coverage.width(), coverage.height());
    const trgb rgb = split_color(colour);
    for (std::int32_t y = 0; y < coverage.height(); ++y) {
        const std::uint8_t* grey = coverage.row(y);
        std::uint8_t* out = pixels.row(y);
        for (std::int32_t x = 0; x < coverage.width(); ++x, out += 4) {
            out[blue_byte] = rgb.blue;
            out[green_byte] = rgb.green;
            out[red_byte] = rgb.red;
            // Every pixel has the same colour. Coverage becomes alpha, or its complement when
            // `invert` is set.
            out[alpha_byte] = invert ? std::uint8_t(255 - grey[x]) : grey[x];
        }
    }
    return pixels;
}

} // namespace velmora
