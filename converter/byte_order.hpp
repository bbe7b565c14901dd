// Little-endian field access over record bytes.
//
// Both record formats are packed and little-endian, and many target fields
// sit at odd offsets, so every integer goes through these helpers instead
// of a cast.  A `field` names a byte range by offset and size; `bytes_of`
// turns it into a fixed-extent span, so a field that does not fit its
// record is a compile error rather than an overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace t2w {

using byte = unsigned char;

struct field {
    std::size_t offset;
    std::size_t size;

    [[nodiscard]] constexpr std::size_t end() const { return offset + size; }
};

template <field F, std::size_t N>
constexpr std::span<const byte, F.size> bytes_of(std::span<const byte, N> record)
{
    static_assert(F.end() <= N, "field lies outside its record");
    return record.template subspan<F.offset, F.size>();
}

template <field F, std::size_t N>
constexpr std::span<byte, F.size> bytes_of(std::span<byte, N> record)
{
    static_assert(F.end() <= N, "field lies outside its record");
    return record.template subspan<F.offset, F.size>();
}

// The length of the NUL-terminated text in `room`: up to its first NUL, or
// the whole room when it holds none.
constexpr std::size_t text_length(std::span<const byte> room)
{
    std::size_t length = 0;
    while (length < room.size() && room[length] != 0) {
        ++length;
    }
    return length;
}

constexpr std::uint16_t load_le16(std::span<const byte, 2> b)
{
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

constexpr std::uint32_t load_le32(std::span<const byte, 4> b)
{
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

constexpr void store_le16(std::span<byte, 2> b, std::uint16_t value)
{
    b[0] = static_cast<byte>(value);
    b[1] = static_cast<byte>(value >> 8);
}

constexpr void store_le32(std::span<byte, 4> b, std::uint32_t value)
{
    b[0] = static_cast<byte>(value);
    b[1] = static_cast<byte>(value >> 8);
    b[2] = static_cast<byte>(value >> 16);
    b[3] = static_cast<byte>(value >> 24);
}

// Signed fields are stored in two's complement; the conversions below are
// well defined in C++20.
constexpr std::int16_t load_le16_signed(std::span<const byte, 2> b)
{
    return static_cast<std::int16_t>(load_le16(b));
}

constexpr void store_le32_signed(std::span<byte, 4> b, std::int32_t value)
{
    store_le32(b, static_cast<std::uint32_t>(value));
}

}  // namespace t2w
