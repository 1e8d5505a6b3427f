/*
 * Writes the native layered file: a fixed-size header, then for each layer a record followed by
 * its pixel stream and optional mask stream, the selections, an optional preview, the path points
 * and the text records. write_vlm_pieces lays out the fixed fields in a tbyte_writer and hands
 * them to a tvlm_sink before each pixel stream, so bytes reach the sink in file order. The
 * preview's offset is only known late and is patched back into the header. encode_vlm fills
 * memory, write_vlm writes an atomic file with progress, and write_vlm_snapshot writes a new file
 * through tfile_sink's buffered positional writes.
 */
#include "core/formats/vlm_format.h"

#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "core/formats/byte_io.h"
#include "core/formats/file_io.h"
#include "core/formats/vlm_bzip2.h"
#include "core/formats/vlm_text.h"
#include "core/formats/vlm_thumbnail.h"
#include "core/shell/progress.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace velmora {

const char vlm_identification[] =
    "Velmora layered image file (.vlm): a header, then each layer with its position, opacity, blend mode, mask "
    "and text, the selection and saved selections, preview and the vector path; pixels are BMP files, bzip2 or raw.";
// Every later header field follows this text directly, so a change in its length would move them
// all, including the patched preview offset.
static_assert(sizeof(vlm_identification) == 216 + 1);

namespace {

constexpr const char* write_error = "@ch_error";
// Derived from the layout below: 216 identification bytes, 40 spaces and the 256-byte unsigned
// signature area make 512. Sixteen bytes of flags, sizes and counts follow, so the preview's u32
// offset starts at 528 and its size follows.
constexpr std::uint64_t vlm_thumbnail_place_offset = 528; // the header's preview offset and size

// Saturates rather than wraps: -5 gives 0 and 70000 gives 65535.
std::uint16_t clamp_u16(std::int64_t value)
{
    return std::uint16_t(std::clamp<std::int64_t>(value, 0, 0xFFFF));
}

std::uint8_t clamp_u8(std::int64_t value)
{
    return std::uint8_t(std::clamp<std::int64_t>(value, 0, 0xFF));
}

void f64(tbyte_writer& out, double value)
{
    // The double's IEEE bits are stored as two 32-bit words, low word first.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    out.u32(std::uint32_t(bits));
    out.u32(std::uint32_t(bits >> 32));
}

// Where the file goes, piece by piece: bytes laid out by the writer, and
// BMP streams written straight from a raster's rows.
class tvlm_sink {
public:
    virtual ~tvlm_sink() = default;
    virtual void put(std::span<const std::uint8_t> bytes) = 0;
    virtual void put_bitmap(const Tfbitmap& bitmap, bmp_depth depth) = 0;
    // Rewrites bytes already put (the preview's place, known only at the end).
    virtual void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Counts all bytes put so far, and so gives the file offset of the next byte.
    virtual std::uint64_t position() const = 0;
};

// Size of an uncompressed pixel stream, which the 32-bit size fields must hold.
std::uint64_t raw_stream_size(const Tfbitmap& bitmap, bmp_depth depth)
{
    const std::uint64_t size = bmp_stream_size(bitmap, depth);
    if (size > UINT32_MAX)
        throw velmora_error(write_error, "a raster is too large for the file");
    return size;
}

void check_writable(const tdocument& doc)
{
    // Each limit matches a 16-bit header field. Saved selections allow one fewer, because the
    // written count also includes the current selection.
    if (doc.layers.empty())
        throw velmora_error(write_error, "the document has no layers");
    if (doc.width() < 1 || doc.height() < 1 || doc.width() > 0xFFFF || doc.height() > 0xFFFF)
        throw velmora_error(write_error, "the document is larger than 65535 pixels on a side");
    if (doc.layers.size() > 0xFFFF)
        throw velmora_error(write_error, "more than 65535 layers");
    if (doc.saved_selections.size() + 1 > 0xFFFF)
        throw velmora_error(write_error, "more than 65534 saved selections");
}

// Writes the file layer by layer: each record goes out with its pixel stream
// (raw from the raster's rows, or compressed one raster at a time), so that
// no more than one compressed raster is ever held beside the document.
void write_vlm_pieces(tvlm_sink& out, const tdocument& doc, const tvlm_write_options& options, bool use_progress)
{
    check_writable(doc);
    const bool compressed = options.compressed;
    tbyte_writer w(false);
    w.reserve(vlm_header_size + vlm_layer_record_size);
    // Moves the staged fixed fields into the sink and empties the writer; it must run before any
    // stream, or the record would land after its own pixels.
    auto put_pending = [&] {
        out.put(w.buffer());
        w.buffer().clear();
    };
    // The compressed bytes are taken by value and moved in, so they are freed once this call
    // returns.
    auto put_stream = [&](std::vector<std::uint8_t> packed, const Tfbitmap& bitmap, bmp_depth depth) {
        put_pending();
        if (compressed)
            out.put(packed);
        else
            out.put_bitmap(bitmap, depth);
    };

    // In raw mode nothing is produced here; the sink writes the rows itself and the size comes
    // from raw_stream_size.
    auto stream = [&](const Tfbitmap& bitmap, bmp_depth depth) -> std::vector<std::uint8_t> {
        if (compressed)
            return bzip2_bmp(bitmap, depth);
        return {};
    };

    // Header.
    w.text(vlm_identification);
    w.text(std::string(40, ' '));
    if (options.signature) {
        std::string author = vlm_file_text(options.signature->author, vlm_author_capacity);
        author.resize(vlm_author_capacity, ' ');
        std::string copyright = vlm_file_text(options.signature->copyright, vlm_copyright_capacity);
        copyright.resize(vlm_copyright_capacity, ' ');
        w.text("Author:");
        w.text(author);
        w.text(".");
        w.text("Copyright info:");
        w.text(copyright);
        w.text(".");
    } else {
        w.zeros(256);
    }
    std::size_t text_layers = 0;
    for (const auto& layer : doc.layers)
        if (layer->text.is_text)
            ++text_layers;
    // The count goes into a single header byte, and the loop at the end writes at most this many
    // text records.
    text_layers = std::min(text_layers, vlm_max_text_records);
    w.u8(1);
    w.u8(0);
    w.u16(std::uint16_t(doc.width()));
    w.u16(std::uint16_t(doc.height()));
    w.u16(std::uint16_t(doc.layers.size()));
    // An invalid current layer is stored as 0, the background.
    w.u16(std::uint16_t(doc.valid_layer(doc.current_layer) ? doc.current_layer : 0));
    w.u8(doc.mask_editing ? 1 : 0);
    w.u8(1);
    w.u8(compressed ? 1 : 0);
    w.u8(doc.path_count > 0 ? 1 : 0);
    w.zeros(2);
    w.u32(0); // thumbnail offset, patched below
    w.u32(0); // thumbnail size
    f64(w, options.view.path_state[0]);
    f64(w, options.view.path_state[1]);
    w.u8(std::uint8_t(text_layers));
    // Nothing has been put yet, so the writer's position is the header's length so far; the zeros
    // pad it out to vlm_header_size.
    w.zeros(vlm_header_size - w.position());

    // Layers, background first.
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
        const tcalque& layer = *doc.layers[i];
        // The background is stored at 24 bits, without mask or offset; the other layers are stored
        // at 32 bits.
        const bmp_depth depth = i == 0 ? bmp_depth::bits24 : bmp_depth::bits32;
        const tcalque* mask = (i > 0 && layer.mask) ? layer.mask.get() : nullptr;
        // Compression happens before the record is laid out, because the record carries the
        // stream's size.
        std::vector<std::uint8_t> packed = stream(layer.bitmap, depth);
        std::vector<std::uint8_t> packed_mask;
        if (mask)
            packed_mask = stream(mask->bitmap, bmp_depth::bits32);
        const std::uint64_t size = compressed ? packed.size() : raw_stream_size(layer.bitmap, depth);
        const std::uint64_t mask_size = !mask        ? 0
                                        : compressed ? packed_mask.size()
                                                     : raw_stream_size(mask->bitmap, bmp_depth::bits32);

        // The layer stores top before left, while the mask below stores left before top.
        w.s32(i == 0 ? 0 : layer.top);
        w.s32(i == 0 ? 0 : layer.left);
        w.u16(clamp_u16(layer.bitmap.width()));
        w.u16(clamp_u16(layer.bitmap.height()));
        w.s32(mask ? mask->left : 0);
        w.s32(mask ? mask->top : 0);
        const std::string name = vlm_file_text(layer.name, vlm_name_capacity);
        w.u8(std::uint8_t(name.size()));
        w.text(name);
        w.zeros(vlm_name_capacity - name.size());
        w.u8(layer.selected ? 1 : 0);
        w.u8(clamp_u8(layer.opacity));
        w.u8(layer.visible);
        w.u8(layer.blend_mode);
        w.u8(layer.preserve_transparency);
        w.u8(mask ? 1 : 0);
        w.u8(layer.mask_enabled);
        w.zeros(2);
        w.u32(std::uint32_t(size));
        w.u32(std::uint32_t(mask_size));
        // The layer's stream comes right after its record, and the mask's after that, in the order
        // of the two sizes just written.
        put_stream(std::move(packed), layer.bitmap, depth);
        if (mask)
            put_stream(std::move(packed_mask), mask->bitmap, bmp_depth::bits32);
        if (use_progress)
            progress_step();
    }

    // Selections: the current one first, then the saved ones in list order.
    std::vector<const tselection*> selections;
    if (doc.has_selection)
        selections.push_back(&doc.selection);
    for (const auto& saved : doc.saved_selections)
        selections.push_back(saved.get());
    // The count includes the current selection, and the next byte tells a reader whether the first
    // entry is that selection.
    w.u16(std::uint16_t(selections.size()));
    w.u8(doc.has_selection ? 1 : 0);
    w.u8(options.view.selection_visible ? 1 : 0);
    for (const tselection* selection : selections) {
        std::vector<std::uint8_t> packed = stream(selection->mask, bmp_depth::bits32);
        const std::uint64_t size = compressed ? packed.size() : raw_stream_size(selection->mask, bmp_depth::bits32);
        w.s32(selection->left);
        w.s32(selection->top);
        w.u16(clamp_u16(selection->mask.width()));
        w.u16(clamp_u16(selection->mask.height()));
        w.u32(std::uint32_t(size));
        put_stream(std::move(packed), selection->mask, bmp_depth::bits32);
    }
    if (use_progress)
        progress_step();

    if (options.include_thumbnail) {
        const Tfbitmap thumbnail = make_vlm_thumbnail(doc);
        // Bytes still staged in the writer are not yet in the sink, so both positions are added.
        // The offset points at the width and height pair, while the size written to the header
        // covers only the BMP stream after it.
        const std::uint64_t offset = out.position() + w.position();
        if (offset > UINT32_MAX)
            throw velmora_error(write_error, "the file is too large for a preview offset");
        w.u16(std::uint16_t(thumbnail.width()));
        w.u16(std::uint16_t(thumbnail.height()));
        put_pending();
        out.put_bitmap(thumbnail, bmp_depth::bits24);
        tbyte_writer place(false);
        place.u32(std::uint32_t(offset));
        place.u32(std::uint32_t(bmp_stream_size(thumbnail, bmp_depth::bits24)));
        // Without a preview, the header's offset and size stay zero.
        out.patch(vlm_thumbnail_place_offset, place.buffer());
    }
    if (use_progress)
        progress_step();

    if (doc.path_count > 0) {
        const std::int32_t count = std::min(doc.path_count, path_capacity);
        w.s32(count);
        // All path_capacity points are always written, with zero points after the stored count, so
        // the block has a fixed size.
        for (std::int32_t i = 0; i < path_capacity; ++i) {
            const tpath_point point = i < count ? doc.path_points[std::size_t(i)] : tpath_point{};
            f64(w, point.x);
            f64(w, point.y);
        }
    }
    if (use_progress)
        progress_step();

    std::size_t written_texts = 0;
    for (std::size_t i = 0; i < doc.layers.size() && written_texts < text_layers; ++i) {
        if (!doc.layers[i]->text.is_text)
            continue;
        ++written_texts;
        // The layer's index goes with its record so a reader can attach the text to its layer.
        write_vlm_text_record(w, std::uint16_t(i), doc.layers[i]->text);
    }
    put_pending();
    // With the three steps above, each run takes one step per layer plus four, the total that
    // write_vlm gives its progress scope.
    if (use_progress)
        progress_step();
}

// Pieces into any byte sink (memory, or a save's temporary file), a raster
// one row at a time.
class tbyte_sink_output : public tvlm_sink {
public:
    explicit tbyte_sink_output(tbyte_sink& sink) : sink_(sink) { }

    void put(std::span<const std::uint8_t> bytes) override { sink_.write(bytes); }
    // BMP rows run bottom-up. 32-bit rows go out straight from the raster. 24-bit rows are packed
    // into one reused buffer, which starts zero-filled, so any bytes pack_row_24 does not fill
    // stay zero.
    void put_bitmap(const Tfbitmap& bitmap, bmp_depth depth) override
    {
        sink_.write(bmp_header(bitmap, depth));
        if (bitmap.empty())
            return;
        const std::size_t row_size = bmp_row_size(bitmap.width(), int(depth));
        std::vector<std::uint8_t> packed(depth == bmp_depth::bits24 ? row_size : 0, 0);
        for (std::int32_t y = bitmap.height() - 1; y >= 0; --y) {
            if (depth == bmp_depth::bits32) {
                sink_.write({bitmap.row(y), row_size});
                continue;
            }
            pack_row_24(bitmap.row(y), packed.data(), bitmap.width());
            sink_.write(packed);
        }
    }
    void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override { sink_.patch(offset, bytes); }
    std::uint64_t position() const override { return sink_.position(); }

private:
    tbyte_sink& sink_;
};

// Pieces straight to a file descriptor, for undo snapshots: small pieces
// through a buffer, 32-bit rows from the rasters with gathered writes.
class tfile_sink : public tvlm_sink {
public:
    tfile_sink(int fd, std::string name) : fd_(fd), name_(std::move(name)) { }

    // offset_ is the file offset of the buffer's first byte, so buffered bytes count as written.
    std::uint64_t position() const override { return offset_ + used_; }

    void put(std::span<const std::uint8_t> bytes) override
    {
        // A piece that would overflow the buffer flushes it first; a piece of at least the
        // buffer's size is then written directly.
        if (used_ + bytes.size() > buffer_capacity)
            flush();
        if (bytes.size() >= buffer_capacity) {
            write_all(bytes.data(), bytes.size());
            return;
        }
        std::memcpy(buffer() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }

    void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override
    {
        // The buffer is flushed first so its bytes land at their own offset. offset_ then points
        // at the target for the write and is restored afterwards, so later pieces continue at the
        // end.
        flush();
        const std::uint64_t end = std::exchange(offset_, offset);
        write_all(bytes.data(), bytes.size());
        offset_ = end;
    }

    void put_bitmap(const Tfbitmap& bitmap, bmp_depth depth) override
    {
        put(bmp_header(bitmap, depth));
        if (bitmap.empty())
            return;
        const std::size_t row_size = bmp_row_size(bitmap.width(), int(depth));
        if (depth == bmp_depth::bits32) {
            // Buffered bytes must reach the file before the rows written around the buffer. The
            // rows are gathered into batches of at most IOV_MAX.
            flush();
            std::vector<iovec> rows;
            rows.reserve(std::min<std::size_t>(std::size_t(bitmap.height()), IOV_MAX));
            for (std::int32_t y = bitmap.height() - 1; y >= 0; --y) {
                rows.push_back({const_cast<std::uint8_t*>(bitmap.row(y)), row_size});
                if (rows.size() == IOV_MAX || y == 0) {
                    write_rows(rows);
                    rows.clear();
                }
            }
            return;
        }
        for (std::int32_t y = bitmap.height() - 1; y >= 0; --y) {
            if (used_ + row_size > buffer_capacity)
                flush();
            if (row_size > buffer_capacity) { // a row wider than the buffer goes alone
                std::vector<std::uint8_t> wide(row_size, 0);
                pack_row_24(bitmap.row(y), wide.data(), bitmap.width());
                write_all(wide.data(), wide.size());
                continue;
            }
            std::uint8_t* dst = buffer() + used_;
            pack_row_24(bitmap.row(y), dst, bitmap.width());
            // The buffer is reused and never zeroed, so the row's padding is cleared here.
            std::memset(dst + 3 * std::size_t(bitmap.width()), 0, row_size - 3 * std::size_t(bitmap.width()));
            used_ += row_size;
        }
    }

    void flush()
    {
        write_all(buffer(), used_);
        used_ = 0;
    }

private:
    // One small buffer per thread, kept for the program's life: fresh pages
    // for every snapshot would cost more than the copying they serve.
    static constexpr std::size_t buffer_capacity = std::size_t(1) << 20;
    static std::uint8_t* buffer()
    {
        // 1 << 20 is one MiB per thread, so snapshots on different threads never share a buffer.
        thread_local std::unique_ptr<std::uint8_t[]> storage =
            std::make_unique_for_overwrite<std::uint8_t[]>(buffer_capacity);
        return storage.get();
    }

    [[noreturn]] void fail() const { throw velmora_error(write_error, name_ + ": " + std::strerror(errno)); }

    void write_all(const std::uint8_t* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, data, size, off_t(offset_));
            if (n < 0 && errno == EINTR)
                continue;
            // A zero-byte write counts as failure, since retrying it could loop forever; a partial
            // write just continues from where it stopped.
            if (n <= 0)
                fail();
            offset_ += std::uint64_t(n);
            data += n;
            size -= std::size_t(n);
        }
    }

    void write_rows(std::vector<iovec>& rows)
    {
        std::size_t first = 0;
        while (first < rows.size()) {
            // The count passed never exceeds IOV_MAX, the batch limit in put_bitmap. consume
            // receives the bytes written, so the next call resumes after them.
            const ssize_t n = ::pwritev(fd_, rows.data() + first, int(rows.size() - first), off_t(offset_));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail();
            offset_ += std::uint64_t(n);
            consume(rows, first, std::size_t(n));
        }
    }

    int fd_;
    std::string name_;
    std::uint64_t offset_ = 0;
    std::size_t used_ = 0;
};

} // namespace

std::vector<std::uint8_t> encode_vlm(const tdocument& doc, const tvlm_write_options& options)
{
    tvector_sink bytes;
    tbyte_sink_output out(bytes);
    write_vlm_pieces(out, doc, options, false);
    // No progress is shown for an in-memory encoding.
    return std::move(bytes.data);
}

void write_vlm(const tdocument& doc, const std::string& file_name, const tvlm_write_options& options)
{
    // The progress total is one step per layer plus four, matching the steps write_vlm_pieces
    // takes.
    std::optional<tprogress_scope> progress;
    if (options.show_progress)
        progress.emplace(options.progress_caption,
                         std::int32_t(std::min<std::size_t>(doc.layers.size() + 4, INT32_MAX)));
    tatomic_file_sink file(file_name);
    tbyte_sink_output out(file);
    try {
        write_vlm_pieces(out, doc, options, options.show_progress);
    } catch (const std::bad_alloc&) {
        throw velmora_error("@ch_no_mem", "saving " + file_name);
    }
    // commit runs only after every piece has been written; an exception skips it.
    file.commit();
}

void write_vlm_snapshot(const tdocument& doc, const std::string& file_name, const tvlm_view_state& view)
{
    tvlm_write_options options;
    options.view = view;
    // O_EXCL makes the call fail if the file already exists, and mode 0600 leaves it to the owner
    // alone.
    tfd fd(::open(file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw velmora_error(write_error, file_name + ": " + std::strerror(errno));
    try {
        tfile_sink out(fd.get(), file_name);
        write_vlm_pieces(out, doc, options, false);
        // The last buffered bytes must be flushed before closing. The fd is released so tfd does
        // not close it a second time, and a failing close is reported.
        out.flush();
        if (::close(fd.release()) != 0)
            throw velmora_error(write_error, file_name + ": " + std::strerror(errno));
    } catch (const std::bad_alloc&) {
        ::unlink(file_name.c_str());
        // On any failure the partial snapshot is removed, and running out of memory is reported as
        // "@ch_no_mem".
        throw velmora_error("@ch_no_mem", "snapshot " + file_name);
    } catch (...) {
        ::unlink(file_name.c_str());
        throw;
    }
}

} // namespace velmora
