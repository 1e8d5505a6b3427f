#pragma once

// Pieces the PSD reader and writer share.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::psd {

// Our tagged block holding the mode byte, for modes the format cannot name.
inline constexpr std::string_view own_blend_key = "vlBm";

inline constexpr std::uint8_t flag_protect_transparency = 0x01;
inline constexpr std::uint8_t flag_hidden = 0x02;
inline constexpr std::uint8_t mask_flag_disabled = 0x02;

// The name PSD files' blend-mode key stands for ("Soft Light" for "sLit"),
// empty when it is none we know.
std::string_view blend_key_name(std::string_view key);

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
std::string latin1_to_utf8(std::string_view text);
// Characters outside Latin-1 become '?'.
std::string utf8_to_latin1(std::string_view text);

} // namespace velmora::psd
