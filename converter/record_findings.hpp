// What in a Tolvar record will not come through the conversion cleanly.
//
// The converter copies every record whatever it holds; these are the cases
// an operator wants to hear about before trusting the result.  Both the
// dump's lint and the converter's summary use this one detection, so they
// never disagree.
#pragma once

#include "byte_order.hpp"
#include "source_record.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace t2w::findings {

enum class finding_kind : std::uint8_t {
    class_without_row,      // value: the class; detail: the default access level it gets
    text_fills_room,        // value: source offset of the text; detail: its room in bytes
    text_36_runs_on,        // value: 36; detail: 93, the text it runs into
    password_fills_field,   // value: 112; detail: 16
    unit_differs,           // value: the record's own byte 161; detail: the first record's
    control_bytes_in_name,  // value: offset of the first control byte; detail: how many
    partial_record,         // value: bytes of the partial record; detail: the record length
    // The file as a whole, which the converter refuses without --force:
    wendrith_users_file,  // value: its records; detail: 1266, their length
    unit_below_9,         // value: record 1's unit byte at 161; detail: the record length
};

struct finding {
    finding_kind kind;
    std::int64_t value = 0;
    std::int64_t detail = 0;
};

// The line of each kind (see `describe`), defined beside the detection.
namespace line_of {
std::string class_without_row(const finding& f);
std::string text_fills_room(const finding& f);
std::string text_36_runs_on(const finding& f);
std::string password_fills_field(const finding& f);
std::string unit_differs(const finding& f);
std::string control_bytes_in_name(const finding& f);
std::string partial_record(const finding& f);
std::string wendrith_users_file(const finding& f);
std::string unit_below_9(const finding& f);
}  // namespace line_of

// Everything said about one kind of finding.
struct kind_row {
    finding_kind kind;
    // A stable identifier, for JSON: "class_without_row", ...
    std::string_view key;
    // One line of plain English for a finding, with its values.
    std::string (*line)(const finding& f);
    // How the converter's -v summary names the records of this kind, after
    // their count: "2 records <label>: 4, 9".  Empty for the findings on
    // the whole file, which are the warning's or the refusal's business.  The numbers in it are
    // checked against the record format beside the detection.  Short enough
    // that the line with its count and two record numbers fits 80 columns.
    std::string_view summary_label;
};

inline constexpr std::array kind_table{
    kind_row{finding_kind::class_without_row, "class_without_row", line_of::class_without_row,
             "with a class that has no row (given level 10)"},
    kind_row{finding_kind::text_fills_room, "text_fills_room", line_of::text_fills_room,
             "with a text that fills its room with no NUL"},
    kind_row{finding_kind::text_36_runs_on, "text_36_runs_on", line_of::text_36_runs_on,
             "with a 35-character text at 36 running into 93"},
    kind_row{finding_kind::password_fills_field, "password_fills_field",
             line_of::password_fills_field, "with a 16-byte password with no NUL"},
    kind_row{finding_kind::unit_differs, "unit_differs", line_of::unit_differs,
             "whose unit byte at 161 differs from record 1's"},
    kind_row{finding_kind::control_bytes_in_name, "control_bytes_in_name",
             line_of::control_bytes_in_name, "with control bytes in the name"},
    kind_row{finding_kind::partial_record, "partial_record", line_of::partial_record, ""},
    kind_row{finding_kind::wendrith_users_file, "wendrith_users_file", line_of::wendrith_users_file,
             ""},
    kind_row{finding_kind::unit_below_9, "unit_below_9", line_of::unit_below_9, ""},
};

inline constexpr std::size_t kind_count = kind_table.size();

// The table holds each kind once, at the index of its value.
constexpr bool kinds_in_order()
{
    for (std::size_t i = 0; i < kind_table.size(); ++i) {
        if (static_cast<std::size_t>(kind_table[i].kind) != i || kind_table[i].key.empty()) {
            return false;
        }
    }
    return true;
}
static_assert(kinds_in_order());

constexpr const kind_row& row_of(finding_kind kind)
{
    return kind_table[static_cast<std::size_t>(kind)];
}

// One record can hold each kind once, except text_fills_room, which can hold
// for all four texts.
inline constexpr std::size_t max_per_record = 9;

struct record_findings {
    std::array<finding, max_per_record> items{};
    std::size_t count = 0;

    // Not on a temporary: the span would outlive the findings it shows.
    [[nodiscard]] std::span<const finding> all() const& { return {items.data(), count}; }
    std::span<const finding> all() const&& = delete;
    [[nodiscard]] bool empty() const { return count == 0; }
};

// Inspects one record as read into the run's buffer.  `record_length` is the
// file's record length, 20 times the unit byte at file offset 161; when it
// is below 162 the record holds no unit byte of its own and nothing is said
// about it.  Findings come in the order of the kinds above; never
// partial_record.
record_findings inspect_record(source::record_view record, std::uint32_t record_length);

// The finding for a file that ends `trailing` bytes into a record, or an
// empty set when `trailing` is 0.
record_findings inspect_file_end(std::uint64_t trailing, std::uint32_t record_length);

// The kind's stable identifier (see `kind_row::key`).
constexpr std::string_view kind_key(finding_kind kind)
{
    return row_of(kind).key;
}

// One line of plain English for a finding, with its values, and without the
// record number or name (the caller puts those first).  A password is never
// shown.  Example: "privilege class 9 has no row of its own; it gets the
// default level 10".
inline std::string describe(const finding& f)
{
    return row_of(f.kind).line(f);
}

// Counts of findings by kind, for the end of a lint.
struct tally {
    std::array<std::uint64_t, kind_count> counts{};

    void add(const finding& f) { ++counts[static_cast<std::size_t>(f.kind)]; }
    [[nodiscard]] std::uint64_t of(finding_kind kind) const
    {
        return counts[static_cast<std::size_t>(kind)];
    }
};

// The lines that end a plain --lint, one per kind in the order of the
// kinds, also for a kind with no finding: "class_without_row: 2".
std::vector<std::string> tally_lines(const tally& counted);

}  // namespace t2w::findings

namespace t2w {

// The records that showed each kind of finding, counted once per record
// however often the kind occurs in it, with the first few record numbers.
class finding_log {
public:
    static constexpr std::size_t shown_records = 5;

    struct entry {
        std::uint64_t records = 0;
        std::array<std::int32_t, shown_records> first{};
        std::int32_t last = 0;
    };

    // Records arrive in file order, one call each.
    void add(std::int32_t record_number, const findings::record_findings& found);
    [[nodiscard]] const entry& of(findings::finding_kind kind) const
    {
        return entries_[static_cast<std::size_t>(kind)];
    }

private:
    std::array<entry, findings::kind_count> entries_{};
};

}  // namespace t2w
