// Readable views of Wendrith and Tolvar records, for checking a conversion.
//
// A dump is shown on a terminal and kept in logs, so texts are escaped
// (no control byte gets through) and passwords never appear: neither the
// text nor a digest, which is as good as the password.
#pragma once

#include "byte_order.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace t2w::dump {

// Printable ASCII as it is, every other byte as \xHH.
std::string escape_for_terminal(std::span<const byte> text);
// A JSON string literal in which every byte outside printable ASCII is
// \u00XX, so the exact bytes can be recovered.
std::string json_string(std::span<const byte> text);

// The bytes of the NUL-terminated text in `room`, or all of it.
std::span<const byte> text_in(std::span<const byte> room);

// One row of a dump: column names and values, in order.  Texts are kept as
// bytes so each output form can escape them its own way.
struct cell {
    enum class kind { text, number, hex_byte, boolean };
    std::string column;
    kind type;
    std::vector<byte> text;
    std::int64_t number = 0;
};

using row = std::vector<cell>;

row users_row(std::uint64_t record_number, target::record_view record);
row source_row(std::uint64_t record_number, source::record_view record);

// The headings of each kind of row, for a table.
std::vector<std::string> users_columns();
std::vector<std::string> source_columns();

// A table with a header, each column as wide as its widest value; numbers
// align right, texts left.
std::string table(const std::vector<std::string>& columns, const std::vector<row>& rows);

// One JSON object, with the fields in row order, and a line feed.
std::string json_line(const row& r);

}  // namespace t2w::dump
