// Readable views of Wendrith and Tolvar records, for checking a conversion.
//
// A dump is shown on a terminal and kept in logs, so texts are escaped
// (no control byte gets through) and passwords never appear: neither the
// text nor a digest, which is as good as the password.  Everything here
// works one record at a time, so a dump of any size runs in the same
// memory.
#pragma once

#include "byte_order.hpp"
#include "safe_text.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace t2w::dump {

// How the bytes from 0x80 up are shown: entry b - 0x80 is the UTF-8 of the
// character that byte stands for in some code page, or empty for a byte that
// stays escaped.  Built by the host, which knows the code pages.
struct code_page {
    std::array<std::string, 128> utf8;
};

// The code page in which byte b (0x80 up) stands for the character whose
// UTF-8 `decode(b)` gives, or for none when it gives nothing.  A character
// that is a C0 or C1 control stays escaped: it would drive the terminal as
// surely as the raw byte.
code_page make_code_page(const std::function<std::string(byte)>& decode);

// Printable ASCII as it is, every other byte as \xHH (see safe_text.hpp for
// the two forms), except that with a code page its characters from 0x80 up
// show as UTF-8.
std::string escape_for_terminal(std::span<const byte> text, text_form form,
                                const code_page* charset = nullptr);
// The same in the unambiguous form, cut to at most `width` columns: a text
// that does not fit ends in the mark `cut_mark` after as much as fits
// before it, and no escape is split.
std::string escape_cut_to(std::span<const byte> text, std::size_t width,
                          const code_page* charset = nullptr);
inline constexpr char cut_mark = '>';
// A JSON string literal in which every byte outside printable ASCII is
// \u00XX, so the exact bytes can be recovered; with a code page its
// characters from 0x80 up are written as UTF-8 instead.
std::string json_string(std::span<const byte> text, const code_page* charset = nullptr);
// A JSON string literal of a text already shown (escaped, its code page's
// characters in UTF-8): the same escapes, with the bytes from 0x80 up kept.
std::string json_text(std::string_view utf8);

// The bytes of the NUL-terminated text in `room`, or all of it.
std::span<const byte> text_in(std::span<const byte> room);

// One value of a row.  A text points into the record, which outlives the
// cell; each output form escapes it its own way.
struct cell {
    enum class kind { text, number, hex, boolean };
    kind type;
    std::span<const byte> text;
    std::int64_t number = 0;
    // For hex: the bytes shown, in order.
    std::array<byte, 4> hex{};
    std::size_t hex_count = 0;
};

enum class align { left, right };

// One column of a table or one key of a JSON object: its heading or key,
// its width in the table, how its value is made from a record and the
// record's 1-based number, and whether a text too wide for the column is
// cut (else it widens its row).
template <class Record> struct column {
    std::string_view name;
    std::size_t width;
    align alignment;
    cell (*make)(std::uint64_t record_number, Record record);
    bool cut = false;
};

using users_column = column<target::record_view>;
using source_column = column<source::record_view>;

// The table forms and the JSON forms with every field but the password's.
// The narrow tables fit an 80-column console (79 columns for every value
// the converter writes, with names cut to fit); the wide ones show more
// fields and whole names.
enum class table_form { narrow, wide };
std::span<const users_column> users_table_columns(table_form form = table_form::narrow);
std::span<const users_column> users_json_fields();
std::span<const source_column> source_table_columns(table_form form = table_form::narrow);
std::span<const source_column> source_json_fields();

// The table is laid out from fixed widths, so each row goes out as soon as
// it is read.  A value wider than its column widens its own row only,
// unless the column cuts it.
void append_table_cell(std::string& out, std::size_t index, std::string_view shown,
                       std::size_t shown_width, std::size_t width, align alignment, bool last);
void append_shown_cell(std::string& out, std::size_t index, const cell& c, std::size_t width,
                       align alignment, bool last, bool cut, const code_page* charset);
void append_json_member(std::string& out, std::string_view key, const cell& c,
                        const code_page* charset);

template <class Record> std::string table_header(std::span<const column<Record>> columns)
{
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& c = columns[i];
        append_table_cell(out, i, c.name, c.name.size(), c.width, c.alignment,
                          i + 1 == columns.size());
    }
    return out + "\n";
}

// Appends the row of one record, with its line feed.
template <class Record>
void append_table_row(std::string& out, std::span<const column<Record>> columns,
                      std::uint64_t record_number, Record record,
                      const code_page* charset = nullptr)
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& c = columns[i];
        append_shown_cell(out, i, c.make(record_number, record), c.width, c.alignment,
                          i + 1 == columns.size(), c.cut, charset);
    }
    out += '\n';
}

// Appends one JSON object with the fields in order, and a line feed.  A
// non-empty `file` comes first, under the key "file".
template <class Record>
void append_json_line(std::string& out, std::span<const column<Record>> fields,
                      std::uint64_t record_number, Record record, std::span<const byte> file = {},
                      const code_page* charset = nullptr)
{
    out += '{';
    if (!file.empty()) {
        out += "\"file\":" + json_string(file, charset);
    }
    for (const auto& f : fields) {
        if (out.back() != '{') {
            out += ',';
        }
        append_json_member(out, f.name, f.make(record_number, record), charset);
    }
    out += "}\n";
}

// One-line hints for a file given as the wrong kind, with the file names
// as shown: a Tolvar file dumped as a Users file, and the two files of
// --verify given the other way round (naming the one that reads as the
// Tolvar file).
std::string source_read_as_users_hint(std::string_view file);
std::string swapped_files_hint(std::string_view source_file);

// The clause of the --verify summary for the final partial record of the
// source, which the converter leaves out: empty when there is none.
std::string left_out_of_source(std::uint64_t trailing, std::uint64_t record_length);

// The name of the target field that holds byte `offset` of a record, for a
// report of where two records differ: a JSON key, or the name of a field a
// dump does not show ("all_ones_924", "password_digest", ...), or "unused"
// for the bytes that no field covers and that are always zero.
std::string_view target_field_at(std::size_t offset);

// The two values of the field at `offset` of two target records that first
// differ there: a text (quoted, escaped), a number as the field's type reads
// it, or for bytes, and for texts that read alike, the byte at `offset` in
// hexadecimal ("0xff").  None for the password digests, which are never
// shown.
struct field_values {
    std::string expected;
    std::string found;
};
std::optional<field_values> target_values_at(std::size_t offset, std::span<const byte> expected,
                                             std::span<const byte> actual,
                                             const code_page* charset = nullptr);

}  // namespace t2w::dump
