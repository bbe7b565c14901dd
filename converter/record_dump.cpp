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

cell text_cell(std::string column, std::span<const byte> room)
{
    const auto text = text_in(room);
    return {std::move(column), cell::kind::text, {text.begin(), text.end()}};
}

cell number_cell(std::string column, std::int64_t value)
{
    return {std::move(column), cell::kind::number, {}, value};
}

cell hex_cell(std::string column, byte value)
{
    return {std::move(column), cell::kind::hex_byte, {}, value};
}

cell boolean_cell(std::string column, bool value)
{
    return {std::move(column), cell::kind::boolean, {}, value ? 1 : 0};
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

std::int32_t signed32(std::span<const byte, 4> b)
{
    return static_cast<std::int32_t>(load_le32(b));
}

}  // namespace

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

row users_row(std::uint64_t record_number, target::record_view record)
{
    // The digest of the empty password is the digest's start value.
    const bool password_set =
        load_le32(bytes_of<target::password_digest>(record)) != text_digest({});
    return {
        number_cell("record", static_cast<std::int64_t>(record_number)),
        text_cell("name", bytes_of<target::user_name>(record)),
        number_cell("user_number", signed32(bytes_of<target::user_number>(record))),
        number_cell("access_level", signed32(bytes_of<target::access_level>(record))),
        number_cell("first_time_limit", signed32(bytes_of<target::first_time_limit>(record))),
        number_cell("second_time_limit", signed32(bytes_of<target::second_time_limit>(record))),
        number_cell("quota", signed32(bytes_of<target::quota>(record))),
        hex_cell("flags_642", record[target::flags_642.offset]),
        hex_cell("flags_644", record[target::flags_644.offset]),
        hex_cell("flags_645", record[target::flags_645.offset]),
        hex_cell("flags_646", record[target::flags_646.offset]),
        boolean_cell("password_set", password_set),
    };
}

row source_row(std::uint64_t record_number, source::record_view record)
{
    return {
        number_cell("record", static_cast<std::int64_t>(record_number)),
        text_cell("name", bytes_of<source::user_name>(record)),
        number_cell("privilege_class", load_le16_signed(bytes_of<source::privilege_class>(record))),
        hex_cell("mode_byte", record[source::mode_byte.offset]),
        hex_cell("flags_135", record[source::flags_135.offset]),
        hex_cell("flags_138", record[source::flags_138.offset]),
        number_cell("number_128", load_le16(bytes_of<source::number_128>(record))),
        number_cell("number_176", load_le16(bytes_of<source::number_176>(record))),
        number_cell("number_178", load_le16(bytes_of<source::number_178>(record))),
        number_cell("number_202", load_le32(bytes_of<source::number_202>(record))),
        number_cell("number_206", load_le32(bytes_of<source::number_206>(record))),
        boolean_cell("password_set", record[source::password.offset] != 0),
    };
}

// Short headings keep the table within a wide terminal; JSON uses the
// full column names.
std::vector<std::string> users_columns()
{
    return {"record", "name", "user", "level", "limit1", "limit2",
            "quota",  "f642", "f644", "f645",  "f646",   "password"};
}

std::vector<std::string> source_columns()
{
    return {"record", "name", "class", "mode", "b135", "b138",
            "n128",   "n176", "n178",  "n202", "n206", "password"};
}

std::string table(const std::vector<std::string>& columns, const std::vector<row>& rows)
{
    std::vector<std::size_t> widths(columns.size());
    std::ranges::transform(columns, widths.begin(),
                           [](const std::string& name) { return name.size(); });
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    for (const auto& r : rows) {
        auto& shown_row = cells.emplace_back();
        for (std::size_t i = 0; i < r.size() && i < widths.size(); ++i) {
            shown_row.push_back(shown(r[i]));
            widths[i] = std::max(widths[i], shown_row.back().size());
        }
    }
    // Texts align left; everything else right, under its header.
    std::vector<bool> left(columns.size(), false);
    if (!rows.empty()) {
        for (std::size_t i = 0; i < rows.front().size() && i < left.size(); ++i) {
            left[i] = rows.front()[i].type == cell::kind::text;
        }
    }
    const auto line = [&](const std::vector<std::string>& values) {
        std::string out;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto pad = std::string(widths[i] - values[i].size(), ' ');
            if (i != 0) {
                out += "  ";
            }
            const bool last = i + 1 == values.size();
            out += left[i] ? values[i] + (last ? "" : pad) : pad + values[i];
        }
        return out + "\n";
    };
    std::string out = line(columns);
    for (const auto& shown_row : cells) {
        out += line(shown_row);
    }
    return out;
}

std::string json_line(const row& r)
{
    std::string out = "{";
    for (std::size_t i = 0; i < r.size(); ++i) {
        const auto& c = r[i];
        if (i != 0) {
            out += ",";
        }
        out += json_string({reinterpret_cast<const byte*>(c.column.data()), c.column.size()});
        out += ":";
        switch (c.type) {
        case cell::kind::text:
            out += json_string(c.text);
            break;
        case cell::kind::number:
            out += std::to_string(c.number);
            break;
        case cell::kind::hex_byte:
            out += "\"" + hex_pair(static_cast<byte>(c.number)) + "\"";
            break;
        case cell::kind::boolean:
            out += c.number != 0 ? "true" : "false";
            break;
        }
    }
    return out + "}\n";
}

}  // namespace t2w::dump
