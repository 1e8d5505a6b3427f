/*
 * Reads pictures from SANE devices and turns them into an opaque Tfbitmap. Each public call opens
 * its own SANE session through tsane_session, so sane_init and sane_exit bracket the listing or
 * the scan. acquire_picture opens the device with tsane_device and reads frames until one is
 * marked last. picture_from_frames then merges them. Every SANE failure becomes a velmora_error
 * through fail, and the holders cancel, close and exit on the way out, including when an exception
 * leaves the call.
 */
#include "core/shell/scanner.h"

#include "core/document/error.h"

#include <sane/sane.h>

#include <algorithm>

namespace velmora {

namespace {

[[noreturn]] void fail(SANE_Status status)
{
    // sane_strstatus gives SANE's own text for the status, which becomes the error's detail.
    throw velmora_error("@ch_scan_failed", sane_strstatus(status));
}

// SANE is set up for one conversation and closed after it, so that a source
// plugged in meanwhile shows the next time.
class tsane_session {
public:
    tsane_session()
    {
        SANE_Int version = 0;
        // No authorisation callback is passed to sane_init.
        if (const SANE_Status status = sane_init(&version, nullptr); status != SANE_STATUS_GOOD)
            fail(status);
    }
    ~tsane_session() { sane_exit(); }
    tsane_session(const tsane_session&) = delete;
    tsane_session& operator=(const tsane_session&) = delete;
};

class tsane_device {
public:
    explicit tsane_device(const std::string& name)
    {
        if (const SANE_Status status = sane_open(name.c_str(), &handle_); status != SANE_STATUS_GOOD)
            fail(status);
    }
    ~tsane_device()
    {
        // Cancelling before closing ends any scan still in progress, as when a read throws midway.
        sane_cancel(handle_);
        sane_close(handle_);
    }
    tsane_device(const tsane_device&) = delete;
    tsane_device& operator=(const tsane_device&) = delete;
    SANE_Handle handle() const { return handle_; }

private:
    SANE_Handle handle_ = nullptr;
};

std::vector<tscan_source> listed_sources()
{
    const SANE_Device** devices = nullptr;
    // SANE_FALSE asks for network devices as well as local ones.
    if (const SANE_Status status = sane_get_devices(&devices, SANE_FALSE); status != SANE_STATUS_GOOD)
        fail(status);
    std::vector<tscan_source> sources;
    // The array ends with a null entry; its strings are copied into std::string while the session
    // still holds them.
    for (const SANE_Device** d = devices; d && *d; ++d)
        sources.push_back({(*d)->name, (*d)->vendor, (*d)->model, (*d)->type});
    return sources;
}

struct tframe {
    SANE_Parameters parameters{};
    std::vector<std::uint8_t> bytes;

    // Integer division counts whole lines only, so a trailing partial line is dropped.
    std::int32_t lines() const { return std::int32_t(bytes.size() / std::size_t(parameters.bytes_per_line)); }
    int channels() const { return parameters.format == SANE_FRAME_RGB ? 3 : 1; }

    // Sample `channel` of pixel x on `line`, as a byte.
    std::uint8_t sample(std::int32_t x, std::int32_t line, int channel) const
    {
        const std::uint8_t* row = bytes.data() + std::size_t(line) * std::size_t(parameters.bytes_per_line);
        const std::size_t index = std::size_t(x) * std::size_t(channels()) + std::size_t(channel);
        switch (parameters.depth) {
        case 1: {
            // 1-bit samples are packed most significant bit first: sample index 10 is in byte 1,
            // shifted right by 5.
            const bool set = (row[index / 8] >> (7 - index % 8)) & 1;
            // A set bit is black in a grey picture and full intensity in a colour one.
            return (set != (parameters.format == SANE_FRAME_GRAY)) ? 255 : 0;
        }
        case 16: {
            std::uint16_t value = 0; // host byte order
            std::copy_n(row + 2 * index, 2, reinterpret_cast<std::uint8_t*>(&value));
            // (v + 128) / 257 scales 0..65535 to 0..255 with rounding: 65535 gives 255 and 32896
            // gives 128.
            return std::uint8_t((value + 128u) / 257u);
        }
        default: return row[index];
        }
    }
};

void check_parameters(const SANE_Parameters& p)
{
    const bool known_format = p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB || p.format == SANE_FRAME_RED ||
                              p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
    const bool known_depth = p.depth == 1 || p.depth == 8 || p.depth == 16;
    const std::int64_t bits_per_line = std::int64_t(p.pixels_per_line) * (p.format == SANE_FRAME_RGB ? 3 : 1) * p.depth;
    // Rejects formats, depths and widths the sampling cannot read, and lines too short for their
    // pixels. For example, 100 RGB pixels at 8 bits need at least 300 bytes per line.
    if (!known_format || !known_depth || p.pixels_per_line <= 0 || p.pixels_per_line > max_raster_side ||
        std::int64_t(p.bytes_per_line) * 8 < bits_per_line)
        throw velmora_error("@ch_scan_failed", "unsupported picture layout from the device");
    // A non-positive line count means the length is unknown, so the raster size check is left to
    // read_frame's byte limit.
    if (p.lines > 0)
        check_raster_size(p.pixels_per_line, p.lines);
}

// Reads one frame; false when the device says the scan was cancelled.
bool read_frame(SANE_Handle handle, tframe& frame)
{
    // sane_start runs for every frame, so each pass of a three-pass colour scan is started
    // separately.
    if (const SANE_Status status = sane_start(handle); status == SANE_STATUS_CANCELLED)
        return false;
    else if (status != SANE_STATUS_GOOD)
        fail(status);
    if (const SANE_Status status = sane_get_parameters(handle, &frame.parameters); status != SANE_STATUS_GOOD)
        fail(status);
    check_parameters(frame.parameters);
    // A hand scanner does not know its number of lines: the raster's limit bounds it.
    const std::size_t most_bytes =
        std::size_t(frame.parameters.bytes_per_line) *
        std::size_t(frame.parameters.lines > 0 ? frame.parameters.lines
                                               : max_raster_pixels / frame.parameters.pixels_per_line);
    std::vector<SANE_Byte> buffer(64 * 1024);
    for (;;) {
        SANE_Int length = 0;
        const SANE_Status status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
        if (status == SANE_STATUS_EOF)
            break;
        if (status == SANE_STATUS_CANCELLED)
            return false;
        if (status != SANE_STATUS_GOOD)
            fail(status);
        // Checked before storing, so an unknown-length scan stops at max_raster_pixels /
        // pixels_per_line lines.
        if (frame.bytes.size() + std::size_t(length) > most_bytes)
            throw velmora_error("@ch_scan_failed", "the device sent more lines than it announced");
        // Only the length bytes that sane_read filled are kept; the 64 KiB buffer is reused on
        // each read.
        frame.bytes.insert(frame.bytes.end(), buffer.begin(), buffer.begin() + length);
    }
    return true;
}

Tfbitmap picture_from_frames(const std::vector<tframe>& frames)
{
    const std::int32_t width = frames.front().parameters.pixels_per_line;
    // Passes may differ in line count; the picture takes the shortest so every sample stays within
    // each frame's bytes.
    std::int32_t height = frames.front().lines();
    for (const tframe& frame : frames) {
        if (frame.parameters.pixels_per_line != width)
            throw velmora_error("@ch_scan_failed", "the colour passes differ in width");
        height = std::min(height, frame.lines());
    }
    if (height == 0)
        throw velmora_error("@ch_scan_failed", "the device sent no picture");
    Tfbitmap picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = picture.pixel(x, y);
            pixel[alpha_byte] = 255;
            // A grey frame fills all three channels; red, green and blue passes each fill one
            // channel; a later frame overwrites an earlier one on the same channel.
            for (const tframe& frame : frames)
                switch (frame.parameters.format) {
                case SANE_FRAME_RGB:
                    pixel[red_byte] = frame.sample(x, y, 0);
                    pixel[green_byte] = frame.sample(x, y, 1);
                    pixel[blue_byte] = frame.sample(x, y, 2);
                    break;
                case SANE_FRAME_RED: pixel[red_byte] = frame.sample(x, y, 0); break;
                case SANE_FRAME_GREEN: pixel[green_byte] = frame.sample(x, y, 0); break;
                case SANE_FRAME_BLUE: pixel[blue_byte] = frame.sample(x, y, 0); break;
                default: pixel[red_byte] = pixel[green_byte] = pixel[blue_byte] = frame.sample(x, y, 0); break;
                }
        }
    return picture;
}

} // namespace

std::vector<tscan_source> scan_sources()
{
    const tsane_session session;
    return listed_sources();
}

std::optional<Tfbitmap> acquire_picture(const std::string& device)
{
    const tsane_session session;
    std::string name = device;
    // An empty name picks the first listed source; finding no source at all is an error rather
    // than an empty result.
    if (name.empty()) {
        const std::vector<tscan_source> sources = listed_sources();
        if (sources.empty())
            throw velmora_error("@ch_no_scan_source", {});
        name = sources.front().name;
    }
    const tsane_device opened(name);
    std::vector<tframe> frames;
    do {
        frames.emplace_back();
        if (!read_frame(opened.handle(), frames.back()))
            return std::nullopt;
    } while (!frames.back().parameters.last_frame);
    return picture_from_frames(frames);
}

} // namespace velmora
