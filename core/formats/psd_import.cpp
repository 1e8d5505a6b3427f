/*
 * Reads PSD files into the editor's layered document, into one flat picture, or into a list of
 * features the editor cannot reproduce. The layered readers run read_header, then
 * read_layer_section. That step parses each layer record (read_record, read_tagged_blocks) and its
 * channel data (read_channel, decode_rows), and leaves the reader at the composite image, which
 * read_composite decodes. Channels of any depth become 8-bit planes, and pixels_from_planes merges
 * them into RGBA bitmaps by colour mode. In outline mode rasters stay empty and only their sizes
 * are noted. Failures and memory exhaustion are rethrown under one problem key by as_problem.
 */
#include "core/formats/psd_import.h"

#include "core/document/blend.h"
#include "core/document/composite.h"
#include "core/document/error.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/load_limits.h"
#include "core/formats/load_picture.h"
#include "core/formats/picture_outline.h"
#include "core/formats/psd_common.h"
#include "core/shell/progress.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

namespace velmora {

namespace {

// Error key for the layered readers; as_problem rethrows errors carrying any other key under this
// one, keeping their detail.
constexpr const char* problem_key = "@ch_problem_with_psd_file";

// Colour mode numbers as the header stores them; read_header refuses multichannel, Lab and any
// number not listed here.
enum colour_mode : std::uint16_t {
    mode_bitmap = 0,
    mode_grey = 1,
    mode_indexed = 2,
    mode_rgb = 3,
    mode_cmyk = 4,
    mode_multichannel = 7,
    mode_duotone = 8,
    mode_lab = 9,
};

// Header fields kept once read_header has checked them. palette holds the indexed colour table as
// 256 reds, then 256 greens, then 256 blues, which is how pixels_from_planes indexes it.
struct theader {
    std::uint16_t channels = 0;
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::uint16_t depth = 0;
    std::uint16_t mode = 0;
    std::array<std::uint8_t, 768> palette{};
};

// True only when the data starts with the four-byte PSD signature; data shorter than four bytes
// never matches.
bool has_signature(std::span<const std::uint8_t> data)
{
    return data.size() >= 4 && std::memcmp(data.data(), "8BPS", 4) == 0;
}

// Reads and checks the header and the colour mode data. Colour modes we cannot
// show faithfully are refused rather than read as something they are not.
theader read_header(tbyte_reader& in)
{
    theader h;
    // Skips the signature; has_signature is checked before read_header by read_layers_into,
    // read_psd_flat and read_psd_features.
    in.skip(4);
    const std::uint16_t version = in.u16();
    if (version != 1)
        in.fail("unsupported version " + std::to_string(version));
    // Six reserved bytes follow the version.
    in.skip(6);
    h.channels = in.u16();
    const std::uint32_t height = in.u32();
    const std::uint32_t width = in.u32();
    h.depth = in.u16();
    h.mode = in.u16();
    // Channel counts outside 1 to 56 are refused before anything is sized from them.
    if (h.channels < 1 || h.channels > 56)
        in.fail("bad channel count");
    // Sides are compared as unsigned before the cast to int32, so a value with its high bit set
    // cannot turn into a negative size.
    if (width < 1 || height < 1 || width > std::uint32_t(psd_max_side) || height > std::uint32_t(psd_max_side))
        in.fail("bad image size");
    h.width = std::int32_t(width);
    h.height = std::int32_t(height);
    // The product is formed in 64 bits so that two large sides cannot wrap before the comparison.
    if (std::int64_t(h.width) * h.height > max_raster_pixels)
        in.fail("image too large");
    // Four bytes a pixel: one RGBA raster of the canvas is passed to check_document_memory before
    // any pixel buffer exists.
    check_document_memory(std::uint64_t(h.width) * std::uint64_t(h.height) * 4);
    // Bitmap mode must be 1 bit and every other mode 8 or 16; the switch below narrows indexed to
    // 8.
    const bool depth_ok = h.mode == mode_bitmap ? h.depth == 1 : (h.depth == 8 || h.depth == 16);
    switch (h.mode) {
    case mode_bitmap:
    case mode_grey:
    case mode_duotone:
    case mode_rgb:
    case mode_cmyk: break;
    case mode_indexed:
        if (h.depth != 8)
            in.fail("indexed images must have 8 bits");
        break;
    // Multichannel, Lab and unknown mode numbers fail here.
    default: in.fail("colour mode " + std::to_string(h.mode) + " is not supported");
    }
    if (!depth_ok)
        in.fail(std::to_string(h.depth) + "-bit channels are not supported");
    // The colour mode data block is consumed whatever the mode, so the reader ends at the image
    // resources length. Only indexed files use it, taking its first 768 bytes as the palette and
    // ignoring any more.
    const std::uint32_t mode_data = in.u32();
    auto bytes = in.bytes(mode_data);
    if (h.mode == mode_indexed) {
        if (bytes.size() < 768)
            in.fail("indexed image without its colour table");
        std::copy_n(bytes.begin(), 768, h.palette.begin());
    }
    return h;
}

// Bytes of one row of one channel as stored.
std::size_t row_bytes(const theader& h, std::int32_t width)
{
    // One-bit rows pack eight pixels a byte, rounded up, so width 10 takes 2 bytes; 16-bit rows
    // take two bytes a sample, so width 10 takes 20.
    return h.depth == 1 ? (std::size_t(width) + 7) / 8 : std::size_t(width) * (h.depth / 8);
}

// One channel turned into 8-bit samples, width * height of them.
struct tplane {
    std::vector<std::uint8_t> samples;
    // Stays false for an absent or empty channel; pixels_from_planes then leaves that component at
    // its default instead of reading samples.
    bool present = false;
};

// Writes `width` 8-bit samples to out. Sixteen-bit samples are big-endian pairs. One-bit samples
// run from the most significant bit, and a set bit gives black (0) while a clear bit gives white
// (255).
void to_eight_bits(const theader& h, const std::uint8_t* row, std::int32_t width, std::uint8_t* out)
{
    if (h.depth == 8) {
        std::memcpy(out, row, std::size_t(width));
    } else if (h.depth == 16) {
        // Nearest 8-bit value: v / 257 rounded; 65535 / 257 has no exact halves.
        for (std::int32_t x = 0; x < width; ++x) {
            const unsigned v = unsigned(row[2 * x]) << 8 | row[2 * x + 1];
            // Example: v = 129 gives (258 + 257) / 514 = 1, since 129 / 257 is just over one half;
            // v = 65535 gives 131327 / 514 = 255.
            out[x] = std::uint8_t((2 * v + 257) / 514);
        }
    } else {
        for (std::int32_t x = 0; x < width; ++x)
            out[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
    }
}

// Undoes the per-row delta coding of compression 3: each sample becomes itself plus the already
// restored sample before it, so deltas 10, 5, 3 become 10, 15, 18. Eight-bit sums wrap at 256;
// 16-bit rows add whole big-endian words, dropping any carry above 16 bits.
void undo_prediction(const theader& h, std::uint8_t* row, std::size_t bytes)
{
    if (h.depth == 16) {
        // Begins at the second word, and i + 1 < bytes keeps both bytes of each word inside the
        // row.
        for (std::size_t i = 2; i + 1 < bytes; i += 2) {
            const unsigned prev = unsigned(row[i - 2]) << 8 | row[i - 1];
            const unsigned cur = (unsigned(row[i]) << 8 | row[i + 1]) + prev;
            row[i] = std::uint8_t(cur >> 8);
            row[i + 1] = std::uint8_t(cur);
        }
    } else {
        for (std::size_t i = 1; i < bytes; ++i)
            row[i] = std::uint8_t(row[i] + row[i - 1]);
    }
}

// Decodes `rows` rows of `width` samples stored with compression `compression`
// from `in` (which must not read past `end`). For RLE the caller gives the
// row byte counts already read.
void decode_rows(const theader& h, tbyte_reader& in, std::size_t end, std::uint16_t compression,
                 std::span<const std::uint16_t> counts, std::int32_t width, std::int32_t rows, std::uint8_t* out)
{
    // A row is decoded at its stored size, then narrowed into `width` 8-bit samples of out, which
    // must hold rows * width bytes.
    const std::size_t stored = row_bytes(h, width);
    std::vector<std::uint8_t> row(stored);
    // Refuses a read of n more bytes that would pass end, so one channel's decoding can never
    // consume the next channel's bytes.
    const auto limit = [&](std::uint64_t n) {
        if (in.position() + n > end)
            in.fail("channel data longer than its length");
    };
    if (compression == 0) {
        // Raw rows: the whole block is checked once, then each row is converted straight from the
        // file bytes without a copy.
        limit(std::uint64_t(stored) * std::uint64_t(rows));
        for (std::int32_t y = 0; y < rows; ++y)
            to_eight_bits(h, in.bytes(stored).data(), width, out + std::size_t(y) * std::size_t(width));
    } else if (compression == 1) {
        // RLE: row y's packed length is counts[y], so counts must hold at least `rows` entries.
        for (std::int32_t y = 0; y < rows; ++y) {
            limit(counts[std::size_t(y)]);
            auto packed = in.bytes(counts[std::size_t(y)]);
            // Clearing first means a row that unpacks short ends in zeros rather than in bytes
            // left from the row before.
            std::fill(row.begin(), row.end(), 0);
            unpack_bits(packed.data(), packed.size(), row.data(), row.size());
            to_eight_bits(h, row.data(), width, out + std::size_t(y) * std::size_t(width));
        }
    } else if (compression == 2 || compression == 3) {
        // Zip, with or without prediction: every byte up to end is one deflate stream holding all
        // rows, inflated into one buffer of rows * stored bytes.
        const std::uint64_t total = std::uint64_t(stored) * std::uint64_t(rows);
        std::vector<std::uint8_t> raw(total);
        // The min keeps a position already at or past end from turning the subtraction into a huge
        // unsigned length.
        auto packed = in.bytes(end - std::min(end, in.position()));
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            in.fail("zlib");
        z.next_in = const_cast<Bytef*>(packed.data());
        z.avail_in = uInt(packed.size());
        z.next_out = raw.data();
        z.avail_out = uInt(raw.size());
        // One call with Z_FINISH suffices because both buffers are complete; raw starts zeroed, so
        // output that stops short leaves zero samples.
        const int status = inflate(&z, Z_FINISH);
        // The zlib state is released before any failure is thrown, since in.fail leaves by
        // exception.
        inflateEnd(&z);
        // The data is refused only when the stream did not end and the output buffer is still not
        // full.
        if (status != Z_STREAM_END && z.avail_out != 0)
            in.fail("bad zip data");
        for (std::int32_t y = 0; y < rows; ++y) {
            std::uint8_t* r = raw.data() + std::size_t(y) * stored;
            // Prediction is undone row by row, since each row's deltas start afresh at its first
            // sample.
            if (compression == 3)
                undo_prediction(h, r, stored);
            to_eight_bits(h, r, width, out + std::size_t(y) * std::size_t(width));
        }
    } else {
        in.fail("unknown compression " + std::to_string(compression));
    }
}

// Smallest number of stored bytes that can describe `rows` rows: refuses
// sizes that a short channel could never fill before memory is committed.
std::uint64_t least_bytes(const theader& h, std::uint16_t compression, std::int32_t width, std::int32_t rows)
{
    // Raw is exact. RLE needs a 2-byte count plus at least one 2-byte packet per 128 bytes, so a
    // 300-byte row needs 2 + 2 * 3 = 8 bytes. Any other value is measured as zip, the raw size
    // divided by deflate_expansion rounded up with a floor of 8; decode_rows refuses unknown
    // values later.
    const std::uint64_t stored = row_bytes(h, width);
    if (compression == 0)
        return stored * std::uint64_t(rows);
    if (compression == 1)
        return std::uint64_t(rows) * (2 + 2 * ((stored + 127) / 128));
    return std::max<std::uint64_t>(8, (stored * std::uint64_t(rows) + deflate_expansion - 1) / deflate_expansion);
}

std::vector<std::uint16_t> read_counts(tbyte_reader& in, std::size_t n)
{
    // The 2n bytes are checked before the vector is sized, so a huge row count cannot allocate
    // first.
    if (std::uint64_t(n) * 2 > in.remaining())
        in.fail("the file ends early");
    std::vector<std::uint16_t> counts(n);
    for (auto& c : counts)
        c = in.u16();
    return counts;
}

// The compression word of a layer channel within [start, end), checked
// against the bytes the channel holds; none for an empty channel, which
// keeps the layer's defaults.
std::optional<std::uint16_t> channel_compression(const theader& h, tbyte_reader& in, std::size_t end,
                                                 std::int32_t width, std::int32_t height)
{
    // Fewer than two bytes leaves no room for a compression word, so the channel counts as empty.
    if (end - in.position() < 2)
        return {};
    const std::uint16_t compression = in.u16();
    // A zero-area layer still consumes its compression word but decodes nothing.
    if (width <= 0 || height <= 0)
        return {};
    // Compared with the bytes left after the compression word, so a tiny channel claiming a large
    // layer fails before any sample buffer is sized.
    if (least_bytes(h, compression, width, height) > end - in.position())
        in.fail("channel data too short for its layer");
    return compression;
}

// One channel of a layer: compression word and data within [start, end).
tplane read_channel(const theader& h, tbyte_reader& in, std::size_t end, std::int32_t width, std::int32_t height)
{
    tplane plane;
    const std::optional<std::uint16_t> compression = channel_compression(h, in, end, width, height);
    if (!compression)
        return plane;
    // The row count table exists only for RLE, one entry per row, and sits between the compression
    // word and the packed rows.
    const std::vector<std::uint16_t> counts =
        *compression == 1 ? read_counts(in, std::size_t(height)) : std::vector<std::uint16_t>();
    // Sized only after channel_compression has shown the channel's bytes could fill it.
    plane.samples.resize(std::size_t(width) * std::size_t(height));
    decode_rows(h, in, end, *compression, counts, width, height, plane.samples.data());
    plane.present = true;
    return plane;
}

// Whether an alpha channel leaves every pixel opaque, read a row at a time
// (a zip stream unpacks whole).
bool channel_opaque(const theader& h, tbyte_reader& in, std::size_t end, std::int32_t width, std::int32_t height)
{
    const std::optional<std::uint16_t> compression = channel_compression(h, in, end, width, height);
    // An absent or empty alpha channel counts as opaque.
    if (!compression)
        return true;
    const std::vector<std::uint16_t> counts =
        *compression == 1 ? read_counts(in, std::size_t(height)) : std::vector<std::uint16_t>();
    // Used in outline mode, where no plane is kept: raw and RLE decode one row at a time into a
    // one-row buffer, while zip, which cannot be split, decodes all rows in one pass. The first
    // row holding a value below 255 ends the check.
    const std::int32_t step = *compression > 1 ? height : 1;
    std::vector<std::uint8_t> samples(std::size_t(width) * std::size_t(step));
    for (std::int32_t y = 0; y < height; y += step) {
        const std::span<const std::uint16_t> rows =
            counts.empty() ? std::span<const std::uint16_t>()
                           : std::span<const std::uint16_t>(counts).subspan(std::size_t(y), 1);
        decode_rows(h, in, end, *compression, rows, width, step, samples.data());
        if (std::any_of(samples.begin(), samples.end(), [](std::uint8_t a) { return a != 255; }))
            return false;
    }
    return true;
}

// A channel entry of a record: read_layer_info takes ids from 0 up to the mode's colour count as
// colour, -1 as alpha and -2 as the layer mask, and seeks past any other id.
struct tchannel_info {
    std::int16_t id = 0;
    std::uint32_t length = 0;
};

// Everything read_record takes from one layer record before the channel data. Rectangles are in
// canvas coordinates with right and bottom exclusive, and check_rect has already made them
// non-inverted.
struct tlayer_record {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<tchannel_info> channels;
    std::string blend_key;
    std::uint8_t opacity = 255;
    // Non-zero marks a clipped layer; it is used only to report a clipping mask in differences_of.
    std::uint8_t clipping = 0;
    // Tested against psd::flag_hidden and psd::flag_protect_transparency.
    std::uint8_t flags = 0;
    bool has_mask = false;
    std::int32_t mask_top = 0, mask_left = 0, mask_bottom = 0, mask_right = 0;
    // The mask's value outside its rectangle; any value but 255 makes read_layer_info widen the
    // mask raster over the layer's area.
    std::uint8_t mask_default = 0;
    std::uint8_t mask_flags = 0;
    std::string name;
    std::optional<std::string> unicode_name;
    // A blend mode id taken from the block keyed psd::own_blend_key; when below blend_mode_count
    // it overrides blend_key.
    std::optional<std::uint8_t> own_blend;
    std::uint32_t section = 0;     // 1 and 2: the top of a group, holding its settings; 3: its bottom end
    std::string section_blend_key; // a group's own blend mode
    // Read from the iOpa block; it never changes the layer, only differences_of reports it.
    std::uint8_t fill_opacity = 255;
    std::vector<std::string> block_keys; // every tagged block's key
    // True when the record's extra data length is zero; read_layer_info uses it to spot files
    // whose every layer carries only the hidden flag.
    bool no_extra_data = false;

    // Group start and end records carry no pixels: they stay in the records for visibility and
    // differences, but never become layers.
    bool divider() const { return section >= 1 && section <= 3; }
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
};

// An inverted rectangle holds nothing: it becomes empty at its top left,
// and only its own layer or mask is lost.
void check_rect(tbyte_reader& in, std::int32_t top, std::int32_t left, std::int32_t& bottom, std::int32_t& right)
{
    // Spans are computed in 64 bits so extreme coordinates cannot overflow; a span too large fails
    // the file, while an inverted one collapses to zero size.
    if (std::int64_t(right) - left > psd_max_side || std::int64_t(bottom) - top > psd_max_side)
        in.fail("bad layer rectangle");
    right = std::max(right, left);
    bottom = std::max(bottom, top);
}

void read_tagged_blocks(tbyte_reader& in, std::size_t end, tlayer_record& record)
{
    // Walks 12-byte block headers up to end, and stops without failing at an unknown signature or
    // at a block longer than what remains, keeping whatever was read so far.
    while (end - in.position() >= 12) {
        const std::string signature = in.tag4();
        if (signature != "8BIM" && signature != "8B64")
            break;
        const std::string key = in.tag4();
        const std::uint32_t length = in.u32();
        if (length > end - in.position())
            break;
        const std::size_t block_end = in.position() + length;
        // Every key is noted, read or not, so differences_of can find adjustment, fill, effect and
        // vector-mask blocks.
        record.block_keys.push_back(key);
        // A 32-bit count of UTF-16 units, read only if they fit in the block; trailing zero units
        // are dropped before conversion to UTF-8.
        if (key == "luni" && length >= 4) {
            const std::uint32_t count = in.u32();
            if (std::uint64_t(count) * 2 <= block_end - in.position()) {
                std::u16string name;
                for (std::uint32_t i = 0; i < count; ++i)
                    name += char16_t(in.u16());
                while (!name.empty() && name.back() == 0)
                    name.pop_back();
                record.unicode_name = psd::utf16_to_utf8(name);
            }
        } else if ((key == "lsct" || key == "lsdk") && length >= 4) {
            // Section type first; when the block is long enough, four skipped bytes are followed
            // by the group's own blend key.
            record.section = in.u32();
            if (length >= 12) {
                in.skip(4);
                record.section_blend_key = in.tag4();
            }
        } else if (key == "iOpa" && length >= 1) {
            record.fill_opacity = in.u8();
        } else if (key == psd::own_blend_key && length >= 1) {
            record.own_blend = in.u8();
        }
        // Seeking to block_end passes the block whatever its branch consumed, including blocks
        // that are not read.
        in.seek(block_end);
    }
}

tlayer_record read_record(tbyte_reader& in, std::size_t end)
{
    tlayer_record r;
    // Reads one layer record that must end within end, and leaves in at the record's declared end.
    r.top = in.s32();
    r.left = in.s32();
    r.bottom = in.s32();
    r.right = in.s32();
    check_rect(in, r.top, r.left, r.bottom, r.right);
    const std::uint16_t channel_count = in.u16();
    // Each channel entry takes six bytes, an id and a length, so a count the section cannot hold
    // fails before the vector is resized.
    if (channel_count > 56 || std::size_t(channel_count) * 6 > end - in.position())
        in.fail("bad layer channel count");
    r.channels.resize(channel_count);
    for (auto& c : r.channels) {
        c.id = in.s16();
        c.length = in.u32();
    }
    // The blend signature is required; a misplaced record fails here rather than being read as
    // garbage.
    if (in.tag4() != "8BIM")
        in.fail("bad blend mode signature");
    r.blend_key = in.tag4();
    r.opacity = in.u8();
    r.clipping = in.u8();
    r.flags = in.u8();
    // Filler byte after the flags.
    in.u8();
    const std::uint32_t extra = in.u32();
    if (extra > end - in.position())
        in.fail("layer record longer than its section");
    const std::size_t extra_end = in.position() + extra;
    r.no_extra_data = extra == 0;
    if (extra >= 4) {
        const std::uint32_t mask_length = in.u32();
        if (mask_length > extra_end - in.position())
            in.fail("bad layer mask data");
        const std::size_t mask_end = in.position() + mask_length;
        // Mask data shorter than 18 bytes is passed over with no mask, and an empty mask rectangle
        // also leaves has_mask false.
        if (mask_length >= 18) {
            r.mask_top = in.s32();
            r.mask_left = in.s32();
            r.mask_bottom = in.s32();
            r.mask_right = in.s32();
            check_rect(in, r.mask_top, r.mask_left, r.mask_bottom, r.mask_right);
            r.mask_default = in.u8();
            r.mask_flags = in.u8();
            r.has_mask = r.mask_right > r.mask_left && r.mask_bottom > r.mask_top;
        }
        in.seek(mask_end);
        // Blending ranges are skipped whole; their length must stay within the extra data.
        if (extra_end - in.position() >= 4) {
            const std::uint32_t ranges = in.u32();
            if (ranges > extra_end - in.position())
                in.fail("bad blending ranges");
            in.skip(ranges);
        }
        if (extra_end - in.position() >= 1) {
            const std::uint8_t n = in.u8();
            // Example: n = 5 gives (9 / 4) * 4 - 1 = 7, so two pad bytes follow the name, eight
            // bytes in all with the length byte.
            const std::size_t padded = (std::size_t(n) + 4) / 4 * 4 - 1; // with the length byte: a multiple of 4
            if (n > extra_end - in.position())
                in.fail("bad layer name");
            auto bytes = in.bytes(n);
            r.name = psd::latin1_to_utf8(std::string(bytes.begin(), bytes.end()));
            // Clamped to extra_end so padding cannot carry the reader into the tagged blocks'
            // bounds or past the record.
            in.seek(std::min(extra_end, in.position() + (padded - n)));
        }
        read_tagged_blocks(in, extra_end, r);
    }
    // The next record starts where this one's extra data was declared to end, whatever was read
    // inside it.
    in.seek(extra_end);
    return r;
}

// Scales byte offsets down by a power of two until the total fits the progress range: a file of
// 2^30 bytes takes shift 4 and reports 2^26. A tracker never started reports nothing.
struct tprogress_tracker {
    std::size_t total = 0;
    int shift = 0;
    bool shown = false;
    void start(std::size_t size)
    {
        shown = true;
        total = size;
        while ((size >> shift) > 0x7FFFFFF)
            ++shift;
        progress_set_total(std::int32_t(size >> shift));
    }
    void at(std::size_t position) const
    {
        if (shown)
            progress_set_position(std::int32_t(position >> shift));
    }
};

Tfbitmap pixels_from_planes(const theader& h, std::int32_t width, std::int32_t height,
                            std::span<const tplane* const> colour, const tplane* alpha)
{
    // Starts opaque black, so in RGB, grey and indexed modes a missing colour plane leaves 0 and a
    // missing alpha leaves 255.
    Tfbitmap bitmap(width, height);
    bitmap.fill_pixels(0, 0, 0, 255);
    const auto present = [](const tplane* p) { return p && p->present; };
    const auto src_row = [&](const tplane* p, std::int32_t y) {
        return p->samples.data() + std::size_t(y) * std::size_t(width);
    };
    // Copies one plane into the listed byte offsets of every pixel, skipping an absent plane.
    const auto scatter = [&](const tplane* p, std::initializer_list<int> targets) {
        if (!present(p))
            return;
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* src = src_row(p, y);
            std::uint8_t* out = bitmap.row(y);
            for (int byte : targets)
                for (std::int32_t x = 0; x < width; ++x)
                    out[4 * std::size_t(x) + std::size_t(byte)] = src[x];
        }
    };
    switch (h.mode) {
    case mode_rgb:
        scatter(colour[0], {red_byte});
        scatter(colour[1], {green_byte});
        scatter(colour[2], {blue_byte});
        break;
    case mode_cmyk: {
        // Stored inverted (255 = no ink): R = (255 - C)(255 - K) / 255 becomes c * k / 255, rounded.
        static const std::vector<std::uint8_t> table = [] {
            std::vector<std::uint8_t> t(256 * 256);
            for (int a = 0; a < 256; ++a)
                for (int b = 0; b < 256; ++b)
                    t[std::size_t(a * 256 + b)] = std::uint8_t((2 * a * b + 255) / 510);
            return t;
        }();
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* out = bitmap.row(y);
            const std::uint8_t* k = present(colour[3]) ? src_row(colour[3], y) : nullptr;
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t* v = present(colour[std::size_t(c)]) ? src_row(colour[std::size_t(c)], y) : nullptr;
                for (std::int32_t x = 0; x < width; ++x)
                    out[4 * std::size_t(x) + std::size_t(red_byte - c)] =
                        table[std::size_t((v ? v[x] : 255) * 256 + (k ? k[x] : 255))];
            }
        }
        break;
    }
    case mode_indexed:
        if (present(colour[0]))
            for (std::int32_t y = 0; y < height; ++y) {
                const std::uint8_t* src = src_row(colour[0], y);
                std::uint8_t* out = bitmap.row(y);
                for (std::int32_t x = 0; x < width; ++x, out += 4) {
                    // Each index picks its red, green and blue from the three 256-entry thirds of
                    // the palette.
                    out[red_byte] = h.palette[src[x]];
                    out[green_byte] = h.palette[256 + std::size_t(src[x])];
                    out[blue_byte] = h.palette[512 + std::size_t(src[x])];
                }
            }
        break;
    default: // grey, duotone, bitmap
        // One grey plane is copied into all three colour bytes.
        scatter(colour[0], {red_byte, green_byte, blue_byte});
    }
    // Alpha goes last; with no alpha plane, as for the composite, every pixel stays 255.
    scatter(alpha, {alpha_byte});
    return bitmap;
}

int colour_channel_count(const theader& h)
{
    // Indexed and bitmap use one plane, like grey.
    return h.mode == mode_rgb ? 3 : h.mode == mode_cmyk ? 4 : 1;
}

std::uint8_t blend_from_key(const std::string& key)
{
    // Unknown or empty keys fall through to normal.
    for (const tblend_mode_row& row : blend_modes)
        if (!row.psd_key.empty() && row.psd_key == key)
            return row.id;
    return normal;
}

// Which records stay out of sight: hidden themselves or inside a hidden
// group. Records run from the bottom up, so a group's own record, which
// holds its visibility, comes after its layers.
std::vector<bool> hidden_layers(const std::vector<tlayer_record>& records)
{
    // Walking from the last record down, a group record (section 1 or 2) pushes its hidden state
    // and an end record (3) pops it; an end with no open group is ignored. Example: [end, A,
    // hidden group G] marks G, then A inside it, hidden.
    std::vector<bool> hidden(records.size());
    std::vector<bool> groups; // the open groups from the outermost: hidden or inside a hidden one
    for (std::size_t i = records.size(); i-- > 0;) {
        const tlayer_record& r = records[i];
        const bool inside_hidden = !groups.empty() && groups.back();
        hidden[i] = inside_hidden || (r.flags & psd::flag_hidden);
        if (r.section == 1 || r.section == 2)
            groups.push_back(hidden[i]);
        else if (r.section == 3 && !groups.empty())
            groups.pop_back();
    }
    return hidden;
}

struct tread_layers {
    // What read_layer_section gathers: every record for differences_of, the non-divider layers
    // bottom first, and in outline mode the empty rasters' sizes keyed by bitmap address.
    std::vector<tlayer_record> records; // dividers included
    std::vector<std::unique_ptr<tcalque>> layers;
    bool had_layer_info = false;
    bool bottom_opaque = false; // every pixel of the bottom layer
    tvlm_sizes sizes;           // of the rasters left empty by an outline
    std::string missing;        // the layers a file cut short lost: "layers 3 to 5 of 5"
};

// Every layer's pixels, or none: the rasters stay empty and their sizes are
// noted, and of the pixels only whether the bottom layer is opaque is read.
enum class tpixels { read, outline };

// The layer information block: count, records, channel data. `cut`: the
// file ends before the block does, and the layers before the cut are kept.
void read_layer_info(const theader& h, tbyte_reader& in, std::size_t end, tread_layers& result,
                     const tprogress_tracker& progress, tpixels pixels, bool cut = false)
{
    // Set even when no layer results, so read_layers_into can refuse a layer section that holds
    // none.
    result.had_layer_info = true;
    const std::int16_t count = in.s16();
    // The sign of the count is dropped; only its magnitude gives the number of records.
    const int n = count < 0 ? -int(count) : int(count);
    // 34 bytes is the least a record takes: 16 for the rectangle, 2 for the channel count, 8 for
    // the blend signature and key, 4 for opacity, clipping, flags and filler, 4 for the extra
    // length.
    if (std::uint64_t(n) * 34 > end - in.position())
        in.fail("more layers than the section holds");
    std::vector<tlayer_record> records;
    records.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        records.push_back(read_record(in, end));
    // Earlier versions of this program flagged every layer 2, meaning visible, and wrote
    // no extra data at all; no other writer leaves every layer hidden and unnamed.
    const bool earlier_writer = std::all_of(records.begin(), records.end(), [](const tlayer_record& r) {
        return r.flags == psd::flag_hidden && r.no_extra_data;
    });
    if (earlier_writer)
        for (tlayer_record& r : records)
            r.flags = 0;
    progress.at(in.position());
    // Sums the rasters as they will be built, an empty layer counting as one pixel; memory is only
    // checked when pixels are read.
    std::uint64_t layer_bytes = 0;
    for (const tlayer_record& r : records)
        if (!r.divider())
            layer_bytes += std::uint64_t(std::max(r.width(), 1)) * std::uint64_t(std::max(r.height(), 1)) * 4;
    if (pixels == tpixels::read)
        check_document_memory(layer_bytes);
    result.records = records;
    const std::vector<bool> hidden = hidden_layers(records);

    // Layers whose channels carry no data must not allocate without bound.
    std::uint64_t budget =
        std::uint64_t(in.size()) * packbits_expansion + std::uint64_t(h.width) * std::uint64_t(h.height) * 2;
    // For each record: stop if a cut file lacks this layer's data, read or measure its channels,
    // charge its area to the budget, then build the layer and its mask.
    for (std::size_t index = 0; index < records.size(); ++index) {
        const tlayer_record& r = records[index];
        // No layer has been built yet, so this is the bottom one, since records run from the
        // bottom up.
        const bool bottom = result.layers.empty();
        std::array<tplane, 4> colour;
        tplane alpha, mask;
        bool alpha_opaque = true;
        // In a cut file, a layer whose channel lengths add up past what remains ends the reading:
        // built layers are kept and missing names the rest. Example: with 5 layers and 2 built it
        // reads "layers 3 to 5 of 5".
        if (cut && std::accumulate(r.channels.begin(), r.channels.end(), std::uint64_t(0),
                                   [](std::uint64_t sum, const tchannel_info& c) { return sum + c.length; }) >
                       end - in.position()) {
            const auto layers = std::size_t(
                std::count_if(records.begin(), records.end(), [](const tlayer_record& x) { return !x.divider(); }));
            result.missing = "layers " + std::to_string(result.layers.size() + 1) + " to " + std::to_string(layers) +
                             " of " + std::to_string(layers);
            return;
        }
        for (const tchannel_info& c : r.channels) {
            if (c.length > end - in.position())
                in.fail("channel data beyond its section");
            const std::size_t channel_end = in.position() + c.length;
            // In outline mode only the bottom layer's alpha is decoded, to learn whether it is
            // opaque, and a mask is only checked for a compression word; every other channel is
            // skipped by the seek below.
            if (!r.divider() && pixels == tpixels::outline) {
                if (c.id == -1 && bottom)
                    alpha_opaque = channel_opaque(h, in, channel_end, r.width(), r.height());
                else if (c.id == -2 && r.has_mask)
                    mask.present =
                        channel_compression(h, in, channel_end, r.mask_right - r.mask_left, r.mask_bottom - r.mask_top)
                            .has_value();
            } else if (!r.divider()) {
                if (c.id >= 0 && c.id < colour_channel_count(h))
                    colour[std::size_t(c.id)] = read_channel(h, in, channel_end, r.width(), r.height());
                else if (c.id == -1)
                    alpha = read_channel(h, in, channel_end, r.width(), r.height());
                else if (c.id == -2 && r.has_mask)
                    mask = read_channel(h, in, channel_end, r.mask_right - r.mask_left, r.mask_bottom - r.mask_top);
            }
            // Each channel ends at its declared length whatever its decoder consumed.
            in.seek(channel_end);
            progress.at(in.position());
        }
        if (r.divider())
            continue;
        const std::uint64_t layer_area = std::uint64_t(std::max(r.width(), 1)) * std::uint64_t(std::max(r.height(), 1));
        // Each layer's area is charged against the budget, so many layers with empty channels
        // cannot together claim more pixels than the budget allows.
        if (layer_area > budget)
            in.fail("layers larger than the file can describe");
        budget -= layer_area;

        auto layer = std::make_unique<tcalque>();
        tcalque_clear(*layer);
        const tplane* colour_planes[4] = {&colour[0], &colour[1], &colour[2], &colour[3]};
        if (pixels == tpixels::outline) {
            // The raster stays empty. Its size is keyed by the bitmap's address, which stays the
            // same when the unique_ptr moves into the document.
            result.sizes[&layer->bitmap] = {std::max(r.width(), 1), std::max(r.height(), 1)};
        } else if (r.width() > 0 && r.height() > 0) {
            layer->bitmap = pixels_from_planes(h, r.width(), r.height(), colour_planes, &alpha);
        } else {
            // An empty layer keeps its place in the stack as one transparent pixel.
            layer->bitmap = Tfbitmap(1, 1);
            layer->bitmap.fill_pixels(0, 0, 0, 0);
        }
        layer->left = r.left;
        layer->top = r.top;
        layer->opacity = r.opacity;
        // Hidden also when any enclosing group is hidden, as worked out by hidden_layers.
        layer->visible = hidden[index] ? 0 : 1;
        layer->preserve_transparency = (r.flags & psd::flag_protect_transparency) ? 1 : 0;
        layer->blend_mode = blend_from_key(r.blend_key);
        if (r.own_blend && *r.own_blend < blend_mode_count)
            layer->blend_mode = *r.own_blend;
        // The Unicode name wins over the Latin-1 one when the record has one.
        layer->name = r.unicode_name ? *r.unicode_name : r.name;
        if (r.has_mask && mask.present) {
            auto m = std::make_unique<tcalque>();
            tcalque_clear(*m);
            const std::int32_t mw = r.mask_right - r.mask_left, mh = r.mask_bottom - r.mask_top;
            // Outside its rectangle a mask takes its default colour; ours does not act there,
            // so a dark default is made explicit over the layer's area.
            trect area{r.mask_left, r.mask_top, r.mask_right, r.mask_bottom};
            // Example: a mask at (10,10)-(20,20) with default 0 on a layer at (0,0)-(30,30)
            // becomes a 30 by 30 raster filled with 0, and the stored mask is copied in at offset
            // (10,10).
            if (r.mask_default != 255 && r.width() > 0 && r.height() > 0) {
                area.left = std::min(area.left, r.left);
                area.top = std::min(area.top, r.top);
                area.right = std::max(area.right, r.right);
                area.bottom = std::max(area.bottom, r.bottom);
            }
            if (pixels == tpixels::outline) {
                result.sizes[&m->bitmap] = {area.width(), area.height()};
            } else {
                m->bitmap = Tfbitmap(area.width(), area.height());
                const std::uint8_t d = r.mask_default;
                m->bitmap.fill_pixels(d, d, d, 255);
            }
            // Runs only when pixels are read; each mask sample is copied into the first three
            // bytes of its pixel.
            for (std::int32_t y = 0; y < mh && pixels == tpixels::read; ++y) {
                std::uint8_t* out = m->bitmap.pixel(r.mask_left - area.left, y + r.mask_top - area.top);
                const std::uint8_t* src = mask.samples.data() + std::size_t(y) * std::size_t(mw);
                for (std::int32_t x = 0; x < mw; ++x, out += 4)
                    out[0] = out[1] = out[2] = src[x];
            }
            m->left = area.left;
            m->top = area.top;
            layer->mask = std::move(m);
            // Flag set: the mask is kept but disabled.
            layer->mask_enabled = (r.mask_flags & psd::mask_flag_disabled) ? 0 : 1;
        }
        // Outline mode uses the alpha check made above; read mode tests the built bitmap.
        if (bottom)
            result.bottom_opaque = pixels == tpixels::outline ? alpha_opaque : !has_transparency(layer->bitmap);
        result.layers.push_back(std::move(layer));
    }
}

// Reads everything up to the image data; on return `in` stands at the
// composite image's compression word. `accept_cut`: a file cut short in its
// layers' pixels gives the layers before the cut (see tread_layers::missing).
tread_layers read_layer_section(const theader& h, tbyte_reader& in, const tprogress_tracker& progress,
                                tpixels pixels = tpixels::read, bool accept_cut = false)
{
    tread_layers result;
    // Image resources are skipped whole.
    const std::uint32_t resources = in.u32();
    in.skip(resources);
    progress.at(in.position());
    std::uint32_t section = in.u32();
    // A cut file's layer section is shortened to what remains; otherwise a section past the file's
    // end fails.
    const bool cut = accept_cut && section > in.remaining();
    if (cut)
        section = std::uint32_t(in.remaining());
    if (section > in.remaining())
        in.fail("layer section beyond the end of the file");
    const std::size_t section_end = in.position() + section;
    if (section >= 4) {
        const std::uint32_t info = in.u32();
        if (info > section_end - in.position() && !cut)
            in.fail("layer information beyond its section");
        // Clamped so a cut file's layer information cannot reach past the shortened section.
        const std::size_t info_end = std::min<std::size_t>(in.position() + info, section_end);
        // Below 2 bytes there is no room for the layer count, so no layer is read.
        if (info >= 2)
            read_layer_info(h, in, info_end, result, progress, pixels, cut);
        in.seek(info_end);
        if (section_end - in.position() >= 4) {
            const std::uint32_t global_mask = in.u32();
            // The global mask is skipped, clamped to the section end.
            in.seek(std::min<std::uint64_t>(section_end, in.position() + std::uint64_t(global_mask)));
        }
        // 16-bit files keep their layers in a tagged block after the global mask.
        while (result.records.empty() && section_end - in.position() >= 12) {
            const std::string signature = in.tag4();
            const std::string key = in.tag4();
            const std::uint32_t length = in.u32();
            if ((signature != "8BIM" && signature != "8B64") || length > section_end - in.position())
                break;
            const std::size_t block_end = in.position() + length;
            if ((key == "Lr16" || key == "Layr") && length >= 2)
                read_layer_info(h, in, block_end, result, progress, pixels);
            // Blocks are padded to a multiple of 4: a length of 6 is followed by 2 pad bytes.
            in.seek(std::min(section_end, block_end + (length & 3 ? 4 - (length & 3) : 0)));
        }
    }
    // Leaves in at the section's end so the composite's compression word comes next.
    in.seek(section_end);
    return result;
}

// Decodes the flattened image from the compression word to the file's end. Only the planes the
// colour mode needs are decoded, never an alpha, so the result is opaque.
Tfbitmap read_composite(const theader& h, tbyte_reader& in)
{
    const std::uint16_t compression = in.u16();
    const std::size_t end = in.size();
    const std::int32_t w = h.width, hh = h.height;
    // A file with fewer channels than the mode needs leaves the missing planes absent.
    const int needed = std::min<int>(colour_channel_count(h), h.channels);
    std::vector<std::uint16_t> counts;
    if (compression == 1) {
        // The RLE table lists every channel's rows before any data, so it is read whole even
        // though only some channels are decoded; channel c's counts start at c * height.
        counts = read_counts(in, std::size_t(h.channels) * std::size_t(hh));
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < std::size_t(needed) * std::size_t(hh); ++i)
            total += counts[i];
        if (total > end - in.position())
            in.fail("composite image data too short");
    } else if (least_bytes(h, compression, w, hh) * std::uint64_t(needed) > end - in.position()) {
        in.fail("composite image data too short");
    }
    std::array<tplane, 4> planes;
    for (int c = 0; c < needed; ++c) {
        planes[std::size_t(c)].samples.resize(std::size_t(w) * std::size_t(hh));
        planes[std::size_t(c)].present = true;
        const std::span<const std::uint16_t> rows =
            compression == 1 ? std::span<const std::uint16_t>(counts).subspan(std::size_t(c) * std::size_t(hh))
                             : std::span<const std::uint16_t>();
        // Zip composites are one stream for all channels; only raw and RLE occur in practice.
        if (compression > 1)
            in.fail("compressed composite image not supported");
        decode_rows(h, in, end, compression, rows, w, hh, planes[std::size_t(c)].samples.data());
    }
    const tplane* colour[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    return pixels_from_planes(h, w, hh, colour, nullptr);
}

// Whether the bottom layer read is an opaque background of the document's size.
bool bottom_can_be_background(const tread_layers& read, const theader& h)
{
    // Outline layers have empty bitmaps, so their size is looked up in sizes first.
    if (read.layers.empty() || !read.bottom_opaque)
        return false;
    const tcalque& layer = *read.layers.front();
    const auto outlined = read.sizes.find(&layer.bitmap);
    const tvlm_size size =
        outlined != read.sizes.end() ? outlined->second : tvlm_size{layer.bitmap.width(), layer.bitmap.height()};
    return layer.left == 0 && layer.top == 0 && size.width == h.width && size.height == h.height &&
           layer.opacity == 255 && layer.blend_mode == normal && layer.visible && !layer.mask;
}

void clear_document_layers(tdocument& doc)
{
    // Leaves no layer and no current or mask-editing state behind.
    doc.layers.clear();
    doc.current_layer = 0;
    doc.mask_editing = 0;
}

// Runs fn, rethrowing any velmora_error under problem_key with its detail kept, and turning
// bad_alloc and length_error into a memory message under the same key.
template <typename Fn> auto as_problem(Fn&& fn)
{
    try {
        return fn();
    } catch (const velmora_error& e) {
        if (e.key() == problem_key)
            throw;
        throw velmora_error(problem_key, e.detail());
    } catch (const std::bad_alloc&) {
        throw velmora_error(problem_key, "not enough memory");
    } catch (const std::length_error&) {
        throw velmora_error(problem_key, "not enough memory");
    }
}

// Every PSD file carries its composite image, whose run-length row table and
// rows alone take far more than a byte per 4096 pixels; a small file naming a
// canvas of hundreds of millions of pixels would only make us draw a huge
// blank picture, so it is refused.
void refuse_unjustified_canvas(const theader& h, tbyte_reader& in, std::size_t file_size)
{
    // Example: a 100000-byte file allows up to 409600000 pixels, so a 30000 by 20000 canvas of
    // 600000000 is refused.
    if (std::uint64_t(h.width) * std::uint64_t(h.height) > std::uint64_t(file_size) * 4096)
        in.fail("the canvas is far larger than the file could describe");
}

bool any_key_of(const tlayer_record& r, std::initializer_list<std::string_view> keys)
{
    // True when any tagged block key of the record is among keys.
    return std::any_of(r.block_keys.begin(), r.block_keys.end(),
                       [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); });
}

// What each visible layer uses beyond our layers, its groups' settings included.
// `opaque_below`: the bottom layer is an opaque background. Over transparency
// PSD shows a blended layer as it is, where we have white below it.
std::vector<tpsd_difference> differences_of(const std::vector<tlayer_record>& records, bool opaque_below)
{
    // Walks the records from the last, keeping a stack where each open group holds the features it
    // passes to its layers, its own added to those of the group above. Hidden layers add no
    // entries.
    const std::vector<bool> hidden = hidden_layers(records);
    std::vector<tpsd_difference> found;
    std::vector<std::vector<std::string>> groups; // what each open group brings to its layers, outermost first
    for (std::size_t i = records.size(); i-- > 0;) {
        const tlayer_record& r = records[i];
        if (r.section == 3) {
            if (!groups.empty())
                groups.pop_back();
            continue;
        }
        // A layer starts from its enclosing group's features.
        std::vector<std::string> features = groups.empty() ? std::vector<std::string>{} : groups.back();
        if (r.section == 1 || r.section == 2) {
            // A group's own blend key wins over the record's blend key.
            const std::string& key = r.section_blend_key.empty() ? r.blend_key : r.section_blend_key;
            if (r.opacity != 255)
                features.push_back("group opacity");
            // Keys we do not know are read as Normal, which is all we can say of them.
            if (key != "pass" && key != "norm" && !psd::blend_key_name(key).empty())
                features.push_back("group blend mode " + std::string(psd::blend_key_name(key)));
            groups.push_back(std::move(features));
            continue;
        }
        if (hidden[i])
            continue;
        if (any_key_of(r, {"levl", "curv", "brit", "blnc", "hue ", "hue2", "selc", "mixr", "grdm", "phfl", "expA",
                           "vibA", "thrs", "post", "nvrt", "blwh", "clrL"}))
            features.push_back("adjustment layer");
        if (any_key_of(r, {"SoCo", "GdFl", "PtFl"}))
            features.push_back("fill layer");
        if (any_key_of(r, {"lrFX", "lfx2", "lmfx"}))
            features.push_back("layer effects");
        if (any_key_of(r, {"vmsk", "vsms"}))
            features.push_back("vector mask");
        if (r.clipping)
            features.push_back("clipping mask");
        if (r.fill_opacity != 255)
            features.push_back("fill opacity");
        // Only when no own blend id replaced the key: known keys that map to normal are modes we
        // lack, and the others differ only when nothing opaque lies below.
        if (!r.own_blend && r.blend_key != "norm" && r.blend_key != "pass" &&
            !psd::blend_key_name(r.blend_key).empty()) {
            const std::string name = "blend mode " + std::string(psd::blend_key_name(r.blend_key));
            if (blend_from_key(r.blend_key) == normal)
                features.push_back(name);
            else if (!opaque_below)
                features.push_back(name + " over transparency");
        }
        const std::string name = r.unicode_name ? *r.unicode_name : r.name;
        // Whole layers are put in front, so the list runs from the bottom layer up with each
        // layer's features in the order found.
        std::vector<tpsd_difference> layer;
        for (std::string& feature : features)
            layer.push_back({name.empty() ? "layer " + std::to_string(i + 1) : name, std::move(feature)});
        found.insert(found.begin(), layer.begin(), layer.end()); // the walk runs from the top down
    }
    return found;
}

} // namespace

// PackBits decoding into at most out_length bytes, returning how many were written. A header n
// from 0 to 127 copies n + 1 bytes, -1 to -127 repeats the next byte 1 - n times, and -128 is
// skipped. Example: 0xFE, 7 gives 7, 7, 7.
std::size_t unpack_bits(const std::uint8_t* in, std::size_t in_length, std::uint8_t* out, std::size_t out_length)
{
    std::size_t i = 0, o = 0;
    while (i < in_length && o < out_length) {
        const auto n = static_cast<std::int8_t>(in[i++]);
        if (n == -128)
            continue;
        if (n < 0) {
            // A repeat header with no byte after it ends the decoding.
            if (i >= in_length)
                break;
            const std::size_t run = std::min<std::size_t>(std::size_t(1 - n), out_length - o);
            std::memset(out + o, in[i++], run);
            o += run;
        } else {
            const std::size_t run = std::min({std::size_t(n) + 1, in_length - i, out_length - o});
            std::memcpy(out + o, in + i, run);
            o += run;
            // i moves by the full literal length even when fewer bytes were copied, which ends the
            // loop once input or output is used up.
            i += std::size_t(n) + 1;
        }
    }
    return o;
}

std::vector<std::uint8_t> unpack_bits(std::span<const std::uint8_t> packed, std::size_t expected_length)
{
    // Empty input gives an empty vector, not expected_length zeros; otherwise any output the
    // stream does not fill stays zero.
    if (packed.empty())
        return {};
    std::vector<std::uint8_t> row(expected_length, 0);
    unpack_bits(packed.data(), packed.size(), row.data(), row.size());
    return row;
}

std::pair<std::int32_t, std::int32_t> read_psd_size(const std::string& file_name)
{
    // Reads the whole file, though only the first 22 bytes are used.
    const std::vector<std::uint8_t> data = read_whole_file(file_name);
    tbyte_reader in(data, problem_key);
    if (!has_signature(data))
        in.fail("not a PSD file");
    // Offset 14 passes the signature, version, reserved bytes and channel count; the sides are not
    // checked here.
    in.seek(14);
    const std::int32_t height = in.s32();
    const std::int32_t width = in.s32();
    // Stored height first, returned width first.
    return {width, height};
}

namespace {

// Reads the layers of a PSD file into the emptied `doc` as the editor keeps
// them: an opaque background first, every layer named.
bool read_layers_into(tdocument& doc, std::span<const std::uint8_t> data, const tpsd_names& names, tpixels pixels,
                      tvlm_sizes* sizes, tload_report* report = nullptr)
{
    // The document is emptied first, even when the data is not a PSD and false is returned.
    clear_document_layers(doc);
    if (!has_signature(data))
        return false;
    tprogress_scope scope("@ch_loading");
    tprogress_tracker progress;
    progress.start(data.size());
    as_problem([&] {
        tbyte_reader in(data, problem_key);
        const theader h = read_header(in);
        refuse_unjustified_canvas(h, in, data.size());
        // A cut file is accepted only when a report exists to receive what was lost.
        tread_layers read = read_layer_section(h, in, progress, pixels, report != nullptr);
        if (read.had_layer_info && read.layers.empty())
            in.fail("the layer section holds no layer");
        // No layers in outline mode: an empty background of canvas size stands in for the
        // composite.
        if (read.layers.empty() && pixels == tpixels::outline) {
            add_background(doc, Tfbitmap(), names.background);
            read.sizes[&doc.layers.front()->bitmap] = {h.width, h.height};
        } else if (read.layers.empty()) {
            // A file without layers becomes a background holding its composite image.
            add_background(doc, read_composite(h, in), names.background);
        } else {
            if (bottom_can_be_background(read, h)) {
                // An opaque bottom layer of canvas size becomes the background itself, marked with
                // preserve_transparency, instead of gaining a white one below.
                read.layers.front()->preserve_transparency = 1;
            } else if (pixels == tpixels::outline) {
                add_background(doc, Tfbitmap(), names.background);
                read.sizes[&doc.layers.front()->bitmap] = {h.width, h.height};
            } else {
                // Our stack always starts with an opaque background of the document's size.
                add_background(doc, h.width, h.height, make_color(255, 255, 255), names.background);
            }
            for (auto& layer : read.layers)
                doc.layers.push_back(std::move(layer));
            // Unnamed layers are called as our own new layers would be.
            for (std::size_t k = 0; k < doc.layers.size(); ++k)
                if (doc.layers[k]->name.empty())
                    doc.layers[k]->name = k == 0 ? names.background : names.layer + " " + std::to_string(k);
        }
        if (sizes)
            *sizes = std::move(read.sizes);
        if (!read.missing.empty())
            report->missing = read.missing;
        progress.at(data.size());
        // The value only gives the lambda a return type for as_problem.
        return 0;
    });
    // Reached only on success: no layer stays selected, the top layer becomes current and any
    // selection is dropped.
    for (auto& layer : doc.layers)
        layer->selected = 0;
    set_current_layer(doc, std::int32_t(doc.layers.size()) - 1);
    doc.has_selection = 0;
    doc.selection = tselection{};
    return true;
}

bool read_file_layers(tdocument& doc, const std::string& file_name, const tpsd_names& names, tpixels pixels,
                      tvlm_sizes* sizes, tload_report* report = nullptr)
{
    std::optional<tfile_view> file;
    try {
        // Pixels need the whole file; outlines page it on demand, since they touch headers and
        // only a few channels.
        file.emplace(file_name, pixels == tpixels::read ? tfile_view::tpaging::whole : tfile_view::tpaging::on_demand);
    } catch (const velmora_error& e) {
        // Errors opening the file are rethrown under the PSD problem key.
        throw velmora_error(problem_key, e.detail());
    }
    return read_layers_into(doc, file->bytes(), names, pixels, sizes, report);
}

} // namespace

bool read_psd_layers(tdocument& doc, const std::string& file_name, const tpsd_names& names, tload_report* report)
{
    return read_file_layers(doc, file_name, names, tpixels::read, nullptr, report);
}

bool read_psd_layers(tdocument& doc, std::span<const std::uint8_t> data, const tpsd_names& names, tload_report* report)
{
    return read_layers_into(doc, data, names, tpixels::read, nullptr, report);
}

bool read_psd_outline(tdocument& doc, const std::string& file_name, tvlm_sizes& sizes, const tpsd_names& names)
{
    // Outline mode: layer structure and raster sizes, with sizes keyed by each empty bitmap's
    // address.
    return read_file_layers(doc, file_name, names, tpixels::outline, &sizes);
}

Tfbitmap read_psd_flat(std::span<const std::uint8_t> data)
{
    // Errors here carry this key, not problem_key, and others are rethrown under it.
    constexpr const char* key = "@ch_could_not_parse_the_file";
    tbyte_reader in(data, key);
    if (!has_signature(data))
        in.fail("not a PSD file");
    try {
        const theader h = read_header(in);
        refuse_unjustified_canvas(h, in, data.size());
        // The layers are passed over unread: a fault in them must not hide the picture.
        in.skip(in.u32());
        // The first skip passes the image resources, this one the layer and mask section, each by
        // its length.
        in.skip(in.u32());
        // Two bytes hold the compression word; read_composite checks the data after it.
        if (in.remaining() >= 2)
            return read_composite(h, in);
        // Files written without a composite image: show their layers flattened.
        tdocument doc = create_document("psd");
        // A file with neither layers nor composite fails here.
        if (!read_psd_layers(doc, data))
            in.fail("not a PSD file");
        return flatten_image(doc);
    } catch (const velmora_error& e) {
        if (e.key() == key)
            throw;
        throw velmora_error(key, e.detail());
    } catch (const std::bad_alloc&) {
        throw velmora_error(key, "not enough memory");
    }
}

tpsd_features read_psd_features(std::span<const std::uint8_t> data)
{
    // Non-PSD data gives an empty result rather than an error.
    if (!has_signature(data))
        return {};
    try {
        tbyte_reader in(data, problem_key);
        const theader h = read_header(in);
        // Never started, so it reports no progress.
        const tprogress_tracker quiet;
        const tread_layers read = read_layer_section(h, in, quiet, tpixels::outline);
        // The second value tells whether a composite image follows the layer section.
        return {differences_of(read.records, bottom_can_be_background(read, h)), in.remaining() >= 2};
    } catch (const velmora_error&) {
        // Any parse failure also gives an empty result.
        return {};
    }
}

} // namespace velmora
