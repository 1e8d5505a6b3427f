#pragma once

#include "core/document/document.h"
#include "core/formats/byte_io.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velmora {

// Text layers in the native file: after everything else, one record of
// vlm_text_record_size bytes per text layer, which keeps the text and its
// attributes editable. Texts and names are stored in Windows-1252
// (utf8_to_cp1252).

// Converts and cuts to `capacity` characters (one byte each in the file).
std::string vlm_file_text(const std::string& text, std::size_t capacity);

void write_vlm_text_record(tbyte_writer& out, std::uint16_t layer, const ttext_layer_attributes& text);

struct tvlm_text_record {
    std::uint16_t layer = 0; // index of the layer the text belongs to
    ttext_layer_attributes text;
};

// Throws velmora_error("@ch_read_error") on lengths beyond their fields.
tvlm_text_record read_vlm_text_record(std::span<const std::uint8_t> record);

} // namespace velmora
