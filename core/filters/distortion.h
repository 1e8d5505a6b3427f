#pragma once

#include "core/document/cosine_sampling.h"
#include "core/document/tfbitmap.h"

#include <cstdint>

namespace velmora {

struct twhirl_pinch {
    double radius = 1;   // part of the half-size the effect reaches, (0, 1]
    double pinch = 0;    // -1..1, positive pinches in
    double angle = 0;    // degrees of turn at the centre
    double centre_x = 0; // target pixels
    double centre_y = 0;
    bool interpolate = true;
    bool with_alpha = true;
    bool progress = true; // off for the dialogs' small pictures, which must not pump events
};

// The centre whirl_pinch uses without a selection: the middle pixel, rounded.
double whirl_pinch_centre(std::int32_t size);

// Twirl and pinch in one: each pixel inside the radius is fetched from the
// source turned and pulled toward the centre; the others are copied. Source
// and destination have one size.
void whirl_pinch(Tfbitmap& destination, const Tfbitmap& source, const twhirl_pinch& settings);

// The 127 x 127 test pattern of the twirl and pinch dialogs, distorted:
// with `grid`, white with a black line every 9 pixels both ways, otherwise
// white with a black border and a black cross through the centre.
Tfbitmap whirl_pinch_pattern(bool grid, double radius, double pinch, double angle);

enum class tpolar_direction : std::uint8_t { rectangular_to_polar, polar_to_rectangular };

// Maps the picture between rectangular and polar coordinates; pixels whose
// source falls outside take `background` (and alpha 0 with `with_alpha`).
void polar_coordinates(Tfbitmap& destination, const Tfbitmap& source, tpolar_direction direction, TColor background,
                       bool with_alpha);

// Concentric ripples: each pixel is fetched amplitude * sin(phase + 2 pi d /
// (2 wavelength)) away along both axes, d its distance to the centre.
void waves(Tfbitmap& destination, const Tfbitmap& source, double amplitude, double wavelength, double phase,
           bool with_alpha);

enum class twind_edge : std::uint8_t { leading, trailing, both };

// Smears colours along rows from the edges where they change by more than
// the threshold; alpha stays. Rows draw their random numbers from the seed
// and their index, so the result does not depend on how rows are shared out.
void wind(Tfbitmap& destination, const Tfbitmap& source, std::int32_t strength, twind_edge edge, bool from_right,
          std::int32_t threshold, std::uint32_t seed);

// Each pixel takes the value of one at most `amount` - 1 pixels away, in
// place, column by column (alpha too with `with_alpha`).
void spray(Tfbitmap& bitmap, std::int32_t amount, bool with_alpha, std::uint32_t seed);

} // namespace velmora
