/*
 * Parses decimal numbers and splits separated lists for text fields, working on views without
 * copying.
 */
#include "core/shell/parse_text.h"

#include <charconv>
#include <cmath>

namespace velmora {

bool parse_number(std::string_view text, double& value)
{
    if (text.empty())
        return false;
    if (text.front() == '+')
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan", and isfinite turns both away.
    return error == std::errc{} && end == text.data() + text.size() && std::isfinite(value);
}

std::vector<std::string_view> split_list(std::string_view text, char separator)
{
    std::vector<std::string_view> items;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        items.push_back(text.substr(0, end));
        // Items are views into text, and "a,,b" gives an empty middle item.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return items;
}

} // namespace velmora
