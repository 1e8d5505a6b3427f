#pragma once

#include <string>

// The data files under resources/catalogue and resources/swatches, compiled
// into the program.
namespace velmora::embedded {

const std::string& catalogue_chaines_tsv();
const std::string& catalogue_tips_tsv();
const std::string& catalogue_windows_tsv();
const std::string& catalogue_donot_tsv();
const std::string& swatches_default_palette_txt();

} // namespace velmora::embedded
