// Layout of one Wendrith `Users` record and the direct-field translation.
//
// A record is 1266 packed little-endian bytes.  Every byte that no field
// below covers is zero.  Texts are NUL-terminated; a text's room is the
// space up to the next written field.  A record is built from a template
// that already holds every byte that is the same in all records, so that
// building one writes only what the user decides.
#pragma once

#include "byte_order.hpp"
#include "source_record.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace t2w::target {

inline constexpr std::size_t record_size = 1266;

using record_span = std::span<byte, record_size>;
using record_view = std::span<const byte, record_size>;
using record_buffer = std::array<byte, record_size>;

inline constexpr field user_name{0, 36};          // the source text at 0, the user name
inline constexpr field text_72_to_36{36, 216};    // the source text at 72
inline constexpr field text_36_to_252{252, 35};   // the source text at 36
inline constexpr field text_93_to_287{287, 244};  // the source text at 93
inline constexpr field user_number{531, 4};
inline constexpr field number_558{558, 4};
inline constexpr field access_level{566, 4};
inline constexpr field first_time_limit{578, 4};
inline constexpr field second_time_limit{582, 4};
inline constexpr field number_586{586, 4};
inline constexpr field number_598{598, 4};
inline constexpr field number_602{602, 4};
inline constexpr field quota{614, 4};
inline constexpr field quota_copy{618, 4};
inline constexpr field access_level_copy{626, 4};
inline constexpr field flags_642{642, 1};
inline constexpr field flags_644{644, 1};
inline constexpr field flags_645{645, 1};
inline constexpr field flags_646{646, 1};
inline constexpr field screen_lines{650, 2};
inline constexpr field screen_columns{652, 2};
inline constexpr field number_678{678, 4};
inline constexpr field all_ones_924{924, 128};
inline constexpr field all_ones_1052{1052, 128};
inline constexpr field password_digest{1180, 4};
inline constexpr field reversed_password_digest{1184, 4};

static_assert(user_name.end() == text_72_to_36.offset);
static_assert(text_72_to_36.end() == text_36_to_252.offset);
static_assert(text_36_to_252.end() == text_93_to_287.offset);
static_assert(text_93_to_287.end() == user_number.offset);
static_assert(all_ones_924.end() == all_ones_1052.offset);
static_assert(all_ones_1052.end() == password_digest.offset);
static_assert(reversed_password_digest.end() <= record_size);

inline constexpr std::int16_t screen_line_count = 24;
inline constexpr std::int16_t screen_column_count = 80;

// Zero everywhere but the fixed values: the two all-ones areas and the
// screen size.  The flag bytes are zero too.
constexpr record_buffer make_record_template()
{
    record_buffer record{};
    const record_span all{record};
    for (auto& b : bytes_of<all_ones_924>(all)) {
        b = 0xFF;
    }
    for (auto& b : bytes_of<all_ones_1052>(all)) {
        b = 0xFF;
    }
    store_le16(bytes_of<screen_lines>(all), static_cast<std::uint16_t>(screen_line_count));
    store_le16(bytes_of<screen_columns>(all), static_cast<std::uint16_t>(screen_column_count));
    return record;
}

inline constexpr record_buffer record_template = make_record_template();

// The name as stored in a target record: its bytes up to the NUL, never
// beyond the 36-byte room (a full room has no NUL, and byte 36 already
// belongs to the next text).
std::span<const byte> stored_name(record_view record);

// Fills the fields copied from the source record and the user number into
// a record that holds the template's bytes everywhere else (the text rooms
// must be zero past what is copied).  Every byte of these fields is
// written, so the record may also be one built before from another source.
// Touches no field that the class, flag or password translations write.
// The source record is `record_length` bytes long, at least
// `source::shortest_record` (the whole view when it holds zeros past the
// record): a field past its end is taken as zero, whatever bytes the view
// holds there.
void fill_direct_fields(source::record_view source, std::size_t record_length,
                        std::int32_t record_number, record_span target);

}  // namespace t2w::target
