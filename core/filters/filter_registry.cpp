/*
 * Holds the table of filters the editor and the command line offer, each entry pairing a parameter
 * list (key, caption, kind, range, default, preference key, help) with a run function that adapts
 * a tfilter_job to the routine doing the pixel work. Values travel as tfilter_values:
 * default_values builds them from the parameters, stored_values overlays saved preferences,
 * set_value parses typed text with range checks and store_values writes them back. A
 * tfilter_session backs up the target layer when constructed, or the whole layer stack for filters
 * that make layers. Each preview restores that backup before running again, commit keeps the
 * result, and cancel or the destructor puts the backup back. Helpers at the end move custom
 * convolution kernels between slash-separated text, the preferences and a fixed 5x5 cell array.
 */
#include "core/filters/filter_registry.h"

#include "core/document/error.h"
#include "core/document/rounding.h"
#include "core/filters/blur.h"
#include "core/filters/colour_adjust.h"
#include "core/filters/distortion.h"
#include "core/filters/filter_framework.h"
#include "core/filters/layer_effects.h"
#include "core/filters/light.h"
#include "core/filters/texture.h"
#include "core/shell/catalogue.h"
#include "core/shell/parse_text.h"
#include "core/shell/preferences.h"
#include "core/shell/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <sstream>

namespace velmora {

// Looks the key up in the numeric map and throws velmora_error when it is absent, so a run
// function asking for a key its filter's parameters lack fails loudly instead of reading zero.
double tfilter_values::number(std::string_view key) const
{
    const auto it = numbers.find(key);
    if (it == numbers.end())
        throw velmora_error("@ch_error", "no value for '" + std::string(key) + "'");
    return it->second;
}

// Same lookup for text values; the reference points into the map and stays valid only while this
// tfilter_values lives and the key is not erased.
const std::string& tfilter_values::text(std::string_view key) const
{
    const auto it = texts.find(key);
    if (it == texts.end())
        throw velmora_error("@ch_error", "no value for '" + std::string(key) + "'");
    return it->second;
}

namespace {

// Bundles the active selection, which may be null, with the target's document offset, so the
// adjust routines can place selection coordinates on the layer's pixels.
tadjust_area area_of(const tfilter_job& job)
{
    return {active_selection(job.doc), job.target.left, job.target.top};
}

// True only when the layer is the first of the stack; an empty stack gives false rather than
// touching front().
bool is_background(const tdocument& doc, const tcalque& layer)
{
    return !doc.layers.empty() && doc.layers.front().get() == &layer;
}

// At run time the target still holds the same pixels as job.source, since a preview restores
// before every run. Without a selection the pass writes straight into the target. With one, a
// softened copy is mixed in by coverage, so pixels outside the selection stay as they were.
void run_soften(const tfilter_job& job)
{
    const bool alpha = process_alpha(job.target);
    const tselection* selection = active_selection(job.doc);
    if (!selection) {
        soften_pass(job.source, job.target.bitmap, alpha);
        return;
    }
    Tfbitmap softened = job.source;
    soften_pass(job.source, softened, alpha);
    blend_by_selection(job.target.bitmap, softened, job.target.left, job.target.top, *selection, alpha);
}

// Sigma arrives as a double from the parameters (1..100) and is narrowed to float for the blur
// routine.
void run_gaussian_blur(const tfilter_job& job)
{
    const auto sigma = float(job.values.number("sigma"));
    const bool alpha = process_alpha(job.target);
    const tselection* selection = active_selection(job.doc);
    if (!selection) {
        gaussian_blur(job.doc, job.target, alpha, 0, sigma);
        return;
    }
    // Blur a copy, let the target grow as the copy did, then mix by coverage.
    tcalque scratch;
    scratch.preserve_transparency = job.target.preserve_transparency;
    scratch.bitmap = job.source;
    scratch.left = job.target.left;
    scratch.top = job.target.top;
    const bool background = is_background(job.doc, job.target);
    // The background layer is blurred without alpha processing, whatever process_alpha says for
    // the target.
    gaussian_blur(job.doc, scratch, !background, 0, sigma);
    // gaussian_blur may have grown the scratch layer; the target grows by half the difference on
    // each side so both bitmaps line up before mixing. Example: target 100 wide, scratch 112 wide,
    // so mx is 6.
    if (!background && scratch.bitmap.width() != job.target.bitmap.width()) {
        const std::int32_t mx = (scratch.bitmap.width() - job.target.bitmap.width()) / 2;
        const std::int32_t my = (scratch.bitmap.height() - job.target.bitmap.height()) / 2;
        grow_layer(job.doc, job.target, mx, my, job.target.left, job.target.top);
    }
    blend_by_selection(job.target.bitmap, scratch.bitmap, job.target.left, job.target.top, *selection, alpha);
}

// Only a layer whose alpha is processed, that is not the background and whose current index is
// above 0, gets margins of speed pixels first, so the trail can run past the old edges.
void run_motion_blur(const tfilter_job& job)
{
    const std::int32_t speed = job.values.integer("speed");
    const bool alpha = process_alpha(job.target);
    if (alpha && job.doc.current_layer > 0 && !is_background(job.doc, job.target)) {
        grow_layer(job.doc, job.target, speed, speed, job.target.left, job.target.top);
        // The grown pixels are copied because job.source still has the old size, and motion_blur
        // must read from a bitmap other than the one it writes.
        const Tfbitmap grown = job.target.bitmap;
        // The angle range of ±1000000 degrees is passed through as it stands; the motion blur
        // routine receives the raw integer.
        motion_blur(job.target.bitmap, grown, speed, job.values.integer("angle"), alpha, area_of(job));
        return;
    }
    motion_blur(job.target.bitmap, job.source, speed, job.values.integer("angle"), alpha, area_of(job));
}

void run_radial_blur(const tfilter_job& job)
{
    // The angle is the arc of rotation in degrees, 1..360, read as a whole number.
    radial_blur(job.target.bitmap, job.source, job.values.integer("angle"), process_alpha(job.target), area_of(job));
}

void run_zoom_blur(const tfilter_job& job)
{
    // The sample count grows with speed: speed 10 gives 2*10+5 = 25 samples, and the 1..100 range
    // gives 7..205.
    zoom_blur(job.target.bitmap, job.source, 2 * job.values.integer("speed") + 5, process_alpha(job.target),
              area_of(job));
}

// The kernel comes as a template argument, so each fixed kernel gets its own instantiation that
// fits the registry's plain function pointer.
template <const tnoyau_de_convolution& (*Kernel)()> void run_fixed_convolution(const tfilter_job& job)
{
    convolve(Kernel(), job.source, job.target.bitmap, process_alpha(job.target), active_selection(job.doc),
             job.target.left, job.target.top);
}

void run_custom_convolution(const tfilter_job& job)
{
    // Parsing throws velmora_error on a wrong size or cell count before any pixel is written.
    const tcustom_convolution_settings settings =
        kernel_from_text(job.values.text("kernel"), job.values.integer("size"));
    const tcustom_kernel custom = build_custom_kernel(settings.cells, settings.kernel_size);
    convolve(custom.kernel, job.source, job.target.bitmap, process_alpha(job.target), active_selection(job.doc),
             job.target.left, job.target.top);
}

// Parses only and discards the result; preview calls it before run, so bad kernel text is rejected
// while the target still holds untouched pixels.
void check_custom_convolution(const tfilter_values& values)
{
    kernel_from_text(values.text("kernel"), values.integer("size"));
}

void run_remove_grey(const tfilter_job& job)
{
    // The keep-dark flag is stored as a number and read as true for anything but 0.
    remove_grey(job.target.bitmap, job.source, job.values.integer("tolerance"), job.values.integer("keep-dark") != 0,
                process_alpha(job.target));
}

void run_brightness_contrast(const tfilter_job& job)
{
    // Contrast is the percentage from the parameters (100 by default), passed before brightness to
    // match the routine's order.
    brightness_contrast(job.target.bitmap, job.source, job.values.integer("contrast"), job.values.integer("brightness"),
                        area_of(job));
}

void run_colour_balance(const tfilter_job& job)
{
    colour_balance(job.target.bitmap, job.source, job.values.integer("red"), job.values.integer("green"),
                   job.values.integer("blue"), area_of(job));
}

void run_hue_saturation(const tfilter_job& job)
{
    hsv_adjust(job.target.bitmap, job.source, job.values.integer("hue"), job.values.integer("saturation"),
               job.values.integer("brightness"), area_of(job));
}

void run_desaturate(const tfilter_job& job)
{
    // Works in place on the target's own pixels, without job.source; the area restricts it to the
    // selection when there is one.
    desaturate(job.target.bitmap, area_of(job));
}

void run_invert(const tfilter_job& job)
{
    // Also in place; with no source the result depends on the target holding the opening pixels,
    // which preview ensures.
    invert_colours(job.target.bitmap, area_of(job));
}

// Computes into the whole target, or into a copy of it mixed back by the
// selection's coverage. `compute` gets the bitmap to write, holding the
// target's pixels.
template <typename Compute> void within_selection(const tfilter_job& job, Compute compute)
{
    // With no selection the compute step writes straight into the target.
    const tselection* selection = active_selection(job.doc);
    if (!selection) {
        compute(job.target.bitmap);
        return;
    }
    // The copy starts as the target's pixels, so a routine that writes only some pixels leaves the
    // rest unchanged before mixing.
    Tfbitmap filtered = job.target.bitmap;
    compute(filtered);
    blend_by_selection(job.target.bitmap, filtered, job.target.left, job.target.top, *selection,
                       process_alpha(job.target));
}

// The parameter range 0..2147483647 fits an int32, so the cast to uint32 never wraps; 0 is passed
// on as it is.
std::uint32_t seed_of(const tfilter_job& job)
{
    return std::uint32_t(job.values.integer("seed"));
}

// The texture filters paint opaque pixels anywhere in the document: a layer
// that lets its alpha change first grows to cover it.
void extend_when_alpha_changes(const tfilter_job& job)
{
    // Grows the document's current layer, chosen by index, before the texture is painted; layers
    // whose alpha is not processed keep their size.
    if (process_alpha(job.target))
        extend_layer_to_document(job.doc, job.doc.current_layer);
}

// Twirl calls this with pinch 0 and pinch calls it with angle 0, so one routine serves both
// filters; by default the centre is taken from the source's width and height.
void run_whirl_pinch(const tfilter_job& job, double pinch, double angle)
{
    twhirl_pinch settings{job.values.number("radius"),
                          pinch,
                          angle,
                          whirl_pinch_centre(job.source.width()),
                          whirl_pinch_centre(job.source.height()),
                          true,
                          process_alpha(job.target)};
    // A selection moves the centre to its own middle in layer coordinates. Example: a selection at
    // left 40 with a mask 100 wide on a layer at left 10 gives centre_x 40+50-10 = 80.
    if (const tselection* selection = active_selection(job.doc)) {
        // Turned around the middle of the selection instead.
        settings.centre_x = selection->left + selection->mask.width() / 2 - job.target.left;
        settings.centre_y = selection->top + selection->mask.height() / 2 - job.target.top;
    }
    // Progress is counted in source rows, the unit the distortion routines report in.
    tprogress_scope progress(translate("@ch_rendering"), job.source.height());
    within_selection(job, [&](Tfbitmap& out) { whirl_pinch(out, job.source, settings); });
}

void run_twirl(const tfilter_job& job)
{
    // Twirl: the angle is the turn at the centre in degrees, and pinch is held at 0.
    run_whirl_pinch(job, 0, job.values.number("angle"));
}

void run_pinch(const tfilter_job& job)
{
    // Pinch: the pinch amount lies in -1..1, and the turn is held at 0.
    run_whirl_pinch(job, job.values.number("pinch"), 0);
}

// The direction is a template argument so that both polar entries of the registry get distinct
// plain functions.
template <tpolar_direction Direction> void run_polar(const tfilter_job& job)
{
    tprogress_scope progress(translate("@ch_rendering"), job.source.height());
    // The background colour fills places where no source pixel maps; a malformed RRGGBB throws
    // here before any pixel changes.
    polar_coordinates(job.target.bitmap, job.source, Direction, colour_value(job.values, "background"),
                      process_alpha(job.target));
}

void run_waves(const tfilter_job& job)
{
    tprogress_scope progress(translate("@ch_rendering"), job.source.height());
    // The phase is typed in degrees and converted to radians: 90 becomes 90/360*2*pi = pi/2.
    waves(job.target.bitmap, job.source, job.values.number("amplitude"), job.values.number("wavelength"),
          job.values.number("phase") / 360 * 2 * std::numbers::pi, process_alpha(job.target));
}

void run_wind(const tfilter_job& job)
{
    tprogress_scope progress(translate("@ch_rendering"), job.source.height());
    within_selection(job, [&](Tfbitmap& out) {
        // The edge index 0..2 is cast to twind_edge, and direction 1 becomes true (from the
        // right), 0 false.
        wind(out, job.source, job.values.integer("strength"), twind_edge(job.values.integer("edge")),
             job.values.integer("direction") == 1, job.values.integer("threshold"), seed_of(job));
    });
}

void run_spray(const tfilter_job& job)
{
    // Spray gets no source; it reads and writes the bitmap handed to it, which starts as the
    // target's pixels.
    within_selection(
        job, [&](Tfbitmap& out) { spray(out, job.values.integer("amount"), process_alpha(job.target), seed_of(job)); });
}

// Clouds: with alpha processing the layer grows first, so the cloud pattern covers the whole
// document.
void run_clouds(const tfilter_job& job)
{
    extend_when_alpha_changes(job);
    // Uses the target's height after the extension above, not the source's, because rendering
    // covers the grown rows.
    tprogress_scope progress(translate("@ch_rendering"), job.target.bitmap.height());
    within_selection(job, [&](Tfbitmap& out) {
        render_clouds(out, colour_value(job.values, "foreground"), colour_value(job.values, "background"),
                      process_alpha(job.target), seed_of(job));
    });
}

void run_grid(const tfilter_job& job)
{
    extend_when_alpha_changes(job);
    // The aggregate order must match tgrid: colour, then the horizontal flag, size and spacing,
    // then the vertical ones.
    const tgrid grid{colour_value(job.values, "colour"),    job.values.integer("horizontal") != 0,
                     job.values.integer("horizontal-size"), job.values.integer("horizontal-spacing"),
                     job.values.integer("vertical") != 0,   job.values.integer("vertical-size"),
                     job.values.integer("vertical-spacing")};
    // With a selection the grid is drawn only where the selection lies, offset by the layer's
    // position; otherwise over the whole bitmap.
    if (const tselection* selection = active_selection(job.doc))
        draw_grid_in_selection(job.target.bitmap, job.target.left, job.target.top, *selection, grid,
                               process_alpha(job.target));
    else
        draw_grid(job.target.bitmap, grid, process_alpha(job.target));
}

void run_random_noise(const tfilter_job& job)
{
    extend_when_alpha_changes(job);
    const tscatter settings{job.values.integer("count"),
                            job.values.integer("min-width"),
                            job.values.integer("min-height"),
                            job.values.integer("max-width"),
                            job.values.integer("max-height"),
                            colour_value(job.values, "colour-min"),
                            colour_value(job.values, "colour-max"),
                            colour_value(job.values, "background"),
                            job.values.integer("noise-inside") != 0,
                            seed_of(job)};
    // The selection pointer may be null, in which case the rectangles are scattered over the whole
    // layer.
    scatter_rectangles(job.target.bitmap, job.target.left, job.target.top, active_selection(job.doc), settings,
                       process_alpha(job.target));
}

void run_canvas(const tfilter_job& job)
{
    // The texture is built once from the seed, outside the compute step, so the same weave is
    // applied with or without a selection.
    const Tfbitmap texture = canvas_texture(seed_of(job));
    tprogress_scope progress(translate("@ch_rendering"), job.source.height());
    within_selection(job, [&](Tfbitmap& out) {
        apply_canvas(texture, out, job.values.integer("depth"), job.values.integer("direction"));
    });
}

// A position typed as text; empty means the default given.
std::int32_t position_value(const tfilter_values& values, std::string_view key, std::int32_t empty)
{
    // Empty text yields the default; otherwise the text must parse, be whole and lie within
    // ±max_raster_side. Example: "12.5" throws and "" for x gives a third of the document width.
    const std::string& text = values.text(key);
    if (text.empty())
        return empty;
    double value = 0;
    if (!parse_number(text, value) || value != std::trunc(value) || std::abs(value) > max_raster_side)
        throw velmora_error("@ch_error", "'" + text + "' is not a pixel position for '" + std::string(key) + "'");
    return std::int32_t(value);
}

void run_lens_flare(const tfilter_job& job)
{
    // Defaults use document size, not layer size: a document 900 wide gives x 300.
    const std::int32_t x = position_value(job.values, "x", job.doc.width() / 3);
    const std::int32_t y = position_value(job.values, "y", job.doc.height() / 3);
    // The layer itself, never its mask: while the mask is edited the layer keeps its size.
    if (!job.doc.mask_editing)
        extend_when_alpha_changes(job);
    // The flare position is in document coordinates; the layer's left and top let the routine
    // place it on the layer's pixels.
    within_selection(job, [&](Tfbitmap& out) {
        apply_lens_flare(out, job.target.left, job.target.top, x, y, job.values.integer("intensity"),
                         process_alpha(job.target), true);
    });
}

// Star: its centre comes from percentages of the source size, so the same settings fit any size of
// layer.
void run_star(const tfilter_job& job)
{
    const Tfbitmap& source = job.source;
    tprogress_scope progress(translate("@ch_rendering"), source.height());
    // Percentages become pixels rounded half to even in long double: width 101 at 50 gives 50.5,
    // rounded to 50; width 103 gives 51.5, rounded to 52.
    render_star(job.target.bitmap, source, job.values.integer("intensity"), job.values.integer("spokes"),
                job.values.integer("radius"),
                double(round_half_even((long double)(source.width()) * job.values.number("x") / 100)),
                double(round_half_even((long double)(source.height()) * job.values.number("y") / 100)), seed_of(job));
}

void run_drop_shadow(const tfilter_job& job)
{
    // Takes the whole document rather than the job's target, as do the other layer-making effects
    // (makes_layers in their entries), together with the translated label.
    drop_shadow(job.doc, {job.values.integer("angle"), job.values.integer("distance"), job.values.integer("opacity"),
                          job.values.integer("blur"), translate("@ch_drop_shadow")});
}

void run_glow(const tfilter_job& job)
{
    // Glow: the colour, the width in pixels the shape grows by and the intensity go together with
    // the translated label.
    glow(job.doc, {colour_value(job.values, "colour"), job.values.integer("width"), job.values.integer("intensity"),
                   translate("@ch_glow")});
}

void run_neon_glow(const tfilter_job& job)
{
    // Neon glow: only the foreground colour and the opacity are passed, with the whole document.
    neon_glow(job.doc, colour_value(job.values, "foreground"), job.values.integer("opacity"));
}

void run_inner_bevel(const tfilter_job& job)
{
    // Inner bevel works on the job's target and source, not the whole document; the aggregate
    // order is smoothness, depth, elevation, angle.
    inner_bevel(job.doc, job.target, job.source,
                {job.values.integer("smoothness"), job.values.integer("depth"), job.values.integer("elevation"),
                 job.values.integer("angle")});
}

using enum tparam_kind;

// Sigma has no preference key, so stored_values and store_values never touch it, and it starts at
// 2 for every session.
constexpr tfilter_param gaussian_params[] = {
    {"sigma", "Radius:", real, 1.0, 100.0, 2.0, {}, {}, "standard deviation in pixels", "trackbar1", "Edit1"},
};
// The direction accepts ±1000000 degrees; both parameters carry preference keys read from the
// "motion blur" section.
constexpr tfilter_param motion_params[] = {
    {"angle",
     "Direction (\xC2\xB0)",
     integer,
     -1000000,
     1000000,
     0,
     "angle",
     {},
     "degrees, counter-clockwise",
     "angleedit"},
    {"speed", "Speed:", integer, 1, 100, 10, "speed", {}, "length of the trail in pixels", "Speed", "Edit1"},
};
constexpr tfilter_param radial_params[] = {
    {"angle", "Rotation Speed:", integer, 1, 360, 15, {}, {}, "arc in degrees", "TrackBar1", "Edit1"},
};
constexpr tfilter_param zoom_params[] = {
    {"speed", "Speed:", integer, 1, 100, 10, {}, {}, "2 x speed + 5 samples", "TrackBar1", "Edit1"},
};
// Neither parameter has a preference key; the kernel's saved state lives in the "custom
// convolution" section handled by the functions at the end of this file. The default 5x5 kernel
// has its nonzero cells in the middle 3x3.
constexpr tfilter_param custom_params[] = {
    {"size", "Convolution Kernel Size:", integer, 3, 5, 5, {}, {}, "3 or 5"},
    {"kernel",
     "",
     text,
     0,
     0,
     0,
     {},
     "0/0/0/0/0/0/1/2/1/0/0/2/4/2/0/0/1/2/1/0/0/0/0/0/0",
     "cells row by row separated by /"},
};
// Tolerance defaults to 255, and keep-dark is a flag stored as 0 or 1.
constexpr tfilter_param remove_grey_params[] = {
    {"tolerance", "Tolerance:", integer, 0, 255, 255, {}, {}, "channels above it are light", "TrackBar2", "Edit2"},
    {"keep-dark", "Maintain darker shapes", flag, 0, 1, 0, {}, {}, "keep light pixels next to dark ones", "CheckBox2"},
};
constexpr tfilter_param brightness_params[] = {
    {"brightness", "Brightness:", integer, -255, 255, 0, {}, {}, "added to each channel", "TrackBar1", "Edit1"},
    // The box shows the percentage the command line takes, 100 leaving the contrast as it is.
    {"contrast", "Contrast:", integer, 0, 400, 100, {}, {}, "percentage, scales toward 0", "TrackBar2", "Edit2"},
};
// Each shift runs -100..100, with 0 leaving its channel unchanged.
constexpr tfilter_param balance_params[] = {
    {"red", "Red", integer, -100, 100, 0, {}, {}, "shift of red (negative: cyan)", "TrackBar1", "Edit1"},
    {"green", "Green", integer, -100, 100, 0, {}, {}, "shift of green (negative: magenta)", "TrackBar2", "Edit2"},
    {"blue", "Blue", integer, -100, 100, 0, {}, {}, "shift of blue (negative: yellow)", "TrackBar3", "Edit3"},
};
// Hue is in degrees, -180..180; saturation and brightness run -255..255.
constexpr tfilter_param hsv_params[] = {
    {"hue", "Hue:", integer, -180, 180, 0, {}, {}, "degrees, clamped at 0 and 360", "Mousebar1", "Edit1"},
    {"saturation", "Saturation:", integer, -255, 255, 0, {}, {}, "", "Mousebar2", "Edit2"},
    {"brightness", "Brightness:", integer, -255, 255, 0, {}, {}, "", "Mousebar3", "Edit3"},
};

// Shared by the random filters; with no preference key, seeds are never saved and each session
// starts at 0.
constexpr tfilter_param seed_param = {"seed", "", integer, 0, 2147483647, 0, {}, {}, "0: a new one each run"};
// Angle and radius carry preference keys in the "twirl" section; radius is a real in 0.001..1.
constexpr tfilter_param twirl_params[] = {
    {"angle",
     "Angle (\xC2\xB0):",
     integer,
     -999,
     999,
     30,
     "twirl",
     {},
     "degrees of turn at the centre",
     "TrackBar1",
     "Edit1"},
    {"radius", "Radius:", real, 0.001, 1, 1, "radius", {}, "part of the half-size reached", "TrackBar2", "Edit2", 1000},
};
// Reuses the twirl radius entry unchanged, keys included; since the sections differ ("twirl" and
// "pinch"), each filter keeps its own saved radius.
constexpr tfilter_param pinch_params[] = {
    {"pinch",
     "Pinch:",
     real,
     -1,
     1,
     0.5,
     "pinch",
     {},
     "positive pulls in, negative pushes out",
     "TrackBar1",
     "Edit1",
     1000},
    twirl_params[1],
};
// Shared by both polar filters; use_colours replaces it with the editor's background colour when
// the dialog fills values.
constexpr tfilter_param polar_params[] = {
    {"background", "", text, 0, 0, 0, {}, "FFFFFF", "RRGGBB where no source pixel lies"},
};
constexpr tfilter_param waves_params[] = {
    {"amplitude", "Amplitude:", integer, 1, 100, 10, {}, {}, "pixels", "t1"},
    {"wavelength", "Wavelength:", integer, 1, 100, 50, {}, {}, "pixels", "t2"},
    {"phase", "Phase:", integer, 0, 360, 0, {}, {}, "degrees", "t3"},
};
// The designated entries leave out fields such as the minimum and default, which then take the
// struct's own default member values.
constexpr tfilter_param wind_params[] = {
    {"strength", "Strength:", integer, 1, 50, 20, {}, {}, "length of the smears", "t1"},
    {"threshold", "Threshold:", integer, 0, 50, 20, {}, {}, "change that makes an edge", "t2"},
    {.key = "direction",
     .caption = "Direction",
     .kind = integer,
     .maximum = 1,
     .help = "0 from the left, 1 from the right",
     .control = "RadioGroup1",
     .choices = "From Left|From Right"},
    {.key = "edge",
     .caption = "Edge Affected",
     .kind = integer,
     .maximum = 2,
     .help = "0 leading, 1 trailing, 2 both",
     .control = "RadioGroup2",
     .choices = "Leading|Trailing|Both"},
    seed_param,
};
constexpr tfilter_param spray_params[] = {
    {"amount", "Amount:", integer, 1, 100, 8, {}, {}, "farthest pixel taken, plus one", "Mousebar1"},
    seed_param,
};
// Both colours are set by use_colours from the editor's foreground and background.
constexpr tfilter_param clouds_params[] = {
    {"foreground", "", text, 0, 0, 0, {}, "000000", "RRGGBB of the dark clouds"},
    {"background", "", text, 0, 0, 0, {}, "FFFFFF", "RRGGBB of the light clouds"},
    seed_param,
};
constexpr tfilter_param grid_params[] = {
    {"horizontal", "Horizontal lines:", flag, 0, 1, 1, {}, {}, "", "CheckBox1"},
    {"horizontal-size", "Line Size:", integer, 1, 999, 1, {}, {}, "rows per line", "SpinEdit1"},
    {"horizontal-spacing", "Space Between :", integer, 1, 999, 2, {}, {}, "rows from line to line", "SpinEdit2"},
    {"vertical", "Vertical lines:", flag, 0, 1, 0, {}, {}, "", "CheckBox2"},
    {"vertical-size", "Line Size:", integer, 1, 999, 1, {}, {}, "columns per line", "SpinEdit3"},
    {"vertical-spacing", "Space Between :", integer, 1, 999, 2, {}, {}, "columns from line to line", "SpinEdit4"},
    {"colour", "Color:", text, 0, 0, 0, {}, "000000", "RRGGBB", "Panel1"},
};
// Nine fixed settings are followed by the shared seed, matching the ten fields filled in
// run_random_noise.
constexpr tfilter_param noise_params[] = {
    {"count", "Number of items:", integer, 1, 999999, 100000, {}, {}, "", "SpinEdit1"},
    {"min-width", "Min:", integer, 0, 9999, 1, {}, {}, "pixels", "SpinEdit6"},
    {"min-height", "x", integer, 0, 9999, 1, {}, {}, "pixels", "SpinEdit7"},
    {"max-width", "Max:", integer, 1, 9999, 2, {}, {}, "pixels", "SpinEdit8"},
    {"max-height", "x", integer, 1, 9999, 2, {}, {}, "pixels", "SpinEdit9"},
    {"colour-min", "Min:", text, 0, 0, 0, {}, "E2E2E2", "RRGGBB at one end of the colours", "Panel1"},
    {"colour-max", "Max:", text, 0, 0, 0, {}, "000000", "RRGGBB at the other end", "Panel2"},
    {"background", "Background color:", text, 0, 0, 0, {}, "FFFFFF", "RRGGBB under the items", "Panel3"},
    {"noise-inside",
     "Noise inside items",
     flag,
     0,
     1,
     0,
     {},
     {},
     "specks of other colours in a third of the items",
     "CheckBox1"},
    seed_param,
};
// Its own seed entry defaults to 1, unlike seed_param's 0, so the weave is the same from run to
// run unless changed.
constexpr tfilter_param canvas_params[] = {
    {"depth", "", integer, 0, 4, 1, {}, {}, "a quarter of the texture per step (0 counts as 1)"},
    {"direction", "", integer, 0, 3, 2, {}, {}, "0 as drawn, 1 mirrored, 2 turned, 3 turned and mirrored"},
    {"seed", "", integer, 0, 2147483647, 1, {}, {}, "the weave's fibres; 0: new ones each run"},
};
// Empty x and y are the defaults, resolved by position_value to a third of the document size.
constexpr tfilter_param flare_params[] = {
    {"intensity", "Intensity:", integer, 4, 200, 100, "intensity", {}, "size of the flare in percent", "trackbar1"},
    {"x", "x : ", text, 0, 0, 0, "x", "", "document column of the centre; empty: a third of the width", "Edit1"},
    {"y", "y :", text, 0, 0, 0, "y", "", "document row of the centre; empty: a third of the height", "Edit2"},
};
constexpr tfilter_param star_params[] = {
    {"intensity", "Intensity:", integer, 0, 255, 200, {}, {}, "grey of the spokes", "t1"},
    {"x", "x:", integer, 0, 100, 50, {}, {}, "centre, percent of the width", "x"},
    {"y", "y:", integer, 0, 100, 50, {}, {}, "centre, percent of the height", "y"},
    {"radius", "Radius:", integer, 1, 500, 25, {}, {}, "pixels", "radius"},
    {"spokes", "Spokes:", integer, 1, 200, 100, {}, {}, "", "nspokes"},
    seed_param,
};
// Pairs the two conversions the distance slider uses between its position and a distance in
// pixels.
constexpr tslider_scale shadow_distance_scale{shadow_distance, shadow_slider_position};
// Distance is a slider position 0..145, not pixels; its entry also carries shadow_distance_scale.
constexpr tfilter_param shadow_params[] = {
    {"angle", "", integer, -1000000, 1000000, 310, "angle", {}, "degrees, counter-clockwise", "angleedit"},
    {"distance",
     "Distance:",
     integer,
     0,
     145,
     3,
     "distance",
     {},
     "slider: pixels up to 100, then 11 pixels a step, 145 = 600",
     "distance",
     "Edit3",
     10,
     {},
     &shadow_distance_scale},
    {"opacity", "Opacity:", integer, 0, 255, 255, "opacity", {}, "", "opacite", "Edit2"},
    {"blur", "Blur:", integer, 1, 50, 3, "blur", {}, "sigma of the Gaussian in pixels", "blur", "Edit1"},
};
// The colour's preference key is "color" in the "glow" section; intensity is stored under
// "opacity".
constexpr tfilter_param glow_params[] = {
    {"colour", "Glow color:", text, 0, 0, 0, "color", "FFFFFF", "RRGGBB; the background colour in the editor",
     "Panel1"},
    {"width", "Width:", integer, 1, 50, 4, "width", {}, "pixels the shape grows by", "Mousebar1"},
    {"intensity", "Intensity :", integer, 0, 255, 255, "opacity", {}, "opacity of the glow", "TrackBar3"},
};
// No preference section applies, so both values start from their defaults every session.
constexpr tfilter_param neon_params[] = {
    {"foreground", "Color:", text, 0, 0, 0, {}, "FFFFFF", "RRGGBB; the foreground colour in the editor", "Panel1"},
    {"opacity", "Opacity :", integer, 0, 255, 150, {}, {}, "the layer's opacity", "t1"},
};
// The angle is in degrees; elevation, depth and smoothness each have their own bounded range.
constexpr tfilter_param bevel_params[] = {
    {"angle", "Light Direction", integer, -1000000, 1000000, 0, {}, {}, "degrees, counter-clockwise", "angleedit"},
    {"elevation", "Light Intensity:", integer, 0, 100, 60, {}, {}, "height of the light in degrees", "trackbar1"},
    {"depth", "Elevation:", integer, 1, 100, 9, {}, {}, "depth of the relief", "trackbar2"},
    {"smoothness", "Bevel smoothness:", integer, 1, 10, 3, {}, {}, "sigma of the edge's blur", "trackbar3"},
};

// Short aliases keep the positional registry entries readable.
constexpr auto target = tfilter_layer::target;
constexpr auto layer_itself = tfilter_layer::active_layer;
constexpr auto none = tfilter_extra::none;
constexpr auto direction_dial = tfilter_extra::direction_dial;
constexpr auto hue_strip = tfilter_extra::hue_strip;
constexpr auto kernel_grid = tfilter_extra::kernel_grid;
constexpr auto whirl_pattern = tfilter_extra::whirl_pattern;
constexpr auto flare_position = tfilter_extra::flare_position;
constexpr auto shadow_drag = tfilter_extra::shadow_drag;

// find_filter returns the first entry whose name or handler matches, so both must be unique across
// the whole table. The table's order is the order filter_registry and describe_filters present.
const tfilter registry[] = {
    {"soften", "Soften1Click", "@ch_soften", {}, none, {}, {}, target, true, false, run_soften},
    {"gaussian-blur",
     "GaussianBlur1Click",
     "@ch_gaussian_blur",
     "TForm37",
     none,
     {},
     gaussian_params,
     target,
     true,
     true,
     run_gaussian_blur,
     nullptr,
     50},
    {"motion-blur", "Button4Click", "@ch_motion_blur", "TForm38", direction_dial, "motion blur", motion_params, target,
     false, true, run_motion_blur, nullptr, 2},
    {"radial-blur",
     "RadialBlur1Click",
     "@ch_radial_blur",
     "TForm39",
     none,
     {},
     radial_params,
     target,
     false,
     false,
     run_radial_blur},
    {"zoom-blur",
     "ZoomBlur1Click",
     "@ch_zoom_blur",
     "TForm17",
     none,
     {},
     zoom_params,
     target,
     false,
     false,
     run_zoom_blur},
    {"sharpen",
     "Sharpen2Click",
     "@ch_sharpen",
     {},
     none,
     {},
     {},
     target,
     false,
     false,
     run_fixed_convolution<sharpen_kernel>},
    {"edge-enhancement",
     "EdgeEnhancement1Click",
     "@ch_edge_enhancement",
     {},
     none,
     {},
     {},
     target,
     false,
     false,
     run_fixed_convolution<edge_enhancement_kernel>},
    {"edge-detection",
     "Edgedetection1Click",
     "@ch_edge_detection",
     {},
     none,
     {},
     {},
     target,
     false,
     false,
     run_fixed_convolution<edge_detection_kernel>},
    {"custom-convolution", "CustomConvolution1Click", "@ch_custom_convolution", "TForm35", kernel_grid,
     "custom convolution", custom_params, target, false, false, run_custom_convolution, check_custom_convolution, 10},
    {"remove-grey-levels",
     "suppressgreylevel1Click",
     "@ch_remove_gray_levels",
     "TForm12",
     none,
     {},
     remove_grey_params,
     target,
     false,
     false,
     run_remove_grey,
     nullptr,
     10,
     true,
     true},
    {"brightness-contrast",
     "Luminosit1Click",
     "@ch_brightness",
     "TForm5",
     none,
     {},
     brightness_params,
     target,
     false,
     false,
     run_brightness_contrast,
     nullptr,
     10,
     true},
    {"colour-balance",
     "Teintes1Click",
     "@ch_color_balance",
     "TForm9",
     none,
     {},
     balance_params,
     layer_itself,
     false,
     false,
     run_colour_balance,
     nullptr,
     10,
     true},
    {"hue-saturation",
     "HueSaturationandLightness1Click",
     "@ch_hue_and_saturation",
     "TForm13",
     hue_strip,
     {},
     hsv_params,
     layer_itself,
     false,
     false,
     run_hue_saturation,
     nullptr,
     10},
    {"desaturate", "Desaturate1Click", "@ch_desaturate", {}, none, {}, {}, layer_itself, false, false, run_desaturate},
    {"invert", "Invert1Click", "@ch_invert", {}, none, {}, {}, target, false, false, run_invert},
    {"twirl", "whirl1Click", "@ch_twirl", "TForm40", whirl_pattern, "twirl", twirl_params, target, false, false,
     run_twirl},
    {"pinch", "pinch1Click", "@ch_pinch", "TForm15", whirl_pattern, "pinch", pinch_params, target, false, false,
     run_pinch},
    {"waves",
     "wave1Click",
     "@ch_waves",
     "TForm55",
     none,
     {},
     waves_params,
     target,
     false,
     false,
     run_waves,
     nullptr,
     10},
    {"rectangular-to-polar",
     "RectangulartoPolarCoordinates1Click",
     "@ch_polar_coordinates",
     {},
     none,
     {},
     polar_params,
     target,
     false,
     false,
     run_polar<tpolar_direction::rectangular_to_polar>},
    {"polar-to-rectangular",
     "PolartoRectangularCoordinates1Click",
     "@ch_rectangular_coordinates",
     {},
     none,
     {},
     polar_params,
     target,
     false,
     false,
     run_polar<tpolar_direction::polar_to_rectangular>},
    {"wind", "Wind1Click", "@ch_wind", "TForm56", none, {}, wind_params, target, false, false, run_wind, nullptr, 10},
    {"spray", "t1Click", "@ch_spray", "TForm47", none, {}, spray_params, target, false, false, run_spray, nullptr, 0},
    {"clouds", "Clouds1Click", "@ch_clouds", {}, none, {}, clouds_params, target, true, true, run_clouds},
    {"grid",
     "Nightvision1Click",
     "@ch_grid_filter",
     "TForm19",
     none,
     {},
     grid_params,
     target,
     true,
     true,
     run_grid,
     nullptr,
     0,
     true,
     false,
     true},
    {"random-noise",
     "RandomRectangles1Click",
     "@ch_random_rectangles",
     "TForm42",
     none,
     {},
     noise_params,
     target,
     true,
     true,
     run_random_noise,
     nullptr,
     10,
     false,
     false,
     true},
    {"canvas", "canvas1Click", "@ch_canvas", {}, none, {}, canvas_params, target, false, false, run_canvas},
    {"lens-flare", "lensflare1Click", "@ch_lens_flare", "TForm36", flare_position, "lens_flare", flare_params,
     layer_itself, false, true, run_lens_flare},
    {"star",
     "supernovae1Click",
     "@ch_supernova",
     "TForm58",
     none,
     {},
     star_params,
     target,
     false,
     false,
     run_star,
     nullptr,
     10},
    {.name = "drop-shadow",
     .handler = "DropshadowII1Click",
     .label_key = "@ch_drop_shadow",
     .dialog = "TForm21",
     .extra = shadow_drag,
     .preference_section = "shadow",
     .params = shadow_params,
     .layer = layer_itself,
     .run = run_drop_shadow,
     .preview_delay_ms = 2,
     .modeless = true,
     .always_previews = true,
     .makes_layers = true},
    {.name = "glow",
     .handler = "Glow1Click",
     .label_key = "@ch_glow",
     .dialog = "TForm44",
     .preference_section = "glow",
     .params = glow_params,
     .layer = layer_itself,
     .run = run_glow,
     .preview_delay_ms = 0,
     .preview_while_dragging = true,
     .always_previews = true,
     .makes_layers = true},
    {.name = "neon-glow",
     .handler = "Neonglow1Click",
     .label_key = "@ch_neon_glow",
     .dialog = "TForm54",
     .preference_section = {},
     .params = neon_params,
     .layer = layer_itself,
     .run = run_neon_glow,
     .preview_delay_ms = 0,
     .preview_while_dragging = true,
     .always_previews = true,
     .makes_layers = true},
    {.name = "inner-bevel",
     .handler = "InnerBevel1Click",
     .label_key = "@ch_bevel",
     .dialog = "TForm48",
     .extra = direction_dial,
     .preference_section = {},
     .params = bevel_params,
     .layer = target,
     .run = run_inner_bevel,
     .preview_delay_ms = 100,
     .always_previews = true},
};

// %.10g prints up to ten significant digits, so 2147483647 appears in full, 0.001 stays 0.001 and
// 1000000 has no exponent.
std::string format_number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

// Offsets are restored with the pixels because filters that grow a layer also move its left and
// top.
void restore_target(tcalque& target, const Tfbitmap& pixels, std::int32_t left, std::int32_t top)
{
    target.bitmap = pixels;
    target.left = left;
    target.top = top;
}

} // namespace

std::span<const tfilter> filter_registry()
{
    // The span views a static array and so stays valid for the whole program.
    return registry;
}

const tfilter* find_filter(std::string_view name_or_handler)
{
    // A linear search matching either the command-line name or the handler name; null when nothing
    // matches.
    for (const tfilter& filter : registry)
        if (filter.name == name_or_handler || filter.handler == name_or_handler)
            return &filter;
    return nullptr;
}

const tfilter_param* find_param(const tfilter& filter, std::string_view key)
{
    // Null when the filter has no parameter with that key; callers use this both to report unknown
    // keys and to test for presence.
    for (const tfilter_param& param : filter.params)
        if (param.key == key)
            return &param;
    return nullptr;
}

tfilter_values default_values(const tfilter& filter)
{
    // Text parameters fill texts with their default text; every other kind, flags included, fills
    // numbers with default_value.
    tfilter_values values;
    for (const tfilter_param& param : filter.params) {
        if (param.kind == text)
            values.texts[std::string(param.key)] = std::string(param.default_text);
        else
            values.numbers[std::string(param.key)] = param.default_value;
    }
    return values;
}

tfilter_values stored_values(const tfilter& filter)
{
    // Starts from the defaults, so parameters without a preference key, and filters without a
    // section, keep their defaults.
    tfilter_values values = default_values(filter);
    if (filter.preference_section.empty())
        return values;
    for (const tfilter_param& param : filter.params) {
        if (param.preference_key.empty())
            continue;
        const std::string key(param.key);
        switch (param.kind) {
        case integer:
            // Saved values go through clamp_value, so an out-of-range or fractional entry in the
            // preferences is cut into range instead of rejected.
            values.numbers[key] = clamp_value(
                param, read_int(filter.preference_section, param.preference_key, std::int32_t(param.default_value)));
            break;
        case real:
            values.numbers[key] =
                clamp_value(param, read_float(filter.preference_section, param.preference_key, param.default_value));
            break;
        case flag:
            // The flag is stored as the bool read converted to 1 or 0.
            values.numbers[key] = read_bool(filter.preference_section, param.preference_key, param.default_value != 0);
            break;
        case text:
            // Saved text is not checked here; a malformed colour only fails later in colour_value.
            values.texts[key] = read_string(filter.preference_section, param.preference_key, param.default_text);
            break;
        }
    }
    return values;
}

// Writes only parameters with a preference key; values.integer, number or text throws if a key is
// missing from values.
void store_values(const tfilter& filter, const tfilter_values& values)
{
    if (filter.preference_section.empty())
        return;
    for (const tfilter_param& param : filter.params) {
        if (param.preference_key.empty())
            continue;
        switch (param.kind) {
        case integer: write_int(filter.preference_section, param.preference_key, values.integer(param.key)); break;
        case real: write_float(filter.preference_section, param.preference_key, values.number(param.key)); break;
        case flag: write_bool(filter.preference_section, param.preference_key, values.number(param.key) != 0); break;
        case text: write_string(filter.preference_section, param.preference_key, values.text(param.key)); break;
        }
    }
}

void use_colours(const tfilter& filter, tfilter_values& values, TColor foreground, TColor background)
{
    // Filled only when the filter has a parameter of that key: clouds gets both colours, the polar
    // filters only the background.
    if (find_param(filter, "foreground"))
        values.texts["foreground"] = hex_colour(foreground);
    if (find_param(filter, "background"))
        values.texts["background"] = hex_colour(background);
}

TColor colour_value(const tfilter_values& values, std::string_view key)
{
    // Throws velmora_error naming both the text and the key when it is not RRGGBB.
    const std::optional<TColor> colour = parse_hex_colour(values.text(key));
    if (!colour)
        throw velmora_error("@ch_error",
                            "'" + values.text(key) + "' is not a colour RRGGBB for '" + std::string(key) + "'");
    return *colour;
}

double clamp_value(const tfilter_param& param, double value)
{
    if (param.kind == text)
        return value;
    if (param.kind != real)
        value = std::trunc(value);
    return std::clamp(value, param.minimum, param.maximum);
}

void set_value(const tfilter& filter, tfilter_values& values, std::string_view key, std::string_view value_text)
{
    // Unlike clamp_value, typed input is rejected rather than adjusted. Example: speed 150 for
    // motion-blur throws "150 is outside 1..100".
    const tfilter_param* param = find_param(filter, key);
    std::string where = "'";
    where.append(key).append("' of filter '").append(filter.name).append("'");
    if (!param)
        throw velmora_error("@ch_error", "unknown parameter " + where);
    if (param->kind == text) {
        // Text values are stored unchecked; colours and kernels are validated when the filter runs
        // or checks.
        values.texts[std::string(key)] = std::string(value_text);
        return;
    }
    double value = 0;
    if (!parse_number(value_text, value))
        throw velmora_error("@ch_error", "'" + std::string(value_text) + "' is not a number for " + where);
    // Flags and integers must be whole: "2.5" for an integer throws, while real parameters accept
    // it.
    if (param->kind != real && value != std::trunc(value))
        throw velmora_error("@ch_error", "'" + std::string(value_text) + "' is not a whole number for " + where);
    if (value < param->minimum || value > param->maximum)
        throw velmora_error("@ch_error", std::string(value_text) + " is outside " + format_number(param->minimum) +
                                             ".." + format_number(param->maximum) + " for " + where);
    values.numbers[std::string(key)] = value;
}

tcalque& filter_layer(tdocument& doc, const tfilter& filter)
{
    // Filters marked active_layer always work on the active layer; the rest use whatever
    // filter_target picks for the document.
    return filter.layer == tfilter_layer::active_layer ? active_layer(doc) : filter_target(doc);
}

void check_filter_selection(tdocument& doc, const tfilter& filter)
{
    // Throws before any backup is taken or pixel touched when the filter needs the selection to
    // cover part of the layer and it does not.
    if (filter.needs_touching_selection && !selection_touches_layer(doc, filter_layer(doc, filter)))
        throw velmora_error("@ch_empty_selection", "the selection covers no pixel of the layer");
}

void run_filter(tdocument& doc, const tfilter& filter, const tfilter_values& values)
{
    // A one-shot run: if the filter throws, preview restores and rethrows, and the destructor's
    // cancel restores again, leaving the document as it was.
    tfilter_session session(doc, filter);
    session.commit(values, true);
}

// target points into the document's stack; pixels, left and top are the state at opening and the
// source of every run.
struct tfilter_session::tbackup {
    tcalque* target;
    Tfbitmap pixels;
    std::int32_t left;
    std::int32_t top;
    // The whole stack, for the filters that add or merge layers.
    std::vector<std::unique_ptr<tcalque>> layers;
    std::int32_t current_layer;
};

tfilter_session::tfilter_session(tdocument& doc, const tfilter& filter) : doc_(doc), filter_(filter)
{
    // Checked first, so a failing selection throws before any copy is made.
    check_filter_selection(doc, filter);
    tcalque& target = filter_layer(doc, filter);
    backup_ =
        std::make_unique<tbackup>(tbackup{&target, target.bitmap, target.left, target.top, {}, doc.current_layer});
    if (filter.makes_layers)
        for (const auto& layer : doc.layers)
            backup_->layers.push_back(clone_layer(*layer));
}

tfilter_session::~tfilter_session()
{
    // Cancel does nothing after commit or abandon, since both clear open_.
    try {
        cancel();
    } catch (...) {
        // Copying the backup back failed for memory: nothing more can be done here.
    }
}

tcalque& tfilter_session::target() const
{
    // After a layer-making run this is re-resolved, because the old layer may no longer exist.
    return *backup_->target;
}

void tfilter_session::restore()
{
    // Nothing to restore once commit or abandon has dropped the backup.
    if (!backup_)
        return;
    if (backup_->layers.empty()) {
        restore_target(*backup_->target, backup_->pixels, backup_->left, backup_->top);
        return;
    }
    // Clones again rather than moving, so the backup stays whole for the next preview or a cancel.
    std::vector<std::unique_ptr<tcalque>> layers;
    for (const auto& layer : backup_->layers)
        layers.push_back(clone_layer(*layer));
    // Replacing the stack frees every layer created since opening; pointers to earlier layers are
    // no longer valid.
    doc_.layers = std::move(layers);
    doc_.current_layer = backup_->current_layer;
    // The target pointer is looked up again in the restored stack for that reason.
    backup_->target = &filter_layer(doc_, filter_);
}

void tfilter_session::preview(const tfilter_values& values)
{
    if (!open_)
        return;
    // Before the first preview the target still holds the opening pixels, so restoring is needed
    // only from the second preview on.
    if (previewed_) // the target still holds the pixels at opening otherwise
        restore();
    // The check runs after restoring, so a rejected value leaves the document at its opening
    // state.
    if (filter_.check)
        filter_.check(values);
    try {
        // The job pairs the current target with the opening pixels as source, so each preview
        // starts from the original and never filters its own last result.
        filter_.run({doc_, *backup_->target, backup_->pixels, values});
    } catch (...) {
        // On failure the partial result is undone before the exception goes on; previewed_ keeps
        // its old value.
        restore();
        throw;
    }
    // Layer-making filters may have merged the target away, so the pointer is taken from the stack
    // again.
    if (filter_.makes_layers) // the target may have been merged into another layer
        backup_->target = &filter_layer(doc_, filter_);
    previewed_ = true;
}

std::string tfilter_session::commit(const tfilter_values& values, bool compute)
{
    // With compute false, the pixels of the last preview are kept as they stand.
    if (compute)
        preview(values);
    open_ = false;
    backup_->target->text.is_text = 0; // filtered letters are no longer the text's drawing
    // Dropping the backup here is what keeps the destructor from restoring.
    backup_.reset();
    // Returns the filter's label key translated.
    return translate(filter_.label_key);
}

void tfilter_session::cancel()
{
    if (!open_)
        return;
    // Puts the opening pixels or stack back, then drops the backup so the destructor does nothing
    // more.
    restore();
    abandon();
}

void tfilter_session::abandon()
{
    // Keeps the document as it is now and only forgets the backup.
    open_ = false;
    backup_.reset();
}

tcustom_convolution_settings read_custom_convolution_settings()
{
    tcustom_convolution_settings settings;
    constexpr std::string_view section = "custom convolution";
    // Any saved size other than kernel_size_3 reads as kernel_size_5.
    settings.kernel_size =
        read_int(section, "kernel size", kernel_size_5) == kernel_size_3 ? kernel_size_3 : kernel_size_5;
    for (std::size_t n = 0; n < settings.cells.size(); ++n)
        settings.cells[n] = read_string(section, std::to_string(n + 1), settings.cells[n]);
    return settings;
}

void store_custom_convolution_settings(const tcustom_convolution_settings& settings)
{
    constexpr std::string_view section = "custom convolution";
    write_int(section, "kernel size", settings.kernel_size);
    // All cells are written, including those outside the middle 3x3 when the size is 3.
    for (std::size_t n = 0; n < settings.cells.size(); ++n)
        write_string(section, std::to_string(n + 1), settings.cells[n]);
}

std::string kernel_text(const tcustom_convolution_settings& settings)
{
    // The 5x5 array stores cells column by column; a 3x3 kernel sits in its middle with offset 1,
    // so row 0, column 0 is index (0+1)*5+0+1 = 6.
    const std::int32_t side = settings.kernel_size == kernel_size_3 ? 3 : 5;
    const std::int32_t offset = (5 - side) / 2;
    std::string out;
    for (std::int32_t row = 0; row < side; ++row)
        for (std::int32_t column = 0; column < side; ++column) {
            // row+column is 0 only for the first cell, so slashes go between cells and never lead.
            if (row + column > 0)
                out += '/';
            // The text itself is written row by row even though the storage is column by column.
            out += settings.cells[std::size_t((column + offset) * 5 + row + offset)];
        }
    return out;
}

tcustom_convolution_settings kernel_from_text(std::string_view text, std::int32_t side)
{
    // The size must be 3 or 5, checked before any splitting.
    if (side != 3 && side != 5)
        throw velmora_error("@ch_error", "the kernel size is 3 or 5, not " + std::to_string(side));
    std::vector<std::string_view> cells;
    // Splitting keeps empty pieces: "1//2" gives three cells, a trailing slash adds an empty last
    // one, and empty text gives one empty cell.
    for (std::size_t start = 0;;) {
        const std::size_t slash = text.find('/', start);
        // For the last piece the length is npos, which substr takes as the rest of the text.
        cells.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    // Only the count is checked here; the cell texts themselves are turned into numbers by
    // build_custom_kernel.
    if (cells.size() != std::size_t(side * side))
        throw velmora_error("@ch_error", "a " + std::to_string(side) + "x" + std::to_string(side) + " kernel needs " +
                                             std::to_string(side * side) + " cells separated by /, not " +
                                             std::to_string(cells.size()));
    tcustom_convolution_settings settings;
    settings.kernel_size = side == 3 ? kernel_size_3 : kernel_size_5;
    // Cleared so that, for a 3x3 kernel, the cells outside the middle 3x3 come out empty.
    settings.cells = {};
    const std::int32_t offset = (5 - side) / 2;
    for (std::int32_t row = 0; row < side; ++row)
        for (std::int32_t column = 0; column < side; ++column)
            settings.cells[std::size_t((column + offset) * 5 + row + offset)] = cells[std::size_t(row * side + column)];
    return settings;
}

std::string describe_filters()
{
    // One line per filter (name, handler, translated label), then one indented line per parameter.
    std::ostringstream out;
    for (const tfilter& filter : registry) {
        out << filter.name << "  (" << filter.handler << ", \"" << translate(filter.label_key) << "\")\n";
        for (const tfilter_param& param : filter.params) {
            out << "    " << param.key << '=';
            // Text parameters show their default text; the others show default and range, marked
            // "decimal" when real.
            if (param.kind == text)
                out << param.default_text;
            else
                out << format_number(param.default_value) << "  [" << format_number(param.minimum) << ".."
                    << format_number(param.maximum) << (param.kind == real ? ", decimal" : "") << ']';
            if (!param.help.empty())
                out << "  " << param.help;
            out << '\n';
        }
    }
    return out.str();
}

} // namespace velmora
