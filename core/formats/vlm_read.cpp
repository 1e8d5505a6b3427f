/*
 * Reads native layered files into documents, either from a whole file held in memory or on demand
 * from an open descriptor. decode_into walks the header, the layer records, the selection block,
 * the stored preview, the path block and the text records through a tvlm_input cursor, and hands
 * each pixel stream to a tstream_reader. That reader decodes the stream, or only notes its size,
 * or, for uncompressed streams read on demand, checks its header and defers its pixels. read_vlm
 * and read_vlm_snapshot decode into a separate tdocument and move its content into the caller's
 * document only after everything succeeded, so a failure leaves that document as it was. The
 * smaller readers take single header fields, the preview or the background straight from fixed
 * offsets.
 */
#include "core/formats/vlm_format.h"

#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/load_picture.h"
#include "core/formats/vlm_bzip2.h"
#include "core/formats/vlm_text.h"
#include "core/selection/selection.h"
#include "core/shell/progress.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

// Every check that fails throws the same read error with its reason; being noreturn, it can stand
// alone in a check with nothing after it.
[[noreturn]] void damaged(const std::string& why)
{
    throw velmora_error("@ch_read_error", why);
}

// A file cut short: what came before the cut may still be shown.
class tfile_ends_early : public velmora_error {
public:
    // A separate type, so that decode_into can tell a cut-short file from other damage and keep
    // the layers read so far; callers that catch velmora_error still see an ordinary read error.
    tfile_ends_early() : velmora_error("@ch_read_error", "the file ends early") { }
};

// The bytes of one file, either all in memory or read on demand: then only
// the fields and the heads of the pixel streams are fetched while the file is
// checked, and the pixels go straight from the file into their rasters later.
class tvlm_input {
public:
    // With fd_ left at -1, lazy() is false, so take never reads from a file and every span points
    // into the caller's data.
    explicit tvlm_input(std::span<const std::uint8_t> data) : data_(data), loaded_end_(data.size()) { }
    // `buffer` has the file's size; it is only written where bytes are fetched.
    tvlm_input(int fd, std::uint8_t* buffer, std::size_t size) : data_(buffer, size), fd_(fd) { }

    bool lazy() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }

    // An offset past the end counts as damage, not as a short file; the end itself (position ==
    // size) is allowed.
    void seek(std::uint64_t position)
    {
        if (position > data_.size())
            damaged("offset beyond the end of the file");
        pos_ = std::size_t(position);
    }
    // Unlike seek, running past the end here throws tfile_ends_early, so truncated data can be
    // told apart from a bad offset.
    void skip(std::uint64_t count)
    {
        if (count > remaining())
            throw tfile_ends_early();
        pos_ += std::size_t(count);
    }
    std::span<const std::uint8_t> bytes(std::uint64_t count) { return take(count, count); }
    // A pixel stream of `count` bytes of which only the first `head` are fetched.
    std::span<const std::uint8_t> stream(std::uint64_t count, std::size_t head)
    {
        // The cursor moves past the whole stream, but only the head is loaded. For example, a 4 MB
        // stream with a head of 128 fetches 4096 bytes (read_ahead) from its start, and the rest
        // of the returned span stays unwritten.
        return take(count, std::min<std::uint64_t>(count, head));
    }

    std::uint8_t u8() { return bytes(1)[0]; }
    std::uint16_t u16()
    {
        const auto b = bytes(2);
        // Little-endian: the low byte comes first.
        return std::uint16_t(b[0] | b[1] << 8);
    }
    std::uint32_t u32()
    {
        const auto b = bytes(4);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    }
    // Signed fields are the same bits read as two's complement.
    std::int16_t s16() { return std::int16_t(u16()); }
    std::int32_t s32() { return std::int32_t(u32()); }

private:
    // The smallest fetch, so that consecutive small fields come from one read.
    static constexpr std::size_t read_ahead = 4096;

    // Only the latest loaded window is remembered. For example, the first header byte at 512 loads
    // 512..4608, so after seek(784) the u32 at 784 needs no new read. Going back before the window
    // reads again.
    std::span<const std::uint8_t> take(std::uint64_t count, std::uint64_t fetch)
    {
        if (count > remaining())
            throw tfile_ends_early();
        const std::size_t at = pos_;
        pos_ += std::size_t(count);
        if (lazy() && fetch > 0 && (at < loaded_begin_ || at + fetch > loaded_end_)) {
            // Consecutive small fields come from one read.
            const std::size_t end = std::min(data_.size(), at + std::max<std::size_t>(std::size_t(fetch), read_ahead));
            // data_ views const bytes, but in lazy mode it wraps the writable buffer given to the
            // constructor, so the fetched bytes land in that buffer at their file offset.
            if (!read_at(fd_, const_cast<std::uint8_t*>(data_.data()) + at, end - at, at))
                damaged("the file cannot be read");
            // The window is recorded only after a successful read, so a failed read never marks
            // unread bytes as loaded.
            loaded_begin_ = at;
            loaded_end_ = end;
        }
        // When called through stream(), the bytes past `fetch` in this span may never have been
        // loaded.
        return data_.subspan(at, std::size_t(count));
    }

    std::span<const std::uint8_t> data_;
    int fd_ = -1;
    std::size_t pos_ = 0;
    std::size_t loaded_begin_ = 0;
    std::size_t loaded_end_ = 0;
};

// Two little-endian 32-bit halves, low half first, reassembled and bit-cast to a double with no
// conversion.
double read_f64(tvlm_input& r)
{
    const std::uint64_t low = r.u32();
    const std::uint64_t high = r.u32();
    return std::bit_cast<double>(low | (high << 32));
}

// The whole fixed-capacity field is consumed whatever the length, so the cursor lands on the next
// field. The caller must ensure length <= capacity, because the slice is taken without a check.
std::string read_text(tvlm_input& r, std::size_t length, std::size_t capacity)
{
    auto field = r.bytes(capacity);
    return cp1252_to_utf8(std::string(field.begin(), field.begin() + std::ptrdiff_t(length)));
}

// The same little-endian decoding as tvlm_input::u32, for raw header buffers read outside a
// cursor.
std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Reads the pixel streams of one file. Deferred (reading a file on demand),
// an uncompressed stream is only checked and remembered with the raster it
// belongs to; its pixels are read once the whole file has proved sound.
class tstream_reader {
public:
    // A deferred stream. target points into the document being built, so that document and its
    // layers must not move until the pixels are read. shape.offset is relative to the stream's own
    // start.
    struct tpending {
        Tfbitmap* target;
        std::size_t offset; // of the stream in the file
        tbmp_shape shape;
    };

    // The limits only matter for compressed streams, through unpack_bmp. defer only has an effect
    // when the input is lazy.
    tstream_reader(const tvlm_read_limits& limits, bool defer) : budget_{limits}, defer_(defer) { }

    // Moves the gauge by the kilobytes of the file read so far.
    void show_progress() { progress_ = true; }

    // Only sizes are wanted: each raster is left empty and its size noted here.
    void outline_into(tvlm_sizes& sizes) { outline_ = &sizes; }

    // Returns the raster's size.
    tvlm_size read(tvlm_input& in, std::uint32_t size, bool compressed, Tfbitmap& target)
    {
        // In outline mode the stream is still decoded (a compressed one fully unpacked), then the
        // raster is emptied, so only its size, keyed by the raster's address, remains.
        const tvlm_size result = read_stream(in, size, compressed, target);
        if (outline_) {
            (*outline_)[&target] = result;
            target = Tfbitmap();
        }
        // The position is in kilobytes, matching the gauge range read_vlm sets from the file size.
        if (progress_)
            progress_set_position(std::int32_t(in.position() / 1024));
        return result;
    }

    // Filled in file order by deferred reads; read_vlm_snapshot consumes it after decoding.
    std::vector<tpending> pending;

private:
    tvlm_size read_stream(tvlm_input& in, std::uint32_t size, bool compressed, Tfbitmap& target)
    {
        if (compressed) {
            // A compressed stream is fetched whole and unpacked within the budget before being
            // decoded as a BMP.
            const std::vector<std::uint8_t> unpacked = unpack_bmp(in.bytes(size), budget_);
            target = load_bmp(unpacked);
        } else if (defer_ && in.lazy()) {
            // The offset is taken before stream() advances the cursor past the stream.
            const std::size_t offset = in.position();
            const tbmp_shape shape = parse_bmp(in.stream(size, 128)); // the header is all it looks at
            pending.push_back({&target, offset, shape});
            return {shape.width, shape.height};
        } else {
            // Memory input, or no deferral: the stream is decoded at once from the fetched bytes.
            target = load_bmp(in.bytes(size));
        }
        return {target.width(), target.height()};
    }

    // A single budget object serves every compressed stream this reader handles.
    tunpack_budget budget_;
    bool defer_;
    bool progress_ = false;
    tvlm_sizes* outline_ = nullptr;
};

// Reads a checked stream's pixels from the file straight into its raster:
// 32-bit rows with one gathered read per batch of rows, 24-bit rows through a
// small buffer.
void read_pixels(int fd, const tstream_reader::tpending& stream, Tfbitmap& target)
{
    // A raster without pixels has no rows to fill.
    if (target.empty())
        return;
    const tbmp_shape& shape = stream.shape;
    // The pixels' offset in the file: where the stream starts, plus the pixel-data offset from its
    // BMP header.
    const std::size_t start = stream.offset + shape.offset;
    // BMP rows are bottom-up unless the header says top-down. With height 100, file row 0 goes to
    // raster row 99.
    auto row_of = [&](std::int32_t file_row) { return shape.top_down ? file_row : shape.height - 1 - file_row; };
    if (shape.bits == 32) {
        std::vector<iovec> rows;
        for (std::int32_t first = 0; first < shape.height;) {
            // A single preadv takes at most IOV_MAX vectors, so the rows go in batches of that
            // many.
            const std::int32_t count = std::min<std::int32_t>(shape.height - first, IOV_MAX);
            rows.clear();
            for (std::int32_t k = 0; k < count; ++k)
                rows.push_back({target.row(row_of(first + k)), shape.row_size});
            std::size_t at = start + std::size_t(first) * shape.row_size;
            std::size_t index = 0;
            while (index < rows.size()) {
                // Each vector points at a raster row, so the bytes arrive in place with no copy. A
                // short read is possible and is continued below.
                const ssize_t n = ::preadv(fd, rows.data() + index, int(rows.size() - index), off_t(at));
                // A read interrupted by a signal is simply retried.
                if (n < 0 && errno == EINTR)
                    continue;
                // Zero bytes means the file ended before the rows were complete.
                if (n <= 0)
                    damaged("the file cannot be read");
                at += std::size_t(n);
                // consume accounts for the n bytes delivered across the vectors, so the next
                // preadv resumes where this one stopped.
                consume(rows, index, std::size_t(n));
            }
            first += count;
        }
        return;
    }
    // As many 24-bit rows as fit in 64 KiB, and at least one. For example, width 1000 gives a
    // 3000-byte row and 65536 / 3000 = 21 rows per read. The inner max avoids dividing by zero.
    const std::int32_t batch =
        std::max<std::int32_t>(1, std::int32_t((std::size_t(64) << 10) / std::max<std::size_t>(shape.row_size, 1)));
    std::vector<std::uint8_t> buffer(std::size_t(batch) * shape.row_size);
    for (std::int32_t first = 0; first < shape.height; first += batch) {
        const std::int32_t count = std::min(batch, shape.height - first);
        if (!read_at(fd, buffer.data(), std::size_t(count) * shape.row_size,
                     start + std::size_t(first) * shape.row_size))
            damaged("the file cannot be read");
        // Each 3-byte-per-pixel file row is expanded into its raster row.
        for (std::int32_t k = 0; k < count; ++k)
            unpack_row_24(buffer.data() + std::size_t(k) * shape.row_size, target.row(row_of(first + k)), shape.width);
    }
}

// Owns the file's bytes; span() is the view the decoder works on.
struct tfile_bytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::span<const std::uint8_t> span() const { return {data.get(), size}; }
};

tfile_bytes read_file(const std::string& file_name)
{
    tfd fd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info { };
    // The target must be a regular file. If errno was never set (for example, a non-regular file),
    // ENOENT supplies the message.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw velmora_error("@ch_file_unavailable", file_name + ": " + std::strerror(errno ? errno : ENOENT));
    tfile_bytes file;
    file.size = std::size_t(info.st_size);
    try {
        // The buffer is left uninitialised because read fills it. At least one byte is allocated,
        // so an empty file still gets a buffer.
        file.data = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(file.size, 1));
    } catch (const std::bad_alloc&) {
        throw velmora_error("@ch_no_mem", file_name);
    }
    std::size_t done = 0;
    // Short reads and signals are handled by looping. A zero read ends the loop early, and size is
    // trimmed to what arrived.
    while (done < file.size) {
        const ssize_t n = ::read(fd.get(), file.data.get() + done, file.size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw velmora_error("@ch_file_unavailable", file_name + ": " + std::strerror(errno));
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    file.size = done; // a file that shrank meanwhile is judged on what was read
    return file;
}

// Unlike read_file, no check for a regular file is made here.
tfd open_for_reading(const std::string& file_name)
{
    tfd fd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw velmora_error("@ch_file_unavailable", file_name + ": " + std::strerror(errno));
    return fd;
}

// Reads one layer's record and streams onto the top of the stack; the
// background must have the document's size.
void read_layer(tdocument& doc, tvlm_input& r, tstream_reader& streams, bool compressed, tvlm_size document)
{
    // The first record read is the background, because layers are appended in file order.
    const bool background = doc.layers.empty();
    auto layer = std::make_unique<tcalque>();
    tcalque_clear(*layer);
    layer->top = r.s32();
    layer->left = r.s32();
    r.skip(4); // width and height: the stream is the authority
    const std::int32_t mask_left = r.s32();
    const std::int32_t mask_top = r.s32();
    const std::uint8_t name_length = r.u8();
    // The length is checked against the 62-byte field before read_text slices it.
    if (name_length > vlm_name_capacity)
        damaged("layer name too long");
    layer->name = read_text(r, name_length, vlm_name_capacity);
    // Only bit 0 of this byte counts.
    layer->selected = r.u8() & 1;
    layer->opacity = r.u8();
    layer->visible = r.u8();
    layer->blend_mode = r.u8();
    layer->preserve_transparency = r.u8();
    const std::uint8_t has_mask = r.u8();
    layer->mask_enabled = r.u8();
    r.skip(2);
    // The stream size sits at byte 92 of the 100-byte record: 20 bytes of coordinates, 1 length
    // byte, the 62-byte name, 7 flag bytes and 2 padding bytes. read_vlm_background relies on this
    // same offset.
    const std::uint32_t size = r.u32();
    const std::uint32_t mask_size = r.u32();

    // The mask stream, if any, follows the layer's own stream directly.
    const tvlm_size size_read = streams.read(r, size, compressed, layer->bitmap);
    if (has_mask) {
        if (!background) {
            auto mask = std::make_unique<tcalque>();
            tcalque_clear(*mask);
            mask->left = mask_left;
            mask->top = mask_top;
            streams.read(r, mask_size, compressed, mask->bitmap);
            layer->mask = std::move(mask);
        } else {
            r.skip(mask_size); // the background never has a mask
        }
    }
    // The size comes from the stream header, so this check works in outline mode too, where the
    // raster is left empty.
    if (background) {
        if (size_read.width != document.width || size_read.height != document.height)
            damaged("background size differs from the header");
        layer->left = 0;
        layer->top = 0;
        layer->mask_enabled = 0;
    }
    // The layer joins the stack only after all its streams were read, so a layer cut short is not
    // kept.
    doc.layers.push_back(std::move(layer));
}

// Decodes into `doc`, which must be freshly made and stay where it is while
// deferred streams point into it. With a report, a file cut short after its
// background gives the layers before the cut, and nothing of what follows them.
void decode_into(tdocument& doc, tvlm_view_state& state, tvlm_input& r, tstream_reader& streams,
                 tload_report* report = nullptr)
{
    // After this check, every fixed-offset header read below stays within the data.
    if (r.remaining() < vlm_header_size)
        damaged("shorter than the header");
    // The first 512 bytes hold the identification text and are ignored. Byte 512 must be 1.
    r.seek(512);
    if (r.u8() != 1)
        damaged("not a native layered file");
    r.skip(1);
    const std::uint16_t width = r.u16();
    const std::uint16_t height = r.u16();
    const std::uint16_t layer_count = r.u16();
    const std::uint16_t current = r.u16();
    const std::uint8_t mask_editing = r.u8();
    const std::uint8_t has_selection_block = r.u8();
    const std::uint8_t compressed_byte = r.u8();
    const std::uint8_t has_path = r.u8();
    r.skip(2);
    const std::uint32_t thumbnail_offset = r.u32();
    const std::uint32_t thumbnail_size = r.u32();
    state.path_state[0] = read_f64(r);
    state.path_state[1] = read_f64(r);
    const std::uint8_t text_count = r.u8();
    // The header fields end at byte 553; the rest up to 784 is not read.
    r.seek(vlm_header_size);

    if (width == 0 || height == 0)
        damaged("empty document size");
    if (layer_count == 0)
        damaged("no layers");
    if (current >= layer_count)
        damaged("current layer beyond the layer count");
    if (compressed_byte > 1)
        damaged("unknown compression");
    const bool compressed = compressed_byte == 1;
    // Every layer needs at least its record and a BMP header: refuse counts the
    // file cannot hold before reserving anything for them.
    if (!report &&
        std::uint64_t(layer_count) * (vlm_layer_record_size + (compressed ? 14 : bmp_header_size)) > r.remaining())
        damaged("more layers than the file holds");

    // Without a selection block the document still gets a 1 x 1 mask at 1,1 and has_selection 0.
    doc.selection = {};
    doc.selection.left = 1;
    doc.selection.top = 1;
    doc.selection.mask = Tfbitmap(1, 1);
    doc.selection.mask.fill_pixels(0, 0, 0, 255);
    doc.has_selection = 0;
    doc.layers.reserve(layer_count);
    for (std::uint32_t i = 0; i < layer_count; ++i) {
        try {
            read_layer(doc, r, streams, compressed, {width, height});
        } catch (const tfile_ends_early&) {
            // A cut before any layer was read, or with no report, stays an error. Otherwise, for
            // example, i = 3 of 5 reports "layers 4 to 5 of 5", and the current layer is clamped
            // to index 2, the last layer read.
            if (!report || i == 0)
                throw;
            report->missing = "layers " + std::to_string(i + 1) + " to " + std::to_string(layer_count) + " of " +
                              std::to_string(layer_count);
            doc.current_layer = std::min<std::int32_t>(current, std::int32_t(i) - 1);
            doc.mask_editing = 0;
            // Returning here skips the selections, the path and the text records.
            return;
        }
    }

    if (has_selection_block) {
        // The 4-byte head: a count, whether the first record is the current selection, and the
        // outline's visibility.
        const std::uint16_t count = r.u16();
        const bool current_stored = r.u8() != 0;
        state.selection_visible = r.u8() ? 1 : 0;
        if (current_stored && count == 0)
            damaged("selection count");
        // The same kind of bound as for layers, with 16-byte records. It applies even with a
        // report.
        if (std::uint64_t(count) * (vlm_selection_record_size + (compressed ? 14 : bmp_header_size)) > r.remaining())
            damaged("more selections than the file holds");
        for (std::uint32_t i = 0; i < count; ++i) {
            tselection* selection = &doc.selection;
            // The first record becomes the current selection when flagged; every other record is
            // appended to the saved selections in file order.
            if (i == 0 && current_stored) {
                doc.has_selection = 1;
            } else {
                doc.saved_selections.push_back(std::make_unique<tselection>());
                selection = doc.saved_selections.back().get();
            }
            selection->left = r.s32();
            selection->top = r.s32();
            r.skip(4);
            const std::uint32_t size = r.u32();
            streams.read(r, size, compressed, selection->mask);
        }
    }

    // The preview is stepped over, not read: 4 bytes of width and height, then its stream. The
    // stored offset is not used for seeking, so the preview must follow the selection block.
    if (thumbnail_offset != 0)
        r.skip(4 + std::uint64_t(thumbnail_size));

    if (has_path) {
        // Only the low 16 bits of the count are used.
        const std::uint32_t count = r.u32() & 0xFFFF;
        if (count > std::uint32_t(path_capacity))
            damaged("path longer than 2048 vertices");
        // Every slot of the fixed-size block is read, so the cursor ends after it; only the first
        // `count` slots are kept.
        for (std::uint32_t i = 0; i < std::uint32_t(path_capacity); ++i) {
            const double x = read_f64(r);
            const double y = read_f64(r);
            if (i < count)
                doc.path_points[i] = {x, y};
        }
        doc.path_count = std::int32_t(count);
    }

    // The flags are cleared first, so only layers named by a record end up as text layers.
    for (auto& layer : doc.layers)
        layer->text.is_text = 0;
    for (std::uint32_t i = 0; i < text_count; ++i) {
        tvlm_text_record record = read_vlm_text_record(r.bytes(vlm_text_record_size));
        // record.layer is a layer index and must name a layer that was read.
        if (record.layer >= doc.layers.size())
            damaged("text record for a missing layer");
        doc.layers[record.layer]->text = std::move(record.text);
    }

    // current was already checked against layer_count, and every layer was read, so it indexes a
    // real layer.
    doc.current_layer = current;
    // Mask editing without a mask on the current layer would paint nowhere.
    doc.mask_editing = (mask_editing && doc.layers[current]->mask) ? 1 : 0;
}

// Takes over what a native file holds; the window's own fields stay.
void adopt(tdocument& doc, tdocument& loaded) noexcept
{
    // Only file content moves over; zoom, file name and the other window fields of `doc` stay.
    // Called only once decoding has succeeded.
    doc.layers = std::move(loaded.layers);
    doc.current_layer = loaded.current_layer;
    doc.mask_editing = loaded.mask_editing;
    doc.selection = std::move(loaded.selection);
    doc.has_selection = loaded.has_selection;
    doc.saved_selections = std::move(loaded.saved_selections);
    doc.outline = std::move(loaded.outline);
    doc.path_count = loaded.path_count;
    doc.path_points = loaded.path_points;
}

} // namespace

// Everything is decoded from memory and nothing is deferred; the limits bound what the compressed
// streams may unpack.
tdocument decode_vlm(std::span<const std::uint8_t> data, tvlm_view_state* view, const tvlm_read_limits& limits)
{
    tdocument doc;
    tvlm_view_state state;
    tstream_reader streams(limits, false);
    tvlm_input input(data);
    decode_into(doc, state, input, streams);
    // The background is opaque whatever its stream held.
    make_opaque(doc.layers[0]->bitmap);
    refresh_selection_outline(doc);
    if (view)
        *view = state;
    return doc;
}

tvlm_view_state read_vlm(tdocument& doc, const std::string& file_name, const std::string* progress_caption,
                         tload_report* report)
{
    tvlm_view_state view;
    tdocument loaded;
    try {
        const tfile_bytes file = read_file(file_name);
        std::optional<tprogress_scope> progress;
        tstream_reader streams({}, false);
        if (progress_caption) {
            // The gauge runs in kilobytes plus one, so a file under 1 KB still has a range; the
            // value is clamped to fit an int32.
            progress.emplace(*progress_caption, std::int32_t(std::min<std::size_t>(file.size / 1024 + 1, INT32_MAX)));
            streams.show_progress();
        }
        tvlm_input input(file.span());
        // Decoding goes into `loaded`, so a throw anywhere leaves `doc` untouched.
        decode_into(loaded, view, input, streams, report);
        make_opaque(loaded.layers[0]->bitmap);
        // refresh_selection_outline runs with the window's zoom index already set in `loaded`.
        loaded.zoom_index = doc.zoom_index;
        refresh_selection_outline(loaded);
    } catch (const std::bad_alloc&) {
        // Running out of memory anywhere while reading becomes a "no memory" error; other
        // velmora_errors pass through unchanged.
        throw velmora_error("@ch_no_mem", "reading " + file_name);
    }
    adopt(doc, loaded);
    return view;
}

// The file is read on demand: only the header, the records and the stream heads are fetched while
// decoding checks everything, and only then are the pixels read into their rasters.
tvlm_view_state read_vlm_snapshot(tdocument& doc, const std::string& file_name, std::vector<Tfbitmap>& spare)
{
    const tfd fd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info { };
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        damaged(file_name + ": " + std::strerror(errno ? errno : ENOENT));
    tdocument loaded;
    tvlm_view_state view;
    bool background_opaque = false; // a 24-bit stream comes in with alpha 255
    try {
        // Only the pages that receive fields are ever touched.
        const auto size = std::size_t(info.st_size);
        // Sized like the file but left uninitialised; only the windows that take() fetches are
        // ever written.
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(size, 1));
        tvlm_input input(fd.get(), buffer.get(), size);
        tstream_reader streams({}, true);
        decode_into(loaded, view, input, streams);
        for (const auto& stream : streams.pending) {
            // The first spare raster with exactly the stream's width and height is reused and
            // removed from `spare`; otherwise a new one is made.
            auto match = std::find_if(spare.begin(), spare.end(), [&](const Tfbitmap& b) {
                return b.width() == stream.shape.width && b.height() == stream.shape.height;
            });
            if (match != spare.end()) {
                *stream.target = std::move(*match);
                spare.erase(match);
            } else {
                *stream.target = Tfbitmap(stream.shape.width, stream.shape.height);
            }
            read_pixels(fd.get(), stream, *stream.target);
            // A 24-bit background arrives opaque already, so make_opaque can be skipped for it.
            if (stream.target == &loaded.layers[0]->bitmap && stream.shape.bits == 24)
                background_opaque = true;
        }
        loaded.zoom_index = doc.zoom_index;
        refresh_selection_outline(loaded);
    } catch (const std::bad_alloc&) {
        throw velmora_error("@ch_no_mem", "reading " + file_name);
    }
    if (!background_opaque)
        make_opaque(loaded.layers[0]->bitmap);
    // Swapping rather than moving leaves the old content in `loaded`, so its rasters can go to
    // `spare` below.
    std::swap(doc.layers, loaded.layers);
    std::swap(doc.selection, loaded.selection);
    std::swap(doc.saved_selections, loaded.saved_selections);
    std::swap(doc.outline, loaded.outline);
    doc.current_layer = loaded.current_layer;
    doc.mask_editing = loaded.mask_editing;
    doc.has_selection = loaded.has_selection;
    doc.path_count = loaded.path_count;
    doc.path_points = loaded.path_points;
    // What was replaced serves the next load.
    spare.clear();
    for (auto& layer : loaded.layers) {
        spare.push_back(std::move(layer->bitmap));
        if (layer->mask)
            spare.push_back(std::move(layer->mask->bitmap));
    }
    spare.push_back(std::move(loaded.selection.mask));
    for (auto& saved : loaded.saved_selections)
        spare.push_back(std::move(saved->mask));
    return view;
}

// Unlike read_vlm, this decodes straight into `doc`, with no all-or-nothing guarantee.
// Uncompressed streams only have their headers parsed, and compressed ones are unpacked one at a
// time and released.
tvlm_sizes read_vlm_outline(tdocument& doc, const std::string& file_name)
{
    const tfd fd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info { };
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw velmora_error("@ch_file_unavailable", file_name + ": " + std::strerror(errno ? errno : ENOENT));
    tvlm_sizes sizes;
    tvlm_view_state view;
    // Only the pages that receive fields are ever touched; uncompressed pixel
    // streams are never read, compressed ones one at a time and let go.
    const auto size = std::size_t(info.st_size);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(size, 1));
    tvlm_input input(fd.get(), buffer.get(), size);
    tstream_reader streams({}, true);
    streams.outline_into(sizes);
    decode_into(doc, view, input, streams);
    return sizes;
}

tvlm_size read_vlm_size(const std::string& file_name)
{
    const tfd fd = open_for_reading(file_name);
    std::uint8_t header[vlm_header_size];
    if (!read_at(fd.get(), header, sizeof header, 0) || header[512] != 1)
        damaged(file_name + ": not a native layered file");
    // Width and height are the little-endian 16-bit fields at header bytes 514 and 516.
    const tvlm_size size{header[514] | header[515] << 8, header[516] | header[517] << 8};
    if (size.width == 0 || size.height == 0)
        damaged(file_name + ": empty document size");
    return size;
}

bool read_vlm_thumbnail(const std::string& file_name, Tfbitmap& thumbnail, TColor face_colour)
{
    const tfd fd = open_for_reading(file_name);
    try {
        std::uint8_t header[vlm_header_size];
        if (!read_at(fd.get(), header, sizeof header, 0) || header[512] != 1)
            damaged("no header");
        // The preview's offset and size sit at header bytes 528 and 532.
        const std::uint32_t offset = le32(header + 528);
        const std::uint32_t size = le32(header + 532);
        struct stat info { };
        // The sum is taken in 64 bits so it cannot wrap. For example, offset 5000 and size 20000
        // in a 24000-byte file need 25004 bytes, which means no preview.
        if (offset == 0 || ::fstat(fd.get(), &info) != 0 ||
            std::uint64_t(offset) + 4 + size > std::uint64_t(info.st_size))
            damaged("no preview");
        std::vector<std::uint8_t> bytes(std::size_t(size) + 4);
        if (!read_at(fd.get(), bytes.data(), bytes.size(), offset))
            damaged("preview cut short");
        Tfbitmap stored = load_bmp(std::span<const std::uint8_t>(bytes).subspan(4));
        // The 4-byte prefix holds the preview's width and height as 16-bit values, and they must
        // match the decoded stream.
        if (stored.width() != (bytes[0] | bytes[1] << 8) || stored.height() != (bytes[2] | bytes[3] << 8))
            damaged("preview size differs from its stream");
        thumbnail = std::move(stored);
        make_opaque(thumbnail);
        return true;
    } catch (const velmora_error&) {
    } catch (const std::bad_alloc&) {
    }
    // The placeholder is 150 x 112 whatever the document's shape.
    thumbnail = Tfbitmap(vlm_thumbnail_long_side, vlm_thumbnail_portrait_height);
    thumbnail.fill(face_colour);
    make_opaque(thumbnail);
    return false;
}

void read_vlm_background(const std::string& file_name, Tfbitmap& target)
{
    tfd fd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        damaged(file_name + ": " + std::strerror(errno));
    // The header and the first layer record, 884 bytes, come in one read; the background's stream
    // follows them directly.
    std::uint8_t head[vlm_header_size + vlm_layer_record_size];
    if (!read_at(fd.get(), head, sizeof head, 0) || head[512] != 1)
        damaged(file_name + ": no header");
    // Byte 524 is the compression flag; only uncompressed streams can be read straight from the
    // file here.
    if (head[524] != 0)
        damaged(file_name + ": compressed, not a snapshot");
    if ((head[518] | head[519] << 8) == 0)
        damaged(file_name + ": no layers");
    // The stream size at byte 92 of the first layer record.
    const std::uint32_t size = le32(head + vlm_header_size + 92);
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0 || std::uint64_t(size) > std::uint64_t(info.st_size) - sizeof head)
        damaged(file_name + ": background stream beyond the end of the file");
    std::vector<std::uint8_t> bytes(size);
    if (!read_at(fd.get(), bytes.data(), bytes.size(), sizeof head))
        damaged(file_name + ": background stream cut short");
    Tfbitmap background = load_bmp(bytes);
    // As elsewhere, the background is made opaque whatever its stream held.
    make_opaque(background);
    target = std::move(background);
}

} // namespace velmora
