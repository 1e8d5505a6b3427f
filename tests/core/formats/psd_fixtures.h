#pragma once

// Small PSD files laid out as other programs write them, for the reader's
// tests and the editor's.

#include "core/formats/byte_io.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

using bytes = std::vector<std::uint8_t>;

// Builds small PSD files the way other writers lay them out.
struct tpsd_builder {
    std::uint16_t channels = 3, depth = 8, mode = 3;
    std::int32_t width = 2, height = 2;
    tbyte_writer out{true};

    void header(std::span<const std::uint8_t> mode_data = {})
    {
        out.text("8BPS");
        out.u16(1);
        out.zeros(6);
        out.u16(channels);
        out.u32(std::uint32_t(height));
        out.u32(std::uint32_t(width));
        out.u16(depth);
        out.u16(mode);
        out.u32(std::uint32_t(mode_data.size()));
        out.bytes(mode_data);
        out.u32(0);
    }
    // A raw composite of per-channel sample lists.
    void composite(const std::vector<bytes>& planes)
    {
        out.u32(0);
        out.u16(0);
        for (const bytes& p : planes)
            out.bytes(p);
    }
};

struct tfixture_layer {
    std::int32_t top, left, bottom, right;
    std::vector<std::pair<std::int16_t, bytes>> channels; // raw samples per channel
    std::string key = "norm";
    std::uint8_t flags = 0;
    std::string name;
    std::uint32_t divider = 0;
    std::vector<std::pair<std::string, bytes>> blocks = {}; // further tagged blocks: key, contents
};

// A 4 x 4 RGB file of these layers, with a raw composite of three planes when given.
inline bytes layered_file(const std::vector<tfixture_layer>& layers, bool negative_count = false,
                          const std::vector<bytes>& composite = {})
{
    tpsd_builder b;
    b.width = 4;
    b.height = 4;
    b.header();
    tbyte_writer& o = b.out;
    const std::size_t section = o.grow(4);
    const std::size_t info = o.grow(4);
    o.s16(std::int16_t(negative_count ? -int(layers.size()) : int(layers.size())));
    for (const auto& l : layers) {
        o.s32(l.top);
        o.s32(l.left);
        o.s32(l.bottom);
        o.s32(l.right);
        o.u16(std::uint16_t(l.channels.size()));
        for (const auto& [id, data] : l.channels) {
            o.s16(id);
            o.u32(std::uint32_t(data.size() + 2));
        }
        o.text("8BIM");
        o.text(l.key);
        o.u8(255);
        o.u8(0);
        o.u8(l.flags);
        o.u8(0);
        const std::size_t extra = o.grow(4);
        o.u32(0);
        o.u32(0);
        o.u8(std::uint8_t(l.name.size()));
        o.text(l.name);
        o.zeros((l.name.size() + 4) / 4 * 4 - 1 - l.name.size());
        if (l.divider) {
            o.text("8BIMlsct");
            o.u32(4);
            o.u32(l.divider);
        }
        for (const auto& [key, contents] : l.blocks) {
            o.text("8BIM" + key);
            o.u32(std::uint32_t(contents.size()));
            o.bytes(contents);
        }
        o.patch_u32(extra, std::uint32_t(o.position() - extra - 4));
    }
    for (const auto& l : layers)
        for (const auto& [id, data] : l.channels) {
            o.u16(0);
            o.bytes(data);
        }
    o.patch_u32(info, std::uint32_t(o.position() - info - 4));
    o.u32(0);
    o.patch_u32(section, std::uint32_t(o.position() - section - 4));
    if (!composite.empty()) {
        o.u16(0);
        for (const bytes& plane : composite)
            o.bytes(plane);
    }
    return o.buffer();
}

// What other programs' users make: a Screen layer over transparency under a
// Levels adjustment layer, and the composite their program stored, white
// around the layer's square of (210, 110, 60).
inline bytes psd_beyond_layers()
{
    const bytes square = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    std::vector<bytes> composite;
    for (std::uint8_t value : {210, 110, 60}) {
        bytes plane(16, 255);
        for (std::size_t i = 0; i < 16; ++i)
            if (square[i])
                plane[i] = value;
        composite.push_back(plane);
    }
    const std::vector<tfixture_layer> layers = {
        {1,
         1,
         3,
         3,
         {{-1, bytes(4, 255)}, {0, bytes(4, 200)}, {1, bytes(4, 100)}, {2, bytes(4, 50)}},
         "scrn",
         0,
         "Screen"},
        {0, 0, 0, 0, {}, "norm", 0, "Levels", 0, {{"levl", bytes(4, 0)}}},
    };
    return layered_file(layers, false, composite);
}

} // namespace velmora::test
