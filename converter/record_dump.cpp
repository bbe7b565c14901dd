#include "record_dump.hpp"

#include "password_digest.hpp"

#include <algorithm>
#include <array>

namespace t2w::dump {
namespace {

constexpr std::array<char, 16> hex_digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

constexpr bool printable(byte c)
{
    return c >= 0x20 && c <= 0x7E;
}

std::string hex_pair(byte c)
{
    return {hex_digits[c >> 4], hex_digits[c & 0x0F]};
}

cell text_cell(std::span<const byte> room)
{
    const auto text = text_in(room);
    return {cell::kind::text, {text.begin(), text.end()}};
}

cell number_cell(std::int64_t value)
{
    return {cell::kind::number, {}, value};
}

cell hex_cell(byte value)
{
    return {cell::kind::hex_byte, {}, value};
}

cell boolean_cell(bool value)
{
    return {cell::kind::boolean, {}, value ? 1 : 0};
}

std::string shown(const cell& c)
{
    switch (c.type) {
    case cell::kind::text:
        return escape_for_terminal(c.text);
    case cell::kind::number:
        return std::to_string(c.number);
    case cell::kind::hex_byte:
        return hex_pair(static_cast<byte>(c.number));
    case cell::kind::boolean:
        return c.number != 0 ? "yes" : "no";
    }
    return {};
}

std::string json_value(const cell& c)
{
    switch (c.type) {
    case cell::kind::text:
        return json_string(c.text);
    case cell::kind::number:
        return std::to_string(c.number);
    case cell::kind::hex_byte:
        return "\"" + hex_pair(static_cast<byte>(c.number)) + "\"";
    case cell::kind::boolean:
        return c.number != 0 ? "true" : "false";
    }
    return {};
}

std::span<const byte> bytes_of_text(std::string_view text)
{
    return {reinterpret_cast<const byte*>(text.data()), text.size()};
}

template <field F> std::int64_t signed32(target::record_view record)
{
    return static_cast<std::int32_t>(load_le32(bytes_of<F>(record)));
}

template <field F> cell users_signed32(std::uint64_t /*record_number*/, target::record_view record)
{
    return number_cell(signed32<F>(record));
}

template <field F> cell users_hex(std::uint64_t /*record_number*/, target::record_view record)
{
    return hex_cell(record[F.offset]);
}

template <field F> cell source_hex(std::uint64_t /*record_number*/, source::record_view record)
{
    return hex_cell(record[F.offset]);
}

template <field F> cell source_number16(std::uint64_t /*record_number*/, source::record_view record)
{
    return number_cell(load_le16(bytes_of<F>(record)));
}

template <field F> cell source_number32(std::uint64_t /*record_number*/, source::record_view record)
{
    return number_cell(load_le32(bytes_of<F>(record)));
}

template <class Record> cell record_number_cell(std::uint64_t record_number, Record /*record*/)
{
    return number_cell(static_cast<std::int64_t>(record_number));
}

// Short headings keep the table within a wide terminal; JSON uses the full
// names.
constexpr std::array users_table{
    users_column{"record", "record", record_number_cell<target::record_view>},
    users_column{"name", "name",
                 [](std::uint64_t, target::record_view record) {
                     return text_cell(bytes_of<target::user_name>(record));
                 }},
    users_column{"user", "user_number", users_signed32<target::user_number>},
    users_column{"level", "access_level", users_signed32<target::access_level>},
    users_column{"limit1", "first_time_limit", users_signed32<target::first_time_limit>},
    users_column{"limit2", "second_time_limit", users_signed32<target::second_time_limit>},
    users_column{"quota", "quota", users_signed32<target::quota>},
    users_column{"f642", "flags_642", users_hex<target::flags_642>},
    users_column{"f644", "flags_644", users_hex<target::flags_644>},
    users_column{"f645", "flags_645", users_hex<target::flags_645>},
    users_column{"f646", "flags_646", users_hex<target::flags_646>},
    // The digest of the empty password is the digest's start value.
    users_column{"password", "password_set",
                 [](std::uint64_t, target::record_view record) {
                     return boolean_cell(load_le32(bytes_of<target::password_digest>(record)) !=
                                         text_digest({}));
                 }},
};

constexpr std::array source_table{
    source_column{"record", "record", record_number_cell<source::record_view>},
    source_column{"name", "name",
                  [](std::uint64_t, source::record_view record) {
                      return text_cell(bytes_of<source::user_name>(record));
                  }},
    source_column{"class", "privilege_class",
                  [](std::uint64_t, source::record_view record) {
                      return number_cell(
                          load_le16_signed(bytes_of<source::privilege_class>(record)));
                  }},
    source_column{"mode", "mode_byte", source_hex<source::mode_byte>},
    source_column{"b135", "flags_135", source_hex<source::flags_135>},
    source_column{"b138", "flags_138", source_hex<source::flags_138>},
    source_column{"n128", "number_128", source_number16<source::number_128>},
    source_column{"n176", "number_176", source_number16<source::number_176>},
    source_column{"n178", "number_178", source_number16<source::number_178>},
    source_column{"n202", "number_202", source_number32<source::number_202>},
    source_column{"n206", "number_206", source_number32<source::number_206>},
    source_column{"password", "password_set",
                  [](std::uint64_t, source::record_view record) {
                      return boolean_cell(record[source::password.offset] != 0);
                  }},
};

}  // namespace

std::span<const users_column> users_columns()
{
    return users_table;
}

std::span<const source_column> source_columns()
{
    return source_table;
}

std::string escape_for_terminal(std::span<const byte> text)
{
    std::string out;
    out.reserve(text.size());
    for (const byte c : text) {
        if (printable(c)) {
            out += static_cast<char>(c);
        } else {
            out += "\\x" + hex_pair(c);
        }
    }
    return out;
}

std::string json_string(std::span<const byte> text)
{
    std::string out = "\"";
    for (const byte c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (printable(c)) {
            out += static_cast<char>(c);
        } else {
            out += "\\u00" + hex_pair(c);
        }
    }
    out += '"';
    return out;
}

std::span<const byte> text_in(std::span<const byte> room)
{
    return room.first(text_length(room));
}

std::string table(const std::vector<std::string_view>& headings, const std::vector<row>& rows)
{
    std::vector<std::size_t> widths(headings.size());
    std::ranges::transform(headings, widths.begin(),
                           [](std::string_view heading) { return heading.size(); });
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    for (const auto& r : rows) {
        auto& shown_row = cells.emplace_back();
        for (std::size_t i = 0; i < r.size() && i < widths.size(); ++i) {
            shown_row.push_back(shown(r[i]));
            widths[i] = std::max(widths[i], shown_row.back().size());
        }
    }
    // Texts align left; everything else right, under its heading.
    std::vector<bool> left(headings.size(), false);
    if (!rows.empty()) {
        for (std::size_t i = 0; i < rows.front().size() && i < left.size(); ++i) {
            left[i] = rows.front()[i].type == cell::kind::text;
        }
    }
    const auto line = [&](const auto& values) {
        std::string out;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string_view value = values[i];
            const auto pad = std::string(widths[i] - value.size(), ' ');
            if (i != 0) {
                out += "  ";
            }
            const bool last = i + 1 == values.size();
            if (left[i]) {
                out.append(value).append(last ? "" : pad);
            } else {
                out.append(pad).append(value);
            }
        }
        return out + "\n";
    };
    std::string out = line(headings);
    for (const auto& shown_row : cells) {
        out += line(shown_row);
    }
    return out;
}

std::string json_line(const std::vector<std::string_view>& keys, const row& r,
                      std::span<const byte> file)
{
    std::string out = "{";
    if (!file.empty()) {
        out += json_string(bytes_of_text("file")) + ":" + json_string(file);
    }
    for (std::size_t i = 0; i < r.size() && i < keys.size(); ++i) {
        if (out.size() > 1) {
            out += ",";
        }
        out += json_string(bytes_of_text(keys[i])) + ":" + json_value(r[i]);
    }
    return out + "}\n";
}

}  // namespace t2w::dump
