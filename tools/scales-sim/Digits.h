#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>

// Reads `length` digits at `offset` of a date-time text; nothing if they are not all there.
inline std::optional<int> DigitsAt(std::string_view text, std::size_t offset, std::size_t length)
{
    if (text.size() < offset + length) {
        return std::nullopt;
    }
    int value = 0;
    const char* first = text.data() + offset;
    const auto [end, failure] = std::from_chars(first, first + length, value);
    if (failure != std::errc() || end != first + length) {
        return std::nullopt;
    }
    return value;
}
