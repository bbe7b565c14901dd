// Layout of one Tolvar `user.bbs` record, as far as the converter reads it.
//
// The file is a bare sequence of equal-length records.  Their length is not
// fixed by the format: it is 20 times the unit byte at file offset 161, which
// is read once, from the first record.  Only the first 210 bytes of a record
// hold fields the converter uses; it keeps the first 240.
#pragma once

#include "byte_order.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace t2w::source {

inline constexpr std::size_t buffer_size = 240;
inline constexpr std::size_t first_record_size = 162;
inline constexpr std::size_t unit_offset = 161;
inline constexpr std::uint32_t unit_multiplier = 20;

using record_view = std::span<const byte, buffer_size>;

// Texts are NUL-terminated within their room; a text that fills its room
// has no NUL.  Each room runs up to the next field.
inline constexpr field user_name{0, 36};
inline constexpr field text_36{36, 36};
inline constexpr field text_72{72, 21};
inline constexpr field text_93{93, 19};
inline constexpr field password{112, 16};
inline constexpr field number_128{128, 2};
inline constexpr field mode_byte{133, 1};
inline constexpr field flags_135{135, 1};
inline constexpr field flags_138{138, 1};
inline constexpr field privilege_class{140, 2};
inline constexpr field number_176{176, 2};
inline constexpr field number_178{178, 2};
inline constexpr field number_202{202, 4};
inline constexpr field number_206{206, 4};

// The texts and the password are packed back to back; a room that overlapped
// its neighbour would let one field leak into another's copy.
static_assert(user_name.end() == text_36.offset);
static_assert(text_36.end() == text_72.offset);
static_assert(text_72.end() == text_93.offset);
static_assert(text_93.end() == password.offset);
static_assert(password.end() == number_128.offset);
static_assert(unit_offset < first_record_size);
static_assert(number_206.end() == 210 && 210 <= buffer_size);

// The shortest record a board holds (unit 9).  Every field but the two
// numbers at 202 and 206 ends within it, so a record at least this long,
// read where it lies among the bytes that follow it, differs from the same
// record followed by zeros only in those two numbers.
inline constexpr std::size_t shortest_record = 180;
static_assert(user_name.end() <= shortest_record && text_36.end() <= shortest_record &&
              text_72.end() <= shortest_record && text_93.end() <= shortest_record &&
              password.end() <= shortest_record && number_128.end() <= shortest_record &&
              mode_byte.end() <= shortest_record && flags_135.end() <= shortest_record &&
              flags_138.end() <= shortest_record && privilege_class.end() <= shortest_record &&
              number_176.end() <= shortest_record && number_178.end() <= shortest_record);
static_assert(number_202.offset >= shortest_record && number_206.offset >= shortest_record);

// Record length in bytes for a unit byte, or nothing for unit 0, which gives
// no usable length.
constexpr std::optional<std::uint32_t> record_length_for_unit(byte unit)
{
    if (unit == 0) {
        return std::nullopt;
    }
    return unit * unit_multiplier;
}

}  // namespace t2w::source
