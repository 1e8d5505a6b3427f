/*
 * Packs and unpacks colours with red in the low byte, green next and blue third. It also converts
 * colours to and from six hex digits and combines rectangles. Tfbitmap owns an aligned buffer of
 * four bytes per pixel, together with a table of row pointers. set_size rebuilds that table
 * through update_rows whenever the buffer is replaced, and copy assignment goes through set_size.
 * The helpers at the end write one byte of every pixel, such as alpha.
 */
#include "core/document/tfbitmap.h"

#include "core/document/error.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace velmora {

trgb split_color(TColor colour)
{
    // Bits above the third byte are ignored; 0x336699 splits into red 0x99, green 0x66, blue 0x33.
    return {std::uint8_t(colour & 0xFF), std::uint8_t((colour >> 8) & 0xFF), std::uint8_t((colour >> 16) & 0xFF)};
}

TColor make_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return TColor(red) | (TColor(green) << 8) | (TColor(blue) << 16);
}

TColor grey_colour(TColor colour)
{
    const trgb c = split_color(colour);
    // A third never ends in a half, so adding one before dividing rounds exactly.
    const auto k = std::uint8_t((c.red + c.green + c.blue + 1) / 3);
    // Example: red 10, green 11 and blue 11 sum to 32; 33 / 3 gives 11, the nearest integer to
    // 10.67.
    return make_color(k, k, k);
}

std::string hex_colour(TColor colour)
{
    const trgb rgb = split_color(colour);
    // Six hex digits plus the terminator fit in eight bytes, written red first.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", rgb.red, rgb.green, rgb.blue);
    return text;
}

std::optional<TColor> parse_hex_colour(std::string_view text)
{
    // Only exactly six hex digits pass; the cast to unsigned char keeps isxdigit defined for
    // negative chars, and signs or spaces are rejected here.
    if (text.size() != 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit((unsigned char)c); }))
        return std::nullopt;
    const auto channel = [text](std::size_t at) {
        // Each two-digit pair is already known to be hex, so stoi parses it base 16 to at most
        // 0xFF.
        return std::uint8_t(std::stoi(std::string(text.substr(at, 2)), nullptr, 16));
    };
    return make_color(channel(0), channel(2), channel(4));
}

std::uint32_t palette_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // The low three bytes match make_color's layout; the top byte is set to 0x02.
    return 0x02000000u + std::uint32_t(blue) * 65536u + std::uint32_t(green) * 256u + red;
}

trect intersect(const trect& a, const trect& b)
{
    // Edges that cross produce an empty rect, which is returned as the default trect.
    trect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.empty())
        return {};
    return r;
}

trect unite(const trect& a, const trect& b)
{
    // Empty operands are skipped so that their coordinates do not stretch the union.
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

trect widened(const trect& rect, std::int32_t margin)
{
    // A negative margin shrinks the rect; nothing clamps the result.
    return {rect.left - margin, rect.top - margin, rect.right + margin, rect.bottom + margin};
}

void check_raster_size(std::int64_t width, std::int64_t height)
{
    // The side tests come first, so the product is only formed once both sides are within
    // max_raster_side.
    if (width < 0 || height < 0 || width > max_raster_side || height > max_raster_side ||
        width * height > max_raster_pixels)
        throw velmora_error("@ch_no_mem", "raster of " + std::to_string(width) + " x " + std::to_string(height) +
                                              " pixels is beyond what the editor handles");
}

namespace {

// Large rasters are placed on huge pages where the system offers them: the
// first touch of a layer-sized buffer then costs a few hundred page faults
// instead of tens of thousands.
std::uint8_t* allocate_pixels(std::size_t bytes)
{
    constexpr std::size_t huge_page = std::size_t(2) << 20;
    // Buffers of at least 2 MiB are aligned to 2 MiB and others to 64 bytes. The size is rounded
    // up to a multiple of the alignment, as aligned_alloc requires, so 5 MiB becomes 6 MiB and 100
    // bytes become 128.
    const std::size_t alignment = bytes >= huge_page ? huge_page : 64;
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* pixels = std::aligned_alloc(alignment, rounded);
    if (!pixels)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (alignment == huge_page)
        madvise(pixels, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<std::uint8_t*>(pixels);
}

} // namespace

void Tfbitmap::tfree_pixels::operator()(std::uint8_t* pixels) const
{
    // The buffer comes from aligned_alloc, so it is released with free.
    std::free(pixels);
}

Tfbitmap::Tfbitmap(std::int32_t width, std::int32_t height)
{
    set_size(width, height);
}

Tfbitmap::Tfbitmap(const Tfbitmap& other)
{
    *this = other;
}

Tfbitmap& Tfbitmap::operator=(const Tfbitmap& other)
{
    if (this == &other)
        return *this;
    // Reuses the buffer when the sizes already match, then copies every byte, including alpha.
    set_size(other.width_, other.height_);
    if (!empty())
        std::memcpy(bits(), other.pixels_.get(), byte_size());
    return *this;
}

Tfbitmap::Tfbitmap(Tfbitmap&& other) noexcept
{
    *this = std::move(other);
}

Tfbitmap& Tfbitmap::operator=(Tfbitmap&& other) noexcept
{
    // The moved-from raster is left at 0 x 0, with no pixels and no rows.
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    pixels_ = std::move(other.pixels_);
    rows_ = std::move(other.rows_);
    other.rows_.clear();
    note_write();
    other.note_write();
    return *this;
}

void Tfbitmap::set_size(std::int32_t width, std::int32_t height)
{
    check_raster_size(width, height);
    // A same-size call keeps the buffer and its pixels; only a new size allocates, and new pixels
    // are not initialised.
    if (width == width_ && height == height_ && (pixels_ || width == 0 || height == 0))
        return;
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    try {
        // Rows of no pixels still get a row table (into a token buffer), so
        // that loops over the rows of a 0 x h raster stay valid.
        pixels_.reset(bytes ? allocate_pixels(bytes) : height > 0 ? allocate_pixels(4) : nullptr);
    } catch (const std::bad_alloc&) {
        throw velmora_error("@ch_no_mem",
                            "cannot allocate " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    }
    width_ = width;
    height_ = height;
    note_write();
    update_rows();
}

void Tfbitmap::update_rows()
{
    rows_.clear();
    if (!pixels_)
        return;
    // The row pointers refer into pixels_, so they must be rebuilt after every change of buffer or
    // height.
    rows_.resize(std::size_t(height_));
    for (std::int32_t y = 0; y < height_; ++y)
        rows_[std::size_t(y)] = pixels_.get() + std::size_t(y) * stride();
}

void Tfbitmap::fill_rect(const trect& rect, TColor colour)
{
    // Clipping to bounds lets a rect lie partly or wholly outside; alpha is left as it was.
    const trect area = intersect(rect, bounds());
    const trgb c = split_color(colour);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        std::uint8_t* p = pixel(area.left, y);
        for (std::int32_t x = area.left; x < area.right; ++x, p += 4) {
            p[blue_byte] = c.blue;
            p[green_byte] = c.green;
            p[red_byte] = c.red;
        }
    }
}

void Tfbitmap::fill_pixels(std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha)
{
    const std::uint32_t value =
        std::uint32_t(blue) | (std::uint32_t(green) << 8) | (std::uint32_t(red) << 16) | (std::uint32_t(alpha) << 24);
    // A zero-sized raster returns here, before row(0) is read.
    if (width_ == 0 || height_ == 0)
        return;
    std::uint8_t* first = row(0);
    for (std::int32_t x = 0; x < width_; ++x)
        std::memcpy(first + 4 * std::size_t(x), &value, 4);
    // The other rows copy the first, at the speed of memory.
    for (std::int32_t y = 1; y < height_; ++y)
        std::memcpy(row(y), first, stride());
}

namespace {

void set_alpha(Tfbitmap& bitmap, std::uint8_t alpha)
{
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        // Steps four bytes per pixel from the alpha byte, leaving the colour bytes alone.
        std::uint8_t* p = bitmap.row(y) + alpha_byte;
        for (std::int32_t x = 0; x < bitmap.width(); ++x, p += 4)
            *p = alpha;
    }
}

} // namespace

void make_opaque(Tfbitmap& bitmap)
{
    set_alpha(bitmap, 255);
}

void make_transparent(Tfbitmap& bitmap)
{
    set_alpha(bitmap, 0);
}

} // namespace velmora
