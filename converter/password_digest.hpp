// Case-blind password digests.
//
// The password text is not carried over.  The target keeps two 32-bit
// digests of it: a reflected CRC-32 (polynomial 0xEDB88320) that folds the
// letters a to z to capitals and skips the final inversion, over the
// password and over the password reversed (plus its length).
#pragma once

#include "byte_order.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace t2w {

inline constexpr std::uint32_t crc32_polynomial = 0xEDB88320U;

constexpr std::array<std::uint32_t, 256> make_crc32_table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1U) != 0 ? (value >> 1) ^ crc32_polynomial : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

inline constexpr auto crc32_table = make_crc32_table();
static_assert(crc32_table[1] == 0x77073096U && crc32_table[255] == 0x2D02EF8DU);

// Only ASCII letters are folded; bytes from 0x80 up are taken as they are,
// since the boards' code pages differ there.
constexpr byte fold_case(byte c)
{
    return c >= 0x61 && c <= 0x7A ? static_cast<byte>(c - 0x20) : c;
}

inline constexpr std::uint32_t digest_start = 0xFFFFFFFFU;

// The digest so far, `value`, carried over one more byte.
constexpr std::uint32_t digest_step(std::uint32_t value, byte c)
{
    return (value >> 8) ^ crc32_table[(fold_case(c) ^ value) & 0xFFU];
}

// Digest of the text in `text` up to its first NUL, or all of it when it
// holds no NUL.
constexpr std::uint32_t text_digest(std::span<const byte> text)
{
    std::uint32_t value = digest_start;
    for (const byte c : text) {
        if (c == 0) {
            break;
        }
        value = digest_step(value, c);
    }
    return value;
}

// Stores the password digest at 1180 and the reversed digest plus the
// password length, modulo 2^32, at 1184.  A 16-byte password field without
// a NUL is taken whole.
void fill_password_digests(source::record_view source, target::record_span target);

}  // namespace t2w
