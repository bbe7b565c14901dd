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
#include <string_view>
#include <vector>

namespace t2w::dump {

// Printable ASCII as it is, every other byte as \xHH.
std::string escape_for_terminal(std::span<const byte> text);
// A JSON string literal in which every byte outside printable ASCII is
// \u00XX, so the exact bytes can be recovered.
std::string json_string(std::span<const byte> text);

// The bytes of the NUL-terminated text in `room`, or all of it.
std::span<const byte> text_in(std::span<const byte> room);

// One value of a row.  Texts are kept as bytes so each output form can
// escape them its own way.
struct cell {
    enum class kind { text, number, hex_byte, boolean };
    kind type;
    std::vector<byte> text;
    std::int64_t number = 0;
};

using row = std::vector<cell>;

// One column of a dump: its short table heading, its JSON key and how its
// value is made from a record and the record's 1-based number.
template <class Record> struct column {
    std::string_view heading;
    std::string_view key;
    cell (*make)(std::uint64_t record_number, Record record);
};

using users_column = column<target::record_view>;
using source_column = column<source::record_view>;

std::span<const users_column> users_columns();
std::span<const source_column> source_columns();

template <class Record>
row make_row(std::span<const column<Record>> columns, std::uint64_t record_number, Record record)
{
    row r;
    r.reserve(columns.size());
    for (const auto& c : columns) {
        r.push_back(c.make(record_number, record));
    }
    return r;
}

template <class Record>
std::vector<std::string_view> headings(std::span<const column<Record>> columns)
{
    std::vector<std::string_view> out;
    for (const auto& c : columns) {
        out.push_back(c.heading);
    }
    return out;
}

template <class Record> std::vector<std::string_view> keys(std::span<const column<Record>> columns)
{
    std::vector<std::string_view> out;
    for (const auto& c : columns) {
        out.push_back(c.key);
    }
    return out;
}

// A table with a header, each column as wide as its widest value; numbers
// align right, texts left.
std::string table(const std::vector<std::string_view>& headings, const std::vector<row>& rows);

// One JSON object with the values under `keys`, in order, and a line feed.
// A non-empty `file` comes first, under the key "file".
std::string json_line(const std::vector<std::string_view>& keys, const row& r,
                      std::span<const byte> file = {});

}  // namespace t2w::dump
