/*
 * Writes and reads TIFF pictures. write_tiff_to sends a little-endian file through a tbyte_sink in
 * three pieces: the header with the values its directory points at, the pixels as one uncompressed
 * RGB strip sent a band of rows at a time, then the directory. Every offset is known before the
 * pixels go out. build_tiff keeps those bytes in memory, and write_tiff puts them in a file that
 * is committed only after the last piece. Reading goes through ttiff_parser, which collects the
 * directory into a map by tag, chooses a layout from it, then decompresses strips (raw, LZW or
 * PackBits) and converts them row by row. A file cut short keeps the rows before the cut.
 */
#include "core/formats/gfx_tiff.h"

#include "core/document/parallel.h"
#include "core/document/rounding.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/load_limits.h"
#include "core/formats/picture_codecs.h"
#include "core/formats/psd_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

namespace velmora {

namespace {

enum tiff_type : std::uint16_t { type_byte = 1, type_ascii = 2, type_short = 3, type_long = 4, type_rational = 5 };

} // namespace

void write_tiff_to(const Tfbitmap& picture, tbyte_sink& sink)
{
    const std::int32_t w = picture.width(), h = picture.height();
    const std::uint64_t pixel_bytes = std::uint64_t(w) * std::uint64_t(h) * 3;
    // Strip and directory offsets are 32-bit fields, so the pixels plus the small header and
    // directory must stay below 4 GiB.
    if (pixel_bytes + 256 > 0xFFFFFFFFull)
        throw velmora_error("@ch_error", "the picture is too large for a TIFF file");
    // Every offset is taken from the position where its item is written.
    tbyte_writer out(false);
    out.text("II");
    out.u16(42);
    // The directory offset is only known once the strip's size is, so four bytes are reserved here
    // and patched before the header is sent.
    const std::size_t directory_at = out.grow(4);
    // The header is 8 bytes, so the x resolution rational sits at offset 8, the y resolution at
    // 16, the three bits-per-sample shorts at 24, the software text at 30 and the strip at 42.
    const std::uint32_t x_resolution = std::uint32_t(out.position());
    out.u32(877);
    out.u32(10);
    const std::uint32_t y_resolution = std::uint32_t(out.position());
    out.u32(877);
    out.u32(10);
    const std::uint32_t bits_per_sample = std::uint32_t(out.position());
    out.u16(8);
    out.u16(8);
    out.u16(8);
    const std::uint32_t software = std::uint32_t(out.position());
    // NUL-terminated as TIFF readers expect; the field keeps its 12 bytes.
    out.text("QUORANTEL  ");
    out.u8(0);
    const std::uint32_t strip = std::uint32_t(out.position());
    // The directory follows the pixels directly: for a 100 * 100 picture that is 42 + 30000 =
    // 30042.
    out.patch_u32(directory_at, std::uint32_t(strip + pixel_bytes));
    sink.write(out.buffer());

    // The pixels go out a band of rows at a time through one buffer.
    const std::int32_t band =
        std::max<std::int32_t>(1, std::int32_t((std::size_t(1) << 20) / (std::size_t(w) * 3 + 1)));
    // The buffer is sized for the largest band and reused; only its first count rows are sent for
    // a shorter last band.
    std::vector<std::uint8_t> rows(std::size_t(w) * 3 * std::size_t(std::min(band, h)));
    for (std::int32_t top = 0; top < h; top += band) {
        const std::int32_t count = std::min(band, h - top);
        // Rows of the band are converted in parallel, each worker writing only its own rows of the
        // shared buffer, offset from the band's top.
        parallel_rows(top, top + count, std::int64_t(w) * count, [&](std::int32_t first, std::int32_t last) {
            for (std::int32_t y = first; y < last; ++y) {
                const std::uint8_t* p = picture.row(y);
                std::uint8_t* dst = rows.data() + std::size_t(y - top) * std::size_t(w) * 3;
                for (std::int32_t x = 0; x < w; ++x, p += 4, dst += 3) {
                    dst[0] = p[red_byte];
                    dst[1] = p[green_byte];
                    dst[2] = p[blue_byte];
                }
            }
        });
        sink.write(std::span<const std::uint8_t>(rows.data(), std::size_t(w) * 3 * std::size_t(count)));
    }

    tbyte_writer dir(false);
    // Fifteen entries follow, and the count must match the calls below or readers will misread the
    // directory.
    dir.u16(15);
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        dir.u16(tag);
        dir.u16(type);
        dir.u32(count);
        // A single SHORT fills the first two bytes of the value field and is padded with zero;
        // everything else, including the offsets of larger arrays such as the three shorts of tag
        // 258, takes all four bytes.
        if (type == type_short && count == 1) {
            dir.u16(std::uint16_t(value));
            dir.u16(0);
        } else {
            dir.u32(value);
        }
    };
    // Sides beyond 65535 do not fit a SHORT; the field type says which one is used.
    const auto side_type = [](std::int32_t side) { return side > 0xFFFF ? type_long : type_short; };
    entry(254, type_long, 1, 0);
    entry(256, side_type(w), 1, std::uint32_t(w));
    entry(257, side_type(h), 1, std::uint32_t(h));
    entry(258, type_short, 3, bits_per_sample);
    entry(259, type_short, 1, 1);
    entry(262, type_short, 1, 2);
    entry(273, type_long, 1, strip);
    entry(277, type_short, 1, 3);
    entry(278, type_long, 1, std::uint32_t(h));
    entry(279, type_long, 1, std::uint32_t(pixel_bytes));
    entry(282, type_rational, 1, x_resolution);
    entry(283, type_rational, 1, y_resolution);
    entry(284, type_short, 1, 1);
    entry(296, type_short, 1, 2);
    entry(305, type_ascii, 12, software);
    // A zero offset to a next directory ends the file after this one image.
    dir.u32(0);
    sink.write(dir.buffer());
}

std::vector<std::uint8_t> build_tiff(const Tfbitmap& picture)
{
    tvector_sink sink;
    // The sink collects the same bytes a file would get, so the memory and file paths share one
    // encoder.
    write_tiff_to(picture, sink);
    return std::move(sink.data);
}

void write_tiff(const Tfbitmap& picture, const std::string& file_name)
{
    tatomic_file_sink sink(file_name);
    write_tiff_to(picture, sink);
    // A throw from the encoder skips commit, and the sink's destructor then removes the partial
    // file.
    sink.commit();
}

Tfbitmap read_tiff(const std::string& file_name)
{
    // The view maps or reads the whole file, and the parser works on its bytes while it lives.
    return read_tiff(tfile_view(file_name).bytes());
}

namespace {

struct tentry {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t value = 0; // the value field as a 32-bit number in file order
    std::size_t field = 0;   // file position of the value field
};

std::size_t type_size(std::uint16_t type)
{
    switch (type) {
    case type_byte:
    case type_ascii:
    // Type sizes follow the TIFF field types: one byte, two bytes or four bytes, and eight for
    // every other type.
    case 6:
    case 7: return 1;
    case type_short:
    case 8: return 2;
    case type_long:
    case 9:
    case 11: return 4;
    default: return 8;
    }
}

class ttiff_parser {
public:
    ttiff_parser(std::span<const std::uint8_t> data, tload_report* report)
        : in_(data, "@ch_could_not_parse_the_file", false), report_(report)
    {
    }

    Tfbitmap parse();

private:
    tbyte_reader in_;
    tload_report* report_;
    // Keyed by tag; a tag repeated in the directory keeps its first entry, because emplace does
    // not replace it.
    std::map<std::uint16_t, tentry> entries_;

    [[noreturn]] static void refuse(const std::string& message) { throw EGraphicFormat(message); }

    bool has(std::uint16_t tag) const { return entries_.count(tag) != 0; }

    // One value: BYTE from the first byte of the field, SHORT from its first
    // two bytes, anything else from all four.
    std::uint32_t value(std::uint16_t tag, std::uint32_t missing = 0)
    {
        const auto it = entries_.find(tag);
        if (it == entries_.end())
            return missing;
        // at(0) is safe here because array refuses entries with a count of zero.
        return array(tag).at(0);
    }

    // All values of an entry. Values that fit in the field are stored there,
    // larger arrays at the offset the field holds; each element by its type.
    std::vector<std::uint32_t> array(std::uint16_t tag)
    {
        const tentry& e = entries_.at(tag);
        const std::size_t size = type_size(e.type);
        if (e.count == 0)
            refuse("TIFF: empty field " + std::to_string(tag));
        // Checking the total length against the file before allocating keeps a huge count from
        // asking for memory the file could never fill.
        if (std::uint64_t(e.count) * size > in_.size())
            refuse("TIFF: field " + std::to_string(tag) + " longer than the file");
        const std::size_t saved = in_.position();
        // Four bytes or less are read from the value field itself; longer arrays are read at the
        // offset it holds. The read position is restored afterwards, so lookups can interleave
        // with other reads.
        in_.seek(std::uint64_t(e.count) * size <= 4 ? e.field : e.value);
        std::vector<std::uint32_t> values(e.count);
        for (auto& v : values)
            v = size == 1 ? in_.u8() : size == 2 ? in_.u16() : in_.u32();
        in_.seek(saved);
        return values;
    }

    // Samples are shifted down to 8 bits; 16-bit ones by rounding v / 257.
    static std::uint8_t sample16(std::uint32_t v) { return std::uint8_t((2 * v + 257) / 514); }
};

struct tlayout {
    enum kind { palette, grey_alpha, rgb, cmyk, lab, ycbcr } kind = palette;
    int samples = 1;
    int bits = 8;
};

// Decodes MSB-first TIFF LZW into exactly expected bytes: output beyond expected is dropped, and a
// stream that ends early is padded with zeros. Code 256 clears the table and 257 ends the stream.
std::vector<std::uint8_t> lzw_decode(tbyte_reader& in, std::span<const std::uint8_t> data, std::size_t expected)
{
    std::vector<std::uint8_t> out;
    out.reserve(expected);
    // The table as (prefix code, last byte, length); strings are rebuilt backwards.
    std::vector<std::uint16_t> prefix(4096);
    std::vector<std::uint8_t> suffix(4096), first(4096);
    std::vector<std::uint16_t> length(4096);
    for (int i = 0; i < 256; ++i) {
        suffix[std::size_t(i)] = first[std::size_t(i)] = std::uint8_t(i);
        length[std::size_t(i)] = 1;
    }
    // Codes start at 9 bits; 256 and 257 are reserved, so the first new entry is 258.
    std::uint32_t next = 258, width = 9;
    int previous = -1;
    std::uint64_t bit = 0;
    const std::uint64_t bits = std::uint64_t(data.size()) * 8;
    std::vector<std::uint8_t> string(4096);
    const auto emit = [&](std::uint32_t code) {
        // Strings are rebuilt backwards by following prefix links from the last byte, which the
        // stored length makes possible without recursion.
        const std::size_t n = length[code];
        std::uint32_t c = code;
        for (std::size_t i = n; i-- > 0;) {
            string[i] = suffix[c];
            c = prefix[c];
        }
        const std::size_t room = expected - out.size();
        out.insert(out.end(), string.begin(), string.begin() + std::ptrdiff_t(std::min(n, room)));
    };
    // The loop stops at expected output or when too few bits remain for a whole code, so a strip
    // is never read past its end.
    while (out.size() < expected && bit + width <= bits) {
        std::uint32_t code = 0;
        for (std::uint32_t k = 0; k < width; ++k, ++bit)
            code = code << 1 | ((data[std::size_t(bit >> 3)] >> (7 - (bit & 7))) & 1);
        if (code == 256) {
            next = 258;
            width = 9;
            previous = -1;
            continue;
        }
        if (code == 257)
            break;
        // The first code after a clear must be a literal byte, since no previous string exists to
        // extend.
        if (previous < 0) {
            if (code > 255)
                in.fail("TIF LZW: invalid opcode.");
            emit(code);
            previous = int(code);
            continue;
        }
        // A code equal to next is the case where the string being defined is used at once. Its
        // first byte is then the previous string's first byte, and the entry is added before emit,
        // so the new code already resolves.
        if (code > next || (code == next && next >= 4096))
            in.fail("TIF LZW: invalid opcode.");
        const std::uint8_t head = code < next ? first[code] : first[std::size_t(previous)];
        // Once 4096 entries exist the table stops growing and codes stay at 12 bits until a clear.
        if (next < 4096) {
            prefix[next] = std::uint16_t(previous);
            suffix[next] = head;
            first[next] = first[std::size_t(previous)];
            length[next] = std::uint16_t(length[std::size_t(previous)] + 1);
            ++next;
        }
        emit(code);
        previous = int(code);
        // The width grows one code early: after entry 510 is added, next is 511 and codes are read
        // at 10 bits.
        if (next + 1 >= (1u << width) && width < 12)
            ++width;
    }
    out.resize(expected, 0);
    return out;
}

Tfbitmap ttiff_parser::parse()
{
    if (in_.size() < 8)
        refuse("TIFF: file too short");
    // Only "MM" selects big-endian; any other pair of bytes is read as little-endian.
    const bool big = in_.data()[0] == 'M' && in_.data()[1] == 'M';
    in_.set_big_endian(big);
    in_.seek(2);
    if (in_.u16() != 42)
        refuse("TIFF: Unsupported version");
    in_.seek(in_.u32());
    const std::uint16_t count = in_.u16();
    // The directory's entries are 12 bytes each and must all lie inside the file before any are
    // read.
    if (std::uint64_t(count) * 12 > in_.remaining())
        refuse("TIFF: directory beyond the end of the file");
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint16_t tag = in_.u16();
        tentry e;
        e.type = in_.u16();
        e.count = in_.u32();
        e.field = in_.position();
        e.value = in_.u32();
        entries_.emplace(tag, e);
    }

    const std::uint32_t predictor = value(317);
    const std::uint32_t photometric = value(262);
    // The sample count is kept between 1 and 64 whatever the file says; the checks below then
    // accept only 1 to 4.
    const int samples = std::max<int>(1, int(std::min<std::uint32_t>(value(277), 64)));
    // Compression defaults to none and bits per sample to one when the tags are missing; only the
    // first bits value is used for every sample.
    const std::uint32_t compression = value(259, 1);
    const std::vector<std::uint32_t> bits_array = has(258) ? array(258) : std::vector<std::uint32_t>{1};
    const std::uint32_t width = value(256), height = value(257);
    if (width == 0 || height == 0)
        refuse("TIFF: Illegal image dimensions");
    if (width > std::uint32_t(max_raster_side) || height > std::uint32_t(max_raster_side) ||
        std::uint64_t(width) * height > std::uint64_t(max_raster_pixels))
        refuse("TIFF: image too large");
    const std::uint32_t bits = bits_array[0];

    tlayout layout;
    layout.samples = samples;
    layout.bits = int(bits);
    std::array<std::uint8_t, 3 * 256> palette{}; // red, green, blue blocks
    if (samples == 1 || samples == 2) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16)
            refuse("TIFF: Unsupported Bits Per Sample");
        const std::size_t n = bits == 1 ? 2 : bits == 4 ? 16 : 256;
        if (photometric == 3 && bits != 16 && samples == 1) {
            // A palette needs three blocks of n 16-bit values, red, green and blue. Each is cut to
            // its high byte: for n = 16, entry 17 is green index 1.
            if (!has(320) || entries_.at(320).count < 3 * n)
                refuse("TIFF: palette without its colour map");
            const std::vector<std::uint32_t> map = array(320);
            for (std::size_t i = 0; i < 3 * n; ++i)
                palette[(i / n) * 256 + i % n] = std::uint8_t(map[i] >> 8);
        } else if (photometric == 0 || photometric == 1) {
            // Grey levels as the file's bits give them, white at zero for photometric 0.
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t level = bits == 1   ? std::uint8_t(i * 255)
                                           : bits == 4 ? std::uint8_t(i * 16)
                                                       : std::uint8_t(i);
                // Photometric 0 reverses the levels, so for 1-bit files index 0 becomes white.
                const std::size_t at = photometric == 0 ? n - 1 - i : i;
                palette[at] = palette[256 + at] = palette[512 + at] = level;
            }
        } else {
            refuse("TIFF: Unsupported photometric interpretation");
        }
        if (samples == 2 && bits < 8)
            refuse("TIFF: Unsupported Bits Per Sample");
        // With two samples the first gives the grey level and the second is never read.
        layout.kind = samples == 1 ? tlayout::palette : tlayout::grey_alpha;
    } else if (samples == 3 || samples == 4) {
        if (bits != 8 && bits != 16)
            refuse("TIFF: Unsupported Bits Per Sample");
        if (photometric == 2)
            layout.kind = tlayout::rgb;
        else if (samples == 3 && photometric == 8)
            layout.kind = tlayout::lab;
        else if (samples == 3 && photometric == 6 && has(530) && array(530) == std::vector<std::uint32_t>{1, 1})
            layout.kind = tlayout::ycbcr; // sub-sampled rows are laid out differently: refused below
        else if (samples == 4 && photometric == 5)
            layout.kind = tlayout::cmyk;
        else
            refuse("TIFF: Unsupported photometric interpretation");
    } else {
        refuse("TIFF: Unsupported samples per pixel");
    }
    if (compression != 1 && compression != 5 && compression != 32773)
        refuse("TIFF: Unsupported compression scheme");
    // Planes stored separately are refused only for multi-sample images, where they would change
    // the layout of a row.
    if (has(284) && value(284) == 2 && samples > 1)
        refuse("TIFF: separate planes are not supported");

    const std::uint64_t bits_per_pixel = std::uint64_t(bits) * std::uint64_t(samples);
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    const std::uint64_t bytes_per_row = (bits_per_pixel * width + 7) / 8;
    std::vector<std::uint32_t> offsets = has(273) ? array(273) : std::vector<std::uint32_t>{};
    if (offsets.empty())
        refuse("TIFF: no strips");
    std::vector<std::uint32_t> byte_counts = has(279) ? array(279) : std::vector<std::uint32_t>{};
    std::vector<std::uint32_t> rows_per_strip = has(278) ? array(278) : std::vector<std::uint32_t>{height};
    // A single strip always covers the whole height, whatever rows-per-strip says.
    if (offsets.size() == 1)
        rows_per_strip = {height};

    // Each strip counts at most the whole file: one that the end of the file
    // cuts still promises its rows, which are then reported missing. Raw
    // strips need not give their byte counts.
    std::uint64_t stored = 0;
    for (std::size_t s = 0; s < offsets.size(); ++s)
        stored += compression == 1 ? in_.size()
                                   : std::min<std::uint64_t>(s < byte_counts.size() ? byte_counts[s] : 0, in_.size());
    // The decoded size, what the strips can hold and the compression's expansion bound are handed
    // to check_declared_size, and the picture's memory to check_document_memory, before anything
    // large is allocated.
    const std::uint64_t expansion = compression == 1 ? 1 : compression == 5 ? lzw_expansion : packbits_expansion;
    check_declared_size(bytes_per_row * height, stored, expansion, "@ch_could_not_parse_the_file", "TIFF");
    check_document_memory(std::uint64_t(width) * height * 4);
    Tfbitmap picture{std::int32_t(width), std::int32_t(height)};
    picture.fill_pixels(0, 0, 0, 255);
    const std::size_t sample_bytes = bits == 16 ? 2 : 1;
    const auto sample = [&](const std::uint8_t* row, std::size_t index) -> std::uint8_t {
        if (sample_bytes == 1)
            return row[index];
        // The two bytes are combined in the file's byte order before being rounded down to 8 bits.
        const std::uint32_t v = big ? (std::uint32_t(row[2 * index]) << 8 | row[2 * index + 1])
                                    : (std::uint32_t(row[2 * index + 1]) << 8 | row[2 * index]);
        return sample16(v);
    };
    // Horizontal differencing is undone in place by adding the sample one pixel to the left,
    // wrapping at 256 or at 65536; 16-bit samples are added in the file's byte order.
    const auto undo_predictor = [&](std::uint8_t* row) {
        const std::size_t count = std::size_t(width) * std::size_t(samples);
        if (sample_bytes == 1) {
            for (std::size_t i = std::size_t(samples); i < count; ++i)
                row[i] = std::uint8_t(row[i] + row[i - std::size_t(samples)]);
            return;
        }
        for (std::size_t i = std::size_t(samples); i < count; ++i) {
            std::uint8_t* cur = row + 2 * i;
            const std::uint8_t* prev = row + 2 * (i - std::size_t(samples));
            const int hi = big ? 0 : 1, lo = 1 - hi;
            const std::uint32_t v =
                ((std::uint32_t(cur[hi]) << 8 | cur[lo]) + (std::uint32_t(prev[hi]) << 8 | prev[lo]));
            cur[hi] = std::uint8_t(v >> 8);
            cur[lo] = std::uint8_t(v);
        }
    };
    const auto lab_channel = [](double v) {
        return std::uint8_t(std::clamp<std::int64_t>(round_half_even(255.0L * v), 0, 255));
    };

    std::uint32_t y = 0;
    bool cut = false;
    for (std::size_t s = 0; s < offsets.size() && y < height; ++s) {
        const std::uint32_t strip_rows =
            std::min(height - y, s < rows_per_strip.size() ? rows_per_strip[s] : rows_per_strip.back());
        if (strip_rows == 0)
            continue;
        const std::uint64_t expected = std::uint64_t(strip_rows) * bytes_per_row;
        // Compressed strips need their byte counts; raw strips take their size from their rows.
        if (compression != 1 && s >= byte_counts.size())
            refuse("TIFF: strip without its byte count");
        const std::uint64_t strip_bytes = compression == 1 ? expected : byte_counts[s];
        // Written as a subtraction so offset plus size cannot overflow; a strip that runs past the
        // end stops decoding and leaves the damage to the checks after the loop.
        cut = offsets[s] > in_.size() || strip_bytes > in_.size() - offsets[s];
        if (cut)
            break;
        in_.seek(offsets[s]);
        std::vector<std::uint8_t> buffer;
        if (compression == 1) {
            auto raw = in_.bytes(expected);
            buffer.assign(raw.begin(), raw.end());
        } else {
            auto packed = in_.bytes(byte_counts[s]);
            if (compression == 5) {
                // LZW output per code is bounded: refuse strips that could not fill their rows.
                if (expected > std::uint64_t(packed.size()) * 4096)
                    refuse("TIFF: strip too short for its rows");
                buffer = lzw_decode(in_, packed, std::size_t(expected));
            } else {
                // Each PackBits run of two bytes expands to at most 128, giving 64 per packed
                // byte, with 128 bytes of slack.
                if (expected > std::uint64_t(packed.size()) * 64 + 128)
                    refuse("TIFF: strip too short for its rows");
                buffer.assign(std::size_t(expected), 0);
                unpack_bits(packed.data(), packed.size(), buffer.data(), buffer.size());
            }
        }
        for (std::uint32_t r = 0; r < strip_rows; ++r, ++y) {
            std::uint8_t* row = buffer.data() + std::size_t(r) * std::size_t(bytes_per_row);
            // Horizontal differencing is defined on whole samples of 8 or 16 bits only.
            if (predictor == 2 && bits >= 8)
                undo_predictor(row);
            std::uint8_t* out = picture.row(std::int32_t(y));
            for (std::uint32_t x = 0; x < width; ++x, out += 4) {
                const std::size_t i = std::size_t(x) * std::size_t(samples);
                switch (layout.kind) {
                case tlayout::palette:
                case tlayout::grey_alpha: {
                    std::size_t index;
                    if (bits == 1)
                        index = (row[x >> 3] >> (7 - (x & 7))) & 1;
                    else if (bits == 4)
                        index = (row[x >> 1] >> (x & 1 ? 0 : 4)) & 15;
                    else
                        index = sample(row, i);
                    out[red_byte] = palette[index];
                    out[green_byte] = palette[256 + index];
                    out[blue_byte] = palette[512 + index];
                    break;
                }
                case tlayout::rgb:
                    out[red_byte] = sample(row, i);
                    out[green_byte] = sample(row, i + 1);
                    out[blue_byte] = sample(row, i + 2);
                    break;
                case tlayout::cmyk: {
                    // Ink combines colour and black as v + k - v * k / 255, rounded: with v = k =
                    // 128 the ink is 192 and the channel is 63. Writing to red_byte - c relies on
                    // green and blue sitting one and two bytes below red.
                    const unsigned k = sample(row, i + 3);
                    for (int c = 0; c < 3; ++c) {
                        const unsigned v = sample(row, i + std::size_t(c));
                        const unsigned ink = v + k - (2 * v * k + 255) / 510;
                        out[red_byte - c] = std::uint8_t(255 - std::min(ink, 255u));
                    }
                    break;
                }
                case tlayout::lab: {
                    // L is scaled from 0 to 255 down to about 0 to 100, and a and b are read as
                    // signed bytes.
                    const double l = sample(row, i) / 2.56;
                    const double a = std::int8_t(sample(row, i + 1)), b = std::int8_t(sample(row, i + 2));
                    double X, Y, Z;
                    if (l < 7.9996) {
                        Y = l / 903.3;
                        X = Y + a / 3893.5;
                        Z = Y - b / 1557.4;
                    } else {
                        const double f = (l + 16) / 116;
                        X = std::pow(f + a / 500, 3);
                        Y = f * f * f;
                        Z = std::pow(f - b / 200, 3);
                    }
                    out[red_byte] = lab_channel(2.998 * X - 1.458 * Y - 0.541 * Z);
                    out[green_byte] = lab_channel(-0.952 * X + 1.893 * Y + 0.059 * Z);
                    out[blue_byte] = lab_channel(0.099 * X - 0.198 * Y + 1.099 * Z);
                    break;
                }
                case tlayout::ycbcr: {
                    const double Y = sample(row, i), cb = sample(row, i + 1) - 128.0, cr = sample(row, i + 2) - 128.0;
                    // lab_channel takes values from 0 to 1, hence the division by 255.
                    out[red_byte] = lab_channel((Y + 1.402 * cr) / 255);
                    out[green_byte] = lab_channel((Y - 0.344136 * cb - 0.714136 * cr) / 255);
                    out[blue_byte] = lab_channel((Y + 1.772 * cb) / 255);
                    break;
                }
                }
            }
        }
    }
    // A cut before any row is decoded leaves nothing to show and refuses the file.
    if (cut && y == 0)
        refuse("TIFF: the file ends within its first strip");
    if (cut) {
        // Rows after the cut are cleared to zero and reported as missing through the load report.
        for (std::uint32_t missing = y; missing < height; ++missing)
            std::memset(picture.row(std::int32_t(missing)), 0, picture.stride());
        report_damage(report_, "TIFF", missing_rows(y, height, height));
    } else if (y < height) {
        // Strips that end without a cut but cover fewer rows than the height refuse the file.
        refuse("TIFF: the strips hold fewer rows than the image");
    }
    return picture;
}

} // namespace

Tfbitmap read_tiff(std::span<const std::uint8_t> data, tload_report* report)
{
    try {
        return ttiff_parser(data, report).parse();
    } catch (const std::bad_alloc&) {
        // An allocation failure inside the parser becomes a format error, so callers see the same
        // exception type as for a bad file.
        throw EGraphicFormat("TIFF: not enough memory");
    }
}

} // namespace velmora
