#include "record_dump.hpp"

#include "password_digest.hpp"

#include <algorithm>
#include <array>

namespace t2w::dump {
namespace {

// Indexed by a value from 0 to 15; append_hex_pair gets both of its indexes from one byte, so 0x3F
// gives "3f".
constexpr std::array<char, 16> hex_digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

constexpr bool printable(byte c)
{
    return c >= 0x20 && c <= 0x7E;
}

void append_hex_pair(std::string& out, byte c)
{
    out += hex_digits[c >> 4];
    out += hex_digits[c & 0x0F];
}

// The UTF-8 a code page gives for `c`, or nothing.
std::string_view decoded(byte c, const code_page* charset)
{
    // An empty result has three causes: no code page, an ASCII byte, or a slot the page left
    // empty. Callers treat them alike and show the byte their own way.
    if (charset == nullptr || c < 0x80) {
        return {};
    }
    // The page starts at 0x80, so byte 0xE9 is found in slot 0x69.
    return charset->utf8[c - 0x80U];
}

// Columns a shown text takes: UTF-8 continuation bytes take none.
std::size_t display_width(std::string_view shown)
{
    // Counts the bytes that begin a character. The two bytes C3 A9 count as one column, where
    // size() would say two and leave the row one space short.
    return static_cast<std::size_t>(std::count_if(shown.begin(), shown.end(), [](char c) {
        return (static_cast<byte>(c) & 0xC0U) != 0x80U;
    }));
}

cell text_cell(std::span<const byte> room)
{
    return {cell::kind::text, text_in(room)};
}

// 64 bits hold signed and unsigned 32-bit fields alike, so 4294967295 and -1 both keep their
// value.
cell number_cell(std::int64_t value)
{
    return {cell::kind::number, {}, value};
}

// The truth value travels in the number, 1 or 0; the renderers turn it into "yes" and "no" for a
// table or true and false for JSON.
cell boolean_cell(bool value)
{
    return {cell::kind::boolean, {}, value ? 1 : 0};
}

// The record number is unused, but all cell makers take the same two arguments so that any of them
// fits a column. The assertion stops a longer field from being cut to its first byte unnoticed.
template <field F, class Record> cell hex_of(std::uint64_t /*record_number*/, Record record)
{
    static_assert(F.size == 1);
    return {cell::kind::hex, {}, 0, {record[F.offset]}, 1};
}

template <field F, class Record> cell text_of(std::uint64_t /*record_number*/, Record record)
{
    return text_cell(bytes_of<F>(record));
}

// The bytes FF FF FF FF give -1 here and 4294967295 through unsigned32, so a column must name the
// reading that suits its field.
template <field F> cell signed32(std::uint64_t /*record_number*/, target::record_view record)
{
    return number_cell(static_cast<std::int32_t>(load_le32(bytes_of<F>(record))));
}

template <field F, class Record> cell unsigned32(std::uint64_t /*record_number*/, Record record)
{
    return number_cell(load_le32(bytes_of<F>(record)));
}

// The cast to 16 bits comes before the widening, so FF FF becomes -1 and not 65535.
template <field F> cell signed16(std::uint64_t /*record_number*/, target::record_view record)
{
    return number_cell(static_cast<std::int16_t>(load_le16(bytes_of<F>(record))));
}

template <field F> cell unsigned16(std::uint64_t /*record_number*/, source::record_view record)
{
    return number_cell(load_le16(bytes_of<F>(record)));
}

template <class Record> cell record_number_cell(std::uint64_t record_number, Record /*record*/)
{
    return number_cell(static_cast<std::int64_t>(record_number));
}

// The empty password leaves both digests at the start value (its reversed
// digest plus its length 0).  One digest alone is not enough: one password
// in 2^32 has a forward digest equal to it.
cell users_password_set(std::uint64_t /*record_number*/, target::record_view record)
{
    return boolean_cell(load_le32(bytes_of<target::password_digest>(record)) != text_digest({}) ||
                        load_le32(bytes_of<target::reversed_password_digest>(record)) !=
                            text_digest({}));
}

cell source_password_set(std::uint64_t /*record_number*/, source::record_view record)
{
    // One byte is enough: a text that starts with its NUL is empty.
    return boolean_cell(record[source::password.offset] != 0);
}

// Read as signed, unlike the other 16-bit source numbers: FF FF shows as -1 here and as 65535
// through unsigned16.
cell privilege_class(std::uint64_t /*record_number*/, source::record_view record)
{
    return number_cell(load_le16_signed(bytes_of<source::privilege_class>(record)));
}

// The four flag bytes in one column keep the narrow table within 80
// columns.
cell users_flags(std::uint64_t /*record_number*/, target::record_view record)
{
    // The last value tells the renderers how many of the bytes count. Four pairs with three spaces
    // between them fill the 11 columns of "flags".
    return {cell::kind::hex,
            {},
            0,
            {record[target::flags_642.offset], record[target::flags_644.offset],
             record[target::flags_645.offset], record[target::flags_646.offset]},
            4};
}

// The three bit-set bytes in one column keep the table narrow.
cell source_bits(std::uint64_t /*record_number*/, source::record_view record)
{
    // Three pairs and two spaces fill the 8 columns of "bits".
    return {cell::kind::hex,
            {},
            0,
            {record[source::mode_byte.offset], record[source::flags_135.offset],
             record[source::flags_138.offset]},
            3};
}

// The unit is known by an offset and not as a field, so the byte is read directly and shown in
// decimal, 0 to 255.
cell unit_byte(std::uint64_t /*record_number*/, source::record_view record)
{
    return number_cell(record[source::unit_offset]);
}

using target::record_view;
constexpr auto L = align::left;
constexpr auto R = align::right;

// The widths hold every value the converter writes (levels to 100, limits
// to 1440, quotas to 30000) and a million records.  The narrow row is 79
// columns, names cut to 25; the wide one 98, its name column as wide as the
// 36 bytes of the name's room, so that every name of printable characters
// lines up; only one with bytes shown escaped widens its row.
constexpr std::array users_table{
    users_column{"record", 7, R, record_number_cell<record_view>},
    users_column{"name", 25, L, text_of<target::user_name, record_view>, true},
    users_column{"user", 7, R, signed32<target::user_number>},
    users_column{"level", 5, R, signed32<target::access_level>},
    users_column{"lim1", 4, R, signed32<target::first_time_limit>},
    users_column{"lim2", 4, R, signed32<target::second_time_limit>},
    users_column{"quota", 5, R, signed32<target::quota>},
    users_column{"flags", 11, L, users_flags},
    users_column{"pw", 3, R, users_password_set},
};

// The name column is not marked to be cut, so a name with escapes is shown whole. The flag bytes
// get a column each, in place of the joined one of the narrow table.
constexpr std::array users_wide_table{
    users_column{"record", 7, R, record_number_cell<record_view>},
    users_column{"name", target::user_name.size, L, text_of<target::user_name, record_view>},
    users_column{"user", 7, R, signed32<target::user_number>},
    users_column{"level", 5, R, signed32<target::access_level>},
    users_column{"lim1", 4, R, signed32<target::first_time_limit>},
    users_column{"lim2", 4, R, signed32<target::second_time_limit>},
    users_column{"quota", 5, R, signed32<target::quota>},
    users_column{"f642", 4, R, hex_of<target::flags_642, record_view>},
    users_column{"f644", 4, R, hex_of<target::flags_644, record_view>},
    users_column{"f645", 4, R, hex_of<target::flags_645, record_view>},
    users_column{"f646", 4, R, hex_of<target::flags_646, record_view>},
    users_column{"pw", 3, R, users_password_set},
};

// Adds to the widths one space between neighbouring columns, as append_table_cell writes it. The
// nine columns of the narrow Users table take 71, and 8 spaces make 79. An empty span would wrap
// the subtraction, so a table needs at least one column.
template <class Record> constexpr std::size_t row_width(std::span<const column<Record>> columns)
{
    std::size_t width = columns.size() - 1;
    for (const auto& c : columns) {
        width += c.width;
    }
    return width;
}
// Changing a width or adding a column stops the build here until the new total has been
// considered.
static_assert(row_width<record_view>(users_table) == 79 &&
              row_width<record_view>(users_wide_table) == 98);

// Every field the converter writes except the two all-ones areas (fixed
// values) and the digests (secrets).  A field that holds a copy of a source
// field is named for both places, "text_72_to_36", under the same key as in
// the source's JSON, so that one value keeps one name across the formats.
constexpr std::array users_json{
    users_column{"record", 0, R, record_number_cell<record_view>},
    users_column{"name", 0, L, text_of<target::user_name, record_view>},
    users_column{"text_72_to_36", 0, L, text_of<target::text_72_to_36, record_view>},
    users_column{"text_36_to_252", 0, L, text_of<target::text_36_to_252, record_view>},
    users_column{"text_93_to_287", 0, L, text_of<target::text_93_to_287, record_view>},
    users_column{"user_number", 0, R, signed32<target::user_number>},
    users_column{"number_176_to_558", 0, R, unsigned32<target::number_558, record_view>},
    users_column{"access_level", 0, R, signed32<target::access_level>},
    users_column{"first_time_limit", 0, R, signed32<target::first_time_limit>},
    users_column{"second_time_limit", 0, R, signed32<target::second_time_limit>},
    users_column{"number_128_to_586", 0, R, unsigned32<target::number_586, record_view>},
    users_column{"number_202_to_598", 0, R, unsigned32<target::number_598, record_view>},
    users_column{"number_206_to_602", 0, R, unsigned32<target::number_602, record_view>},
    users_column{"quota", 0, R, signed32<target::quota>},
    users_column{"quota_618", 0, R, signed32<target::quota_copy>},
    users_column{"access_level_626", 0, R, signed32<target::access_level_copy>},
    users_column{"flags_642", 0, R, hex_of<target::flags_642, record_view>},
    users_column{"flags_644", 0, R, hex_of<target::flags_644, record_view>},
    users_column{"flags_645", 0, R, hex_of<target::flags_645, record_view>},
    users_column{"flags_646", 0, R, hex_of<target::flags_646, record_view>},
    users_column{"screen_lines", 0, R, signed16<target::screen_lines>},
    users_column{"screen_columns", 0, R, signed16<target::screen_columns>},
    users_column{"number_178_to_678", 0, R, unsigned32<target::number_678, record_view>},
    users_column{"password_set", 0, R, users_password_set},
};

using source_view = source::record_view;

// The narrow row is 76 columns, names cut to 30; the wide one 104, with
// room for every name of printable characters, as in the Users table.
constexpr std::array source_table{
    source_column{"record", 7, R, record_number_cell<source_view>},
    source_column{"name", 30, L, text_of<source::user_name, source_view>, true},
    source_column{"class", 6, R, privilege_class},
    source_column{"bits", 8, L, source_bits},
    source_column{"n128", 5, R, unsigned16<source::number_128>},
    source_column{"n176", 5, R, unsigned16<source::number_176>},
    source_column{"n178", 5, R, unsigned16<source::number_178>},
    source_column{"pw", 3, R, source_password_set},
};

// Ten columns are enough for the largest unsigned 32-bit number, 4294967295, in n202 and n206, and
// five for 65535 in the 16-bit ones.
constexpr std::array source_wide_table{
    source_column{"record", 7, R, record_number_cell<source_view>},
    source_column{"name", source::user_name.size, L, text_of<source::user_name, source_view>},
    source_column{"class", 6, R, privilege_class},
    source_column{"bits", 8, L, source_bits},
    source_column{"n128", 5, R, unsigned16<source::number_128>},
    source_column{"n176", 5, R, unsigned16<source::number_176>},
    source_column{"n178", 5, R, unsigned16<source::number_178>},
    source_column{"n202", 10, R, unsigned32<source::number_202, source_view>},
    source_column{"n206", 10, R, unsigned32<source::number_206, source_view>},
    source_column{"pw", 3, R, source_password_set},
};

// The wide row is 95 columns of cells and 9 spaces.
static_assert(row_width<source_view>(source_table) == 76 &&
              row_width<source_view>(source_wide_table) == 104);

// Every field the converter reads, the password excepted; the ones copied
// to the target under the target's keys.
constexpr std::array source_json{
    source_column{"record", 0, R, record_number_cell<source_view>},
    source_column{"name", 0, L, text_of<source::user_name, source_view>},
    source_column{"text_36_to_252", 0, L, text_of<source::text_36, source_view>},
    source_column{"text_72_to_36", 0, L, text_of<source::text_72, source_view>},
    source_column{"text_93_to_287", 0, L, text_of<source::text_93, source_view>},
    source_column{"number_128_to_586", 0, R, unsigned16<source::number_128>},
    source_column{"mode_byte", 0, R, hex_of<source::mode_byte, source_view>},
    source_column{"flags_135", 0, R, hex_of<source::flags_135, source_view>},
    source_column{"flags_138", 0, R, hex_of<source::flags_138, source_view>},
    source_column{"privilege_class", 0, R, privilege_class},
    source_column{"unit_161", 0, R, unit_byte},
    source_column{"number_176_to_558", 0, R, unsigned16<source::number_176>},
    source_column{"number_178_to_678", 0, R, unsigned16<source::number_178>},
    source_column{"number_202_to_598", 0, R, unsigned32<source::number_202, source_view>},
    source_column{"number_206_to_602", 0, R, unsigned32<source::number_206, source_view>},
    source_column{"password_set", 0, R, source_password_set},
};

// How a field's value reads in a report of where two records differ.
enum class value_kind {
    text,             // the NUL-terminated text in its room
    signed_number,    // a signed 32-bit or 16-bit number, by the field's size
    unsigned_number,  // an unsigned 32-bit number
    bytes,            // the byte at the offset, in hexadecimal
    secret,           // never shown
};

// A row of target_fields. `where` decides which offsets belong to the field, and `kind` how
// field_value reads it; the kind must suit the size, since a number is read from exactly 2 or 4
// bytes.
struct named_field {
    field where;
    std::string_view name;
    value_kind kind;
};

using V = value_kind;

// Every target field in offset order, under its JSON key where it has one.
constexpr std::array target_fields{
    named_field{target::user_name, "name", V::text},
    named_field{target::text_72_to_36, "text_72_to_36", V::text},
    named_field{target::text_36_to_252, "text_36_to_252", V::text},
    named_field{target::text_93_to_287, "text_93_to_287", V::text},
    named_field{target::user_number, "user_number", V::signed_number},
    named_field{target::number_558, "number_176_to_558", V::unsigned_number},
    named_field{target::access_level, "access_level", V::signed_number},
    named_field{target::first_time_limit, "first_time_limit", V::signed_number},
    named_field{target::second_time_limit, "second_time_limit", V::signed_number},
    named_field{target::number_586, "number_128_to_586", V::unsigned_number},
    named_field{target::number_598, "number_202_to_598", V::unsigned_number},
    named_field{target::number_602, "number_206_to_602", V::unsigned_number},
    named_field{target::quota, "quota", V::signed_number},
    named_field{target::quota_copy, "quota_618", V::signed_number},
    named_field{target::access_level_copy, "access_level_626", V::signed_number},
    named_field{target::flags_642, "flags_642", V::bytes},
    named_field{target::flags_644, "flags_644", V::bytes},
    named_field{target::flags_645, "flags_645", V::bytes},
    named_field{target::flags_646, "flags_646", V::bytes},
    named_field{target::screen_lines, "screen_lines", V::signed_number},
    named_field{target::screen_columns, "screen_columns", V::signed_number},
    named_field{target::number_678, "number_178_to_678", V::unsigned_number},
    named_field{target::all_ones_924, "all_ones_924", V::bytes},
    named_field{target::all_ones_1052, "all_ones_1052", V::bytes},
    named_field{target::password_digest, "password_digest", V::secret},
    named_field{target::reversed_password_digest, "reversed_password_digest", V::secret},
};

// Checks neighbours only, which is enough to rule out any overlap. Gaps are allowed: after a field
// that ends at 36 the next may start at 36 or at 40, but not at 35. An offset therefore lies in at
// most one field, and the lookups can stop at their first match.
constexpr bool in_offset_order()
{
    for (std::size_t i = 1; i < target_fields.size(); ++i) {
        if (target_fields[i - 1].where.end() > target_fields[i].where.offset) {
            return false;
        }
    }
    return true;
}
static_assert(in_offset_order());

}  // namespace

// Any form but the wide one gets the narrow table. The span views a constant table and stays valid
// as long as the program runs.
std::span<const users_column> users_table_columns(table_form form)
{
    if (form == table_form::wide) {
        return users_wide_table;
    }
    return users_table;
}

std::span<const users_column> users_json_fields()
{
    return users_json;
}

std::span<const source_column> source_table_columns(table_form form)
{
    if (form == table_form::wide) {
        return source_wide_table;
    }
    return source_table;
}

std::span<const source_column> source_json_fields()
{
    return source_json;
}

namespace {

// Whether the UTF-8 of one character is a C0 or C1 control character.
bool is_control(const std::string& utf8)
{
    // An empty text passes both tests as no control character; make_code_page then stores it as it
    // is, which means the byte has no character.
    if (utf8.size() == 1) {
        const auto c = static_cast<byte>(utf8[0]);
        return c < 0x20 || c == 0x7F;
    }
    // U+0080 to U+009F are C2 80 to C2 9F.
    return utf8.size() == 2 && static_cast<byte>(utf8[0]) == 0xC2 &&
           static_cast<byte>(utf8[1]) < 0xA0;
}

}  // namespace

// Builds the table for the upper half of the byte values. A byte that decodes to a control
// character keeps an empty slot, so it is shown escaped and cannot act on the terminal: one that
// decodes to C2 85 is dropped, one that gives C2 A0 is kept.
code_page make_code_page(const std::function<std::string(byte)>& decode)
{
    code_page page;
    // The counter is wider than a byte, because a byte would wrap from 0xFF to 0 and the loop
    // would not end.
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        auto utf8 = decode(static_cast<byte>(b));
        if (!is_control(utf8)) {
            page.utf8[b - 0x80] = std::move(utf8);
        }
    }
    return page;
}

namespace {

// Appends how `c` is shown and returns the columns it takes.
std::size_t append_shown_byte(std::string& out, byte c, text_form form, const code_page* charset)
{
    // A decoded character counts as one column however many bytes it adds, which agrees with
    // display_width.
    if (const auto utf8 = decoded(c, charset); !utf8.empty()) {
        out += utf8;
        return 1;
    }
    // Here the length of the text is also its width.
    const auto shown = show_byte(c, form);
    out += shown.text();
    return shown.size;
}

}  // namespace

std::string escape_for_terminal(std::span<const byte> text, text_form form,
                                const code_page* charset)
{
    std::string out;
    // Enough while each byte shows as one; escapes and decoded characters make the string grow
    // beyond it.
    out.reserve(text.size());
    for (const byte c : text) {
        append_shown_byte(out, c, form, charset);
    }
    return out;
}

// Shows a text within `width` columns, ending it with the mark if something had to go. With width
// 4, "abcd" comes back whole, while "abcde" becomes "abc" and the mark. The mark is counted as one
// column.
std::string escape_cut_to(std::span<const byte> text, std::size_t width, const code_page* charset)
{
    std::string out;
    std::size_t used = 0;
    std::size_t fits_before_mark = 0;  // the length of `out` that leaves room for the mark
    for (const byte c : text) {
        used += append_shown_byte(out, c, text_form::unambiguous, charset);
        // The character that went too far is already in `out`, so the text is taken back to the
        // last length that left a column free. With width 5, two letters followed by a four-column
        // escape reach 6 and are cut to the two letters and the mark.
        if (used > width) {
            out.resize(fits_before_mark);
            out += cut_mark;
            return out;
        }
        // Moves only between whole characters, so a cut never splits an escape or a UTF-8
        // sequence. At exactly `width` it stays behind, as the text may yet go on and need the
        // mark.
        if (used < width) {
            fits_before_mark = out.size();
        }
    }
    return out;
}

namespace {

// The one JSON string writer: quotes and backslashes escaped, printable
// ASCII as it is, the bytes from 0x80 up as they stand (`utf8`) or as the
// code page's characters, every other byte \u00XX.
std::string json_of(std::span<const byte> text, const code_page* charset, bool utf8)
{
    std::string out = "\"";
    for (const byte c : text) {
        // Must come before the test for printable characters, which would let both through and so
        // end or corrupt the JSON string.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (printable(c) || (utf8 && c >= 0x80)) {
            out += static_cast<char>(c);
        } else if (const auto decoded_utf8 = decoded(c, charset); !decoded_utf8.empty()) {
            out += decoded_utf8;
        } else {
            out += "\\u00";
            append_hex_pair(out, c);
        }
    }
    out += '"';
    return out;
}

}  // namespace

// Bytes from 0x80 up are never copied raw, so without a code page the output is pure ASCII
// whatever the record holds.
std::string json_string(std::span<const byte> text, const code_page* charset)
{
    return json_of(text, charset, false);
}

// For text that is already UTF-8. Its bytes from 0x80 up are copied unchecked, so the caller must
// be sure of the encoding.
std::string json_text(std::string_view utf8)
{
    return json_of({reinterpret_cast<const byte*>(utf8.data()), utf8.size()}, nullptr, true);
}

// Returns a view into `room` and not a copy, so it lasts no longer than the record's buffer.
std::span<const byte> text_in(std::span<const byte> room)
{
    return room.first(text_length(room));
}

// `shown_width` is passed separately because it counts columns, while shown.size() counts bytes.
// "42" in a right-aligned column of 7 gets five spaces before it.
void append_table_cell(std::string& out, std::size_t index, std::string_view shown,
                       std::size_t shown_width, std::size_t width, align alignment, bool last)
{
    if (index != 0) {
        out += ' ';
    }
    // Both are unsigned, so a text wider than its column must be caught here or the padding would
    // wrap to a huge count. Such a text is written whole and widens the row.
    const auto pad = width > shown_width ? width - shown_width : 0;
    if (alignment == align::right) {
        out.append(pad, ' ');
        out += shown;
    } else {
        out += shown;
        // Nothing trails the last column.
        if (!last) {
            out.append(pad, ' ');
        }
    }
}

// `cut` affects text alone. A number too wide for its column pushes the row out and loses no
// digits.
void append_shown_cell(std::string& out, std::size_t index, const cell& c, std::size_t width,
                       align alignment, bool last, bool cut, const code_page* charset)
{
    std::string shown;
    switch (c.type) {
    case cell::kind::text:
        shown = cut ? escape_cut_to(c.text, width, charset)
                    : escape_for_terminal(c.text, text_form::unambiguous, charset);
        break;
    case cell::kind::number:
        shown = std::to_string(c.number);
        break;
    case cell::kind::hex:
        for (std::size_t i = 0; i < c.hex_count; ++i) {
            if (i != 0) {
                shown += ' ';
            }
            append_hex_pair(shown, c.hex[i]);
        }
        break;
    case cell::kind::boolean:
        shown = c.number != 0 ? "yes" : "no";
        break;
    }
    // Measured after escaping and decoding, as the padding must fit what is seen.
    append_table_cell(out, index, shown, display_width(shown), width, alignment, last);
}

// Writes the key and the value; the commas and braces are the caller's. The key is not escaped, so
// it must be plain text, as the keys in the column tables are.
void append_json_member(std::string& out, std::string_view key, const cell& c,
                        const code_page* charset)
{
    out += '"';
    out += key;
    out += "\":";
    switch (c.type) {
    case cell::kind::text:
        out += json_string(c.text, charset);
        break;
    case cell::kind::number:
        out += std::to_string(c.number);
        break;
    case cell::kind::hex:
        out += '"';
        // The pairs run together here, without the spaces of the table: 01 and 0a give "010a".
        for (std::size_t i = 0; i < c.hex_count; ++i) {
            append_hex_pair(out, c.hex[i]);
        }
        out += '"';
        break;
    case cell::kind::boolean:
        out += c.number != 0 ? "true" : "false";
        break;
    }
}

std::string source_read_as_users_hint(std::string_view file)
{
    return "hint: " + std::string{file} + " reads as a Tolvar user file; --source shows it";
}

std::string swapped_files_hint(std::string_view source_file)
{
    return "hint: the files look swapped; --verify takes the Tolvar file (here " +
           std::string{source_file} + ") first";
}

// The text starts with a space so that it can follow the file's name directly. With 10 bytes left
// over and records of 100 it reads " without its last 10 bytes, which are not a whole 100-byte
// record"; with none it is empty.
std::string left_out_of_source(std::uint64_t trailing, std::uint64_t record_length)
{
    if (trailing == 0) {
        return {};
    }
    return " without its last " + std::to_string(trailing) + " bytes, which are not a whole " +
           std::to_string(record_length) + "-byte record";
}

std::string_view target_field_at(std::size_t offset)
{
    for (const auto& f : target_fields) {
        // A field's end is its first offset outside, so a boundary belongs to the field that
        // starts there.
        if (offset >= f.where.offset && offset < f.where.end()) {
            return f.name;
        }
    }
    // Reached for offsets in a gap between the fields or past the last one.
    return "unused";
}

namespace {

// The same search as target_field_at, but it gives the whole row, whose kind target_values_at
// needs. Null stands for an offset outside the named fields.
const named_field* target_field_holding(std::size_t offset)
{
    for (const auto& f : target_fields) {
        if (offset >= f.where.offset && offset < f.where.end()) {
            return &f;
        }
    }
    return nullptr;
}

// The offset must lie within the record; it is not checked.
std::string byte_at(std::span<const byte> record, std::size_t offset)
{
    std::string out = "0x";
    append_hex_pair(out, record[offset]);
    return out;
}

// Words the whole field, not just the part from the differing offset on, so a difference in the
// third byte of a number still shows the full number. The record must be long enough to hold the
// field.
std::string field_value(const named_field& f, std::span<const byte> record,
                        const code_page* charset)
{
    const auto bytes = record.subspan(f.where.offset, f.where.size);
    switch (f.kind) {
    case value_kind::text:
        return "\"" + escape_for_terminal(text_in(bytes), text_form::unambiguous, charset) + "\"";
    case value_kind::signed_number:
        // Two-byte fields, such as the screen sizes, have their own signed load; the others must
        // be 4 bytes long.
        return f.where.size == 2
                   ? std::to_string(load_le16_signed(bytes.first<2>()))
                   : std::to_string(static_cast<std::int32_t>(load_le32(bytes.first<4>())));
    case value_kind::unsigned_number:
        return std::to_string(load_le32(bytes.first<4>()));
    case value_kind::bytes:
    // target_values_at deals with these two kinds itself and does not call this function for them.
    case value_kind::secret:
        break;
    }
    return {};
}

}  // namespace

// Chooses how to word a difference: nothing for a secret, the field's two values if they read
// differently, and otherwise the two bytes at the offset.
std::optional<field_values> target_values_at(std::size_t offset, std::span<const byte> expected,
                                             std::span<const byte> actual, const code_page* charset)
{
    const auto* f = target_field_holding(offset);
    // Tested first, because the fallback at the end would otherwise put bytes of a digest into the
    // report.
    if (f != nullptr && f->kind == value_kind::secret) {
        return std::nullopt;
    }
    if (f != nullptr && f->kind != value_kind::bytes) {
        field_values values{field_value(*f, expected, charset), field_value(*f, actual, charset)};
        // Texts that read alike differ after their NUL: the bytes tell.
        if (values.expected != values.found) {
            return values;
        }
    }
    // Also serves unnamed offsets and the fields shown as bytes. If both names read "Ann" but the
    // bytes after the NUL are x and y, the values are 0x78 and 0x79.
    return field_values{byte_at(expected, offset), byte_at(actual, offset)};
}

}  // namespace t2w::dump
