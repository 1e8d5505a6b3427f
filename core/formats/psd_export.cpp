/*
 * Writes a document to a byte sink as an 8-bit, three-channel RGB PSD: the header, a layer section
 * when there is more than one layer, then the flattened composite. Layer records are built in
 * memory with four-byte placeholders for each channel's length and for the section lengths.
 * Channel data then streams to the sink, and each placeholder is patched at its absolute sink
 * position once the length is known. Every block of channel data goes through write_planes, which
 * first measures the PackBits row lengths and keeps raw data when packing would not be smaller.
 * build_psd and write_psd only pick the sink.
 */
#include "core/formats/psd_export.h"

#include "core/document/blend.h"
#include "core/document/composite.h"
#include "core/document/error.h"
#include "core/document/parallel.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/psd_common.h"
#include "core/formats/psd_import.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

enum psd_compression : std::uint16_t { raw = 0, packbits = 1 };

// PackBits of one row into `out` (when given); returns its length. Runs of
// three or more equal bytes are repeated, everything else goes literally.
std::size_t pack_row(const std::uint8_t* row, std::size_t size, std::uint8_t* out)
{
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = 1;
        // A run stops at 128 bytes, the most one repeat header can stand for. The header is 257 -
        // run, so a run of 128 gives 0x81 and a run of 3 gives 0xFE.
        while (i + run < size && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            // With a null out nothing is stored and only the length is counted. packed_row_lengths
            // relies on this to size the rows before any byte is written.
            if (out) {
                out[written] = std::uint8_t(257 - run);
                out[written + 1] = row[i];
            }
            written += 2;
            i += run;
            continue;
        }
        // A literal stretch ends where a run of three begins.
        std::size_t end = i + 1;
        // A literal stops before three equal bytes, so they can start a run, and also at 128
        // bytes. Its header is the byte count minus one.
        while (end < size && end - i < 128 && !(end + 2 < size && row[end] == row[end + 1] && row[end] == row[end + 2]))
            ++end;
        if (out) {
            out[written] = std::uint8_t(end - i - 1);
            std::copy(row + i, row + end, out + written + 1);
        }
        written += 1 + (end - i);
        i = end;
    }
    return written;
}

// One channel plane, byte `byte` of every pixel, rows top to bottom.
class tchannel_plane {
public:
    // The plane keeps a reference, so the bitmap must outlive it. Pixels are four bytes apart, and
    // byte selects which of the four each row reads.
    tchannel_plane(const Tfbitmap& bitmap, int byte) : bitmap_(bitmap), byte_(byte) { }

    std::int32_t rows() const { return bitmap_.height(); }
    std::size_t row_size() const { return std::size_t(bitmap_.width()); }
    void extract(std::int32_t y, std::uint8_t* out) const
    {
        const std::uint8_t* src = bitmap_.row(y) + byte_;
        for (std::size_t x = 0; x < row_size(); ++x)
            out[x] = src[4 * x];
    }

private:
    const Tfbitmap& bitmap_;
    int byte_;
};

// The PackBits length of every row of the planes, one after the other.
std::vector<std::uint16_t> packed_row_lengths(std::span<const tchannel_plane> planes)
{
    std::vector<std::uint16_t> lengths;
    for (const tchannel_plane& plane : planes) {
        // The lengths of all planes sit end to end, one block per plane in plane order.
        // write_planes later slices the table by the same order. Rows are measured in parallel,
        // each into its own slot.
        const std::size_t start = lengths.size();
        lengths.resize(start + std::size_t(plane.rows()));
        parallel_rows(0, plane.rows(), std::int64_t(plane.rows()) * std::int64_t(plane.row_size()),
                      [&](std::int32_t first, std::int32_t last) {
                          std::vector<std::uint8_t> row(plane.row_size());
                          for (std::int32_t y = first; y < last; ++y) {
                              plane.extract(y, row.data());
                              lengths[start + std::size_t(y)] =
                                  std::uint16_t(pack_row(row.data(), row.size(), nullptr));
                          }
                      });
    }
    return lengths;
}

// Rows of `plane` from `first`, as many as fill `buffer`, raw or packed;
// returns the row after the last one written.
std::int32_t write_rows(tbyte_sink& sink, const tchannel_plane& plane, std::int32_t first,
                        std::span<const std::uint16_t> packed_lengths, std::vector<std::uint8_t>& buffer)
{
    const bool packed = !packed_lengths.empty();
    const auto row_bytes = [&](std::int32_t y) {
        return packed ? std::size_t(packed_lengths[std::size_t(y)]) : plane.row_size();
    };
    std::vector<std::size_t> offsets{0};
    std::int32_t last = first;
    // Rows are taken while they fit the buffer, but at least one row is always taken. For example,
    // a 1 MB buffer holds 262 raw rows of 4000 bytes. A single row larger than the buffer grows it
    // instead of stalling the loop in write_planes.
    while (last < plane.rows() && (last == first || offsets.back() + row_bytes(last) <= buffer.size())) {
        offsets.push_back(offsets.back() + row_bytes(last));
        ++last;
    }
    if (buffer.size() < offsets.back())
        buffer.resize(offsets.back());
    // Each row's place in the buffer is fixed in offsets beforehand, so rows can be extracted or
    // packed in parallel in any order. The whole batch is then written with one call.
    parallel_rows(first, last, std::int64_t(offsets.back()), [&](std::int32_t from, std::int32_t to) {
        std::vector<std::uint8_t> row(packed ? plane.row_size() : 0);
        for (std::int32_t y = from; y < to; ++y) {
            std::uint8_t* out = buffer.data() + offsets[std::size_t(y - first)];
            if (!packed) {
                plane.extract(y, out);
                continue;
            }
            plane.extract(y, row.data());
            pack_row(row.data(), row.size(), out);
        }
    });
    sink.write(std::span<const std::uint8_t>(buffer.data(), offsets.back()));
    return last;
}

// The planes as one compressed block: the compression kind, with PackBits
// the table of row lengths, then the rows. PackBits is chosen wherever it is
// smaller than the raw planes, which every reader reads as well. Returns the
// bytes written.
std::uint64_t write_planes(tbyte_sink& sink, std::span<const tchannel_plane> planes, std::vector<std::uint8_t>& buffer)
{
    const std::uint64_t start = sink.position();
    std::uint64_t raw_size = 0;
    for (const tchannel_plane& plane : planes)
        raw_size += std::uint64_t(plane.rows()) * plane.row_size();
    std::vector<std::uint16_t> lengths = packed_row_lengths(planes);
    // The packed size counts two bytes of length for every row plus the packed bytes. Take one
    // plane of 100 rows of 400 bytes (40000 raw) that pack to 50 bytes each: packed is 200 + 5000
    // = 5200, so PackBits is chosen.
    std::uint64_t packed_size = 2 * std::uint64_t(lengths.size());
    for (const std::uint16_t length : lengths)
        packed_size += length;
    const bool packed = packed_size < raw_size;
    tbyte_writer head(true);
    // The compression word comes first. When packing, it is followed by the length table for every
    // plane, then the rows of each plane in the order the table lists them.
    head.u16(packed ? packbits : raw);
    if (packed)
        for (const std::uint16_t length : lengths)
            head.u16(length);
    sink.write(head.buffer());
    std::size_t row_at = 0;
    for (const tchannel_plane& plane : planes) {
        const std::span<const std::uint16_t> plane_lengths =
            packed ? std::span<const std::uint16_t>(lengths).subspan(row_at, std::size_t(plane.rows()))
                   : std::span<const std::uint16_t>();
        // write_rows returns the next row to write, so each pass writes one buffer-sized batch
        // until the plane ends.
        for (std::int32_t y = 0; y < plane.rows();)
            y = write_rows(sink, plane, y, plane_lengths, buffer);
        row_at += std::size_t(plane.rows());
    }
    // This count includes the compression word and the length table. write_psd_to patches this
    // count into the channel's length field.
    return sink.position() - start;
}

void check_side(const Tfbitmap& bitmap)
{
    if (bitmap.width() > psd_max_side || bitmap.height() > psd_max_side)
        throw velmora_error("@ch_error", "PSD files hold at most " + std::to_string(psd_max_side) + " pixels a side");
}

void tagged_block(tbyte_writer& out, std::string_view key, const std::vector<std::uint8_t>& data)
{
    out.text("8BIM");
    out.text(key);
    // The length field holds the padded size, and zeros fill the difference. For example, 6 bytes
    // of data are stored as 8, with a length of 8.
    const std::size_t padded = (data.size() + 3) / 4 * 4;
    out.u32(std::uint32_t(padded));
    out.bytes(data);
    out.zeros(padded - data.size());
}

bool writes_mask(const tcalque& layer)
{
    // A mask whose bitmap is empty counts as no mask. No mask channel and no mask data are written
    // for it.
    return layer.mask && !layer.mask->bitmap.empty();
}

// A layer's record; the offsets in `out` of its channels' length fields go
// to `length_fields`, to be filled once the channels are written.
void layer_record(tbyte_writer& out, const tcalque& layer, std::vector<std::size_t>& length_fields)
{
    const Tfbitmap& b = layer.bitmap;
    // The rectangle is written as top, left, bottom, right, from the layer's position plus its
    // bitmap size.
    out.s32(layer.top);
    out.s32(layer.left);
    out.s32(layer.top + b.height());
    out.s32(layer.left + b.width());
    const bool mask = writes_mask(layer);
    out.u16(mask ? 5 : 4);
    // Ids 0..2 are the colour channels, -1 is transparency and -2 is the mask. Each id gets a
    // four-byte placeholder whose offset in out is recorded. These are in the same order
    // write_psd_to writes the channels: red, green, blue, alpha, then mask.
    for (const std::int16_t id : {0, 1, 2, -1, -2}) {
        if (id == -2 && !mask)
            break;
        out.s16(id);
        length_fields.push_back(out.grow(4));
    }
    out.text("8BIM");
    const tblend_mode_row& mode = blend_mode_row(layer.blend_mode);
    const bool own_mode_block = mode.psd_key.empty();
    // A mode with no PSD key is written under the normal mode's key. Its own mode id goes into the
    // own block appended below.
    out.text(own_mode_block ? blend_mode_row(normal).psd_key : mode.psd_key);
    // Opacity is clamped into one byte, so 300 is written as 255 and -5 as 0.
    out.u8(std::uint8_t(std::clamp(layer.opacity, 0, 255)));
    out.u8(0);
    std::uint8_t flags = 0;
    if (layer.preserve_transparency)
        flags |= psd::flag_protect_transparency;
    if (!layer.visible)
        flags |= psd::flag_hidden;
    out.u8(flags);
    out.u8(0);

    // The extra data's length is reserved here. It is patched at the end with the number of bytes
    // written after this point.
    const std::size_t extra_at = out.grow(4);
    const std::size_t extra_start = out.position();
    if (mask) {
        const tcalque& m = *layer.mask;
        out.u32(20);
        out.s32(m.top);
        out.s32(m.left);
        out.s32(m.top + m.bitmap.height());
        out.s32(m.left + m.bitmap.width());
        out.u8(255); // outside its rectangle our mask lets the layer show
        out.u8(layer.mask_enabled ? 0 : psd::mask_flag_disabled);
        out.zeros(2);
    } else {
        out.u32(0);
    }
    out.u32(0); // blending ranges
    // The name is converted to Latin-1 and cut to 255 bytes to fit its length byte. Padding then
    // makes the length byte plus the name a multiple of four: a 5-byte name takes 1 + 5 + 2 bytes.
    std::string name = psd::utf8_to_latin1(layer.name);
    if (name.size() > 255)
        name.resize(255);
    out.u8(std::uint8_t(name.size()));
    out.text(name);
    out.zeros((name.size() + 4) / 4 * 4 - 1 - name.size());

    // The full name is also stored as UTF-16 in a "luni" block, as a count of code units followed
    // by the units. This keeps the characters that the Latin-1 name lost.
    const std::u16string wide = psd::utf8_to_utf16(layer.name);
    tbyte_writer unicode(true);
    unicode.u32(std::uint32_t(wide.size()));
    for (char16_t c : wide)
        unicode.u16(c);
    tagged_block(out, "luni", unicode.buffer());
    if (own_mode_block)
        tagged_block(out, psd::own_blend_key, {mode.id, 0, 0, 0});
    // The length counts everything from the mask data through the last tagged block.
    out.patch_u32(extra_at, std::uint32_t(out.position() - extra_start));
}

} // namespace

void write_psd_to(const tdocument& doc, tbyte_sink& sink)
{
    // A document with no layer is refused before anything reaches the sink.
    if (doc.layers.empty())
        throw velmora_error("@ch_error", "the document has no layer");
    const Tfbitmap& background = doc.layers.front()->bitmap;
    // The estimate adds three bytes a pixel for the composite, four bytes a pixel for each layer,
    // and 256 bytes of margin per layer. Above 0xFFFFFFFF the 32-bit length fields could not hold
    // the sizes, so the document is refused before anything is written.
    std::uint64_t estimate = 64 + std::uint64_t(background.width()) * std::uint64_t(background.height()) * 3;
    for (const auto& layer : doc.layers) {
        check_side(layer->bitmap);
        if (layer->mask)
            check_side(layer->mask->bitmap);
        estimate += std::uint64_t(layer->bitmap.width()) * std::uint64_t(layer->bitmap.height()) * 4 + 256;
    }
    // The layer count is written as a signed 16-bit number.
    if (doc.layers.size() > 0x7FFF)
        throw velmora_error("@ch_error", "PSD files hold at most 32767 layers");
    if (estimate > 0xFFFFFFFFull)
        throw velmora_error("@ch_error", "the layers hold more than a PSD file can");

    tbyte_writer head(true);
    // The header is the signature, version 1, six reserved zero bytes, 3 channels, height, width,
    // 8 bits a channel and colour mode 3.
    head.text("8BPS");
    head.u16(1);
    head.zeros(6);
    head.u16(3);
    head.u32(std::uint32_t(doc.height()));
    head.u32(std::uint32_t(doc.width()));
    head.u16(8);
    head.u16(3);
    head.u32(0); // colour mode data
    head.u32(0); // image resources
    // Both positions are absolute in the sink: the sink's current position plus the offset within
    // head. They mark the length fields that are patched after the data is written.
    const std::uint64_t section_at = sink.position() + head.position();
    head.grow(4);
    // A single layer gets no layer records. Its bitmap alone becomes the composite at the end.
    const bool layered = doc.layers.size() > 1;
    std::vector<std::size_t> length_fields;
    const std::uint64_t info_at = sink.position() + head.position();
    if (layered) {
        head.grow(4);
        head.s16(std::int16_t(doc.layers.size()));
        for (const auto& layer : doc.layers)
            layer_record(head, *layer, length_fields);
    }
    const std::uint64_t head_at = sink.position();
    sink.write(head.buffer());
    // One 1 MB buffer serves every channel write. It grows only when a single row does not fit.
    std::vector<std::uint8_t> buffer(std::size_t(1) << 20);
    if (layered) {
        auto length_field = length_fields.begin();
        // Each channel is written first, and then its measured size is patched at head_at plus the
        // field's offset in head. The fields are consumed in the order layer_record pushed them.
        const auto write_channel = [&](const Tfbitmap& bitmap, int byte) {
            const tchannel_plane plane(bitmap, byte);
            tbyte_writer length(true);
            length.u32(std::uint32_t(write_planes(sink, {&plane, 1}, buffer)));
            sink.patch(head_at + *length_field++, length.buffer());
        };
        for (const auto& layer : doc.layers) {
            for (const int byte : {red_byte, green_byte, blue_byte, alpha_byte})
                write_channel(layer->bitmap, byte);
            if (writes_mask(*layer))
                write_channel(layer->mask->bitmap, red_byte);
        }
        // A padding byte after the channel data keeps the layer info length even.
        if ((sink.position() - info_at - 4) % 2)
            sink.write(std::array<std::uint8_t, 1>{0});
        tbyte_writer length(true);
        length.u32(std::uint32_t(sink.position() - info_at - 4));
        sink.patch(info_at, length.buffer());
    }
    // A zero-length global mask closes the section. The section length is patched last, so it
    // covers everything after its own field.
    static constexpr std::uint8_t no_global_mask[4] = {0, 0, 0, 0};
    sink.write(no_global_mask);
    tbyte_writer section(true);
    section.u32(std::uint32_t(sink.position() - section_at - 4));
    sink.patch(section_at, section.buffer());

    // The flattened picture, for readers that do not composite layers themselves.
    const Tfbitmap flat = layered ? flatten_image(doc) : Tfbitmap();
    // With one layer the background bitmap itself is read, and flat stays empty.
    const Tfbitmap& composite = layered ? flat : background;
    const std::array planes{tchannel_plane(composite, red_byte), tchannel_plane(composite, green_byte),
                            tchannel_plane(composite, blue_byte)};
    // The composite forms one block for all three planes: one compression word and one length
    // table covering every row of red, then green, then blue.
    write_planes(sink, planes, buffer);
}

std::vector<std::uint8_t> build_psd(const tdocument& doc)
{
    // The whole file is collected in memory.
    tvector_sink sink;
    write_psd_to(doc, sink);
    return std::move(sink.data);
}

void write_psd(const tdocument& doc, const std::string& file_name)
{
    // The file is committed only if write_psd_to returns without throwing.
    tatomic_file_sink sink(file_name);
    write_psd_to(doc, sink);
    sink.commit();
}

} // namespace velmora
