// Text from outside shown where it could act on a terminal.
//
// User names are typed by the boards' remote callers and file names by
// anyone; shown raw, an escape sequence among them would drive the
// operator's terminal.  Every byte outside printable ASCII is therefore
// shown as \xhh, and the backslash as \\ so that what is shown reads back
// without doubt.
#pragma once

#include "byte_order.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace t2w {

// The characters one byte is shown as: 1, 2 or 4 of them.
struct shown_byte {
    std::array<char, 4> chars{};
    std::size_t size = 0;

    [[nodiscard]] std::string_view text() const { return {chars.data(), size}; }
};

constexpr shown_byte show_byte(byte c)
{
    constexpr std::string_view hex_digits = "0123456789abcdef";
    if (c == '\\') {
        return {{'\\', '\\'}, 2};
    }
    if (c >= 0x20 && c <= 0x7E) {
        return {{static_cast<char>(c)}, 1};
    }
    return {{'\\', 'x', hex_digits[c >> 4], hex_digits[c & 0x0F]}, 4};
}

std::string shown_safely(std::span<const byte> text);
std::string shown_safely(std::string_view text);

}  // namespace t2w
