// Text from outside shown where it could act on a terminal.
//
// User names are typed by the boards' remote callers and file names by
// anyone; shown raw, an escape sequence among them would drive the
// operator's terminal.  Every byte outside printable ASCII (the C0 controls,
// DEL, the C1 controls 0x80 to 0x9F that some terminals obey, and the rest
// of the eight-bit bytes) is therefore shown as \xhh.
//
// Two forms differ only in the backslash:
// - unambiguous, for the names inside records: the backslash is shown as
//   \\, so the byte ESC (\x1b) and the four characters \x1b (\\x1b) read
//   back without doubt;
// - as typed, for paths and words from the command line: the backslash
//   stays single, so a Windows path reads as the operator typed it.
#pragma once

#include "byte_order.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace t2w {

enum class text_form { unambiguous, as_typed };

// What a byte is, for showing it.
enum class byte_kind : unsigned char { printable, backslash, escaped };

inline constexpr std::array<byte_kind, 256> byte_kinds = [] {
    std::array<byte_kind, 256> kinds{};
    for (std::size_t b = 0; b < kinds.size(); ++b) {
        kinds[b] = b >= 0x20 && b <= 0x7E ? byte_kind::printable : byte_kind::escaped;
    }
    kinds['\\'] = byte_kind::backslash;
    return kinds;
}();

static_assert(byte_kinds[0x1B] == byte_kind::escaped && byte_kinds[0x7F] == byte_kind::escaped &&
              byte_kinds[0x9B] == byte_kind::escaped && byte_kinds['~'] == byte_kind::printable);

// The characters one byte is shown as: 1, 2 or 4 of them.
struct shown_byte {
    std::array<char, 4> chars{};
    std::size_t size = 0;

    // Not on a temporary: the view would outlive the characters.
    [[nodiscard]] std::string_view text() const& { return {chars.data(), size}; }
    std::string_view text() const&& = delete;
};

constexpr shown_byte show_byte(byte c, text_form form)
{
    constexpr std::string_view hex_digits = "0123456789abcdef";
    switch (byte_kinds[c]) {
    case byte_kind::printable:
        return {{static_cast<char>(c)}, 1};
    case byte_kind::backslash:
        return form == text_form::unambiguous ? shown_byte{{'\\', '\\'}, 2} : shown_byte{{'\\'}, 1};
    case byte_kind::escaped:
        break;
    }
    return {{'\\', 'x', hex_digits[c >> 4], hex_digits[c & 0x0F]}, 4};
}

// Appends `text` in `form` to `out`.
void append_shown(std::string& out, std::span<const byte> text, text_form form);

std::string shown_safely(std::span<const byte> text, text_form form);
std::string shown_safely(std::string_view text, text_form form);

// A path or a word from the command line, as typed.
inline std::string shown_as_typed(std::string_view text)
{
    return shown_safely(text, text_form::as_typed);
}

}  // namespace t2w
