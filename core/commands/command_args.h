#pragma once

#include "core/document/tfbitmap.h"
#include "core/shell/parse_text.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

enum class tcommand_param_kind : std::uint8_t {
    integer, // a whole number in [minimum, maximum], or one of `choices` by name
    text,    // free text, read by the command
};

// One parameter of a command: its key, its range and how its default reads
// in the command line's list ("255", "the current layer").
struct tcommand_param {
    std::string_view key;
    tcommand_param_kind kind = tcommand_param_kind::integer;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::string_view default_text = {};
    std::string_view help = {};
    // Names standing for minimum, minimum + 1 ... (blend modes, operations).
    std::span<const std::string_view> choices = {};
};

// The values a command runs with, as key=value texts. Whoever collects them
// (a dialog, the command line) only sets texts; the command reads each value
// through its parameter, so every way in refuses bad values with the same
// messages.
class tcommand_args {
public:
    explicit tcommand_args(std::string command_name = {}) : command_name_(std::move(command_name)) { }

    const std::string& command_name() const { return command_name_; }
    tcommand_args& set(std::string key, std::string value);
    const std::vector<std::pair<std::string, std::string>>& values() const { return values_; }

    std::optional<std::string_view> text(std::string_view key) const;
    // The number under the parameter's key (a choice by name or number),
    // `fallback` when absent; throws velmora_error("@ch_error") for a value
    // that is not a whole number in the parameter's range.
    std::int32_t integer(const tcommand_param& param, std::int32_t fallback) const;
    // Throws velmora_error("@ch_error") naming the first key not in `params`.
    void check_keys(std::span<const tcommand_param> params) const;

private:
    std::string command_name_;
    std::vector<std::pair<std::string, std::string>> values_;
};

// The colour written rrggbb under `key`, `fallback` when absent; throws
// velmora_error("@ch_error") for any other text.
TColor parse_colour(const tcommand_args& args, std::string_view key, TColor fallback);

} // namespace velmora
