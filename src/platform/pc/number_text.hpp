#pragma once
// A number as a user types it on a command line, in a script or in a source's
// settings: the whole text is the number, a sign may lead (+ as well as -), and
// nothing follows it. Infinities and NaN are no numbers a user means.
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

template <typename Number>
std::optional<Number> number_in_text(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    Number value{};
    const char* const end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, value);
    if (text.empty() || fault != std::errc{} || stop != end) {
        return std::nullopt;
    }
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    return value;
}

// The number, when it lies in [lowest, highest].
template <typename Number>
std::optional<Number> number_in_range(std::string_view text, Number lowest, Number highest) {
    const std::optional<Number> value = number_in_text<Number>(text);
    return value && *value >= lowest && *value <= highest ? value : std::nullopt;
}
