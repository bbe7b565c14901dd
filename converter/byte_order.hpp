// Little-endian field access over record bytes.
//
// Both record formats are packed and little-endian, and many target fields
// sit at odd offsets, so every integer goes through these helpers instead
// of a cast.  A `field` names a byte range by offset and size; `bytes_of`
// turns it into a fixed-extent span, so a field that does not fit its
// record is a compile error rather than an overrun.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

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
    if (std::endian::native == std::endian::little && !std::is_constant_evaluated()) {
        std::uint32_t value = 0;
        std::memcpy(&value, b.data(), sizeof value);
        return value;
    }
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Eight bytes as one number, for working on a text a word at a time: one
// load on a little-endian host.
constexpr std::uint64_t load_le64(std::span<const byte, 8> b)
{
    std::uint64_t value = 0;
    if (std::endian::native == std::endian::little && !std::is_constant_evaluated()) {
        std::memcpy(&value, b.data(), sizeof value);
        return value;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        value |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    }
    return value;
}

// How many of the eight bytes of `word` (loaded by `load_le64`) come before
// its first zero byte: 8 when it holds none.  Only the lowest of the marks
// is exact; those above it may be false, and do not count.
constexpr std::size_t bytes_before_zero(std::uint64_t word)
{
    constexpr std::uint64_t low_bits = 0x0101010101010101U;
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    const auto zero_marks = (word - low_bits) & ~word & high_bits;
    return static_cast<std::size_t>(std::countr_zero(zero_marks)) / 8;
}

constexpr void store_le16(std::span<byte, 2> b, std::uint16_t value)
{
    b[0] = static_cast<byte>(value);
    b[1] = static_cast<byte>(value >> 8);
}

constexpr void store_le32(std::span<byte, 4> b, std::uint32_t value)
{
    // One store on a little-endian host; the bytes one by one make some
    // compilers assemble neighbouring fields a byte at a time.
    if (std::endian::native == std::endian::little && !std::is_constant_evaluated()) {
        std::memcpy(b.data(), &value, sizeof value);
        return;
    }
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
