#pragma once

#include "core/shell/progress.h"

#include <string>
#include <vector>

namespace velmora::test {

// Keeps every text and gauge position the progress display is given.
struct tprogress_recorder : tprogress_view {
    std::vector<std::string> texts;
    std::vector<int> positions;
    void show_text(const std::string& text) override { texts.push_back(text); }
    void show_gauge(gauge_style, int position) override { positions.push_back(position); }
};

} // namespace velmora::test
