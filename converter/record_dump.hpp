// Readable views of Wendrith and Tolvar records, for checking a conversion.
//
// A dump is shown on a terminal and kept in logs, so texts are escaped
// (no control byte gets through) and passwords never appear: neither the
// text nor a digest, which is as good as the password.  Everything here
// works one record at a time, so a dump of any size runs in the same
// memory.
#pragma once

#include "byte_order.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <array>
#include <cstdint>
#include <functional>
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

// Printable ASCII as it is, every other byte as \xHH, except that with a
// code page its characters from 0x80 up show as UTF-8.
std::string escape_for_terminal(std::span<const byte> text, const code_page* charset = nullptr);
// A JSON string literal in which every byte outside printable ASCII is
// \u00XX, so the exact bytes can be recovered; with a code page its
// characters from 0x80 up are written as UTF-8 instead.
std::string json_string(std::span<const byte> text, const code_page* charset = nullptr);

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
    std::array<byte, 3> hex{};
    std::size_t hex_count = 0;
};

enum class align { left, right };

// One column of a table or one key of a JSON object: its heading or key,
// its width in the table, and how its value is made from a record and the
// record's 1-based number.
template <class Record> struct column {
    std::string_view name;
    std::size_t width;
    align alignment;
    cell (*make)(std::uint64_t record_number, Record record);
};

using users_column = column<target::record_view>;
using source_column = column<source::record_view>;

// The short table forms and the JSON forms with every field but the
// password's.
std::span<const users_column> users_table_columns();
std::span<const users_column> users_json_fields();
std::span<const source_column> source_table_columns();
std::span<const source_column> source_json_fields();

// The table is laid out from fixed widths, so each row goes out as soon as
// it is read.  A value wider than its column widens its own row only.
void append_table_cell(std::string& out, std::size_t index, std::string_view shown,
                       std::size_t shown_width, std::size_t width, align alignment, bool last);
void append_shown_cell(std::string& out, std::size_t index, const cell& c, std::size_t width,
                       align alignment, bool last, const code_page* charset);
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
                          i + 1 == columns.size(), charset);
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

// The name of the target field that holds byte `offset` of a record, for a
// report of where two records differ: a JSON key, or the name of a field a
// dump does not show ("all_ones_924", "password_digest", ...), or "unused"
// for the bytes that no field covers and that are always zero.
std::string_view target_field_at(std::size_t offset);

}  // namespace t2w::dump
