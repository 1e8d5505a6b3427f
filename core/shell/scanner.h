#pragma once

#include "core/document/tfbitmap.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Scanners and cameras, reached through SANE. Failures are velmora_error with
// the catalogue's key and SANE's own words as the detail.

struct tscan_source {
    std::string name; // SANE's device name, what acquire_picture takes
    std::string vendor;
    std::string model;
    std::string type;
};

std::vector<tscan_source> scan_sources();

// One picture from `device` (the first source listed when empty), at the
// device's current settings; nothing when the device says it was cancelled.
std::optional<Tfbitmap> acquire_picture(const std::string& device);

} // namespace velmora
