#pragma once

#include <string_view>
#include <vector>

namespace velmora {

// Reads a decimal number (an optional sign, digits, a fraction, an exponent)
// filling the whole text; false for anything else or a non-finite value.
bool parse_number(std::string_view text, double& value);

// The items of a list written with `separator` between them ("a,b,c");
// nothing for an empty text, and a separator at the end adds no item.
std::vector<std::string_view> split_list(std::string_view text, char separator);

} // namespace velmora
