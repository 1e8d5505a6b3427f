/*
 * Holds a command's key=value texts in insertion order and reads them back as whole numbers or
 * colours, checking them against parameter descriptions. Bad values raise velmora_error with
 * messages naming the key and the command, and every lookup is a linear scan.
 */
#include "core/commands/command_args.h"

#include "core/document/error.h"

#include <algorithm>
#include <cmath>

namespace velmora {

tcommand_args& tcommand_args::set(std::string key, std::string value)
{
    // Duplicate keys are kept, and text returns the first, so the earliest set wins.
    values_.emplace_back(std::move(key), std::move(value));
    return *this;
}

std::optional<std::string_view> tcommand_args::text(std::string_view key) const
{
    for (const auto& [k, v] : values_)
        if (k == key)
            return v;
    return std::nullopt;
}

std::int32_t tcommand_args::integer(const tcommand_param& param, std::int32_t fallback) const
{
    const std::optional<std::string_view> value_text = text(param.key);
    if (!value_text)
        return fallback;
    // A choice name is tried before a number and counts from minimum: choices a and b with minimum
    // 3 make "b" give 4.
    const auto named = std::find(param.choices.begin(), param.choices.end(), *value_text);
    if (named != param.choices.end())
        return param.minimum + std::int32_t(named - param.choices.begin());
    const std::string where = "'" + std::string(param.key) + "' of '" + command_name_ + "'";
    double value = 0;
    // Fractions such as 2.5 fail the truncation test.
    if (!parse_number(*value_text, value) || value != std::trunc(value))
        throw velmora_error("@ch_error", "'" + std::string(*value_text) + "' is not a whole number for " + where);
    // Both bounds are inclusive.
    if (value < param.minimum || value > param.maximum)
        throw velmora_error("@ch_error", std::string(*value_text) + " is outside " + std::to_string(param.minimum) +
                                             ".." + std::to_string(param.maximum) + " for " + where);
    return std::int32_t(value);
}

void tcommand_args::check_keys(std::span<const tcommand_param> params) const
{
    for (const auto& value : values_) {
        const std::string& key = value.first;
        // The first stored key that matches no parameter throws.
        if (std::none_of(params.begin(), params.end(), [&](const tcommand_param& p) { return p.key == key; }))
            throw velmora_error("@ch_error", "unknown parameter '" + key + "' of '" + command_name_ + "'");
    }
}

TColor parse_colour(const tcommand_args& args, std::string_view key, TColor fallback)
{
    const auto text = args.text(key);
    if (!text)
        return fallback;
    // Only an absent key falls back; present text that is not a colour throws.
    const std::optional<TColor> colour = parse_hex_colour(*text);
    if (!colour)
        throw velmora_error("@ch_error", "'" + std::string(*text) + "' is not a colour rrggbb for " + std::string(key));
    return *colour;
}

} // namespace velmora
