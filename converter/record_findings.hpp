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
};

inline constexpr std::size_t kind_count = 7;

struct finding {
    finding_kind kind;
    std::int64_t value = 0;
    std::int64_t detail = 0;
};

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

// A stable identifier, for JSON and for tallies: "class_without_row", ...
std::string_view kind_key(finding_kind kind);

// One line of plain English for a finding, with its values, and without the
// record number or name (the caller puts those first).  A password is never
// shown.  Example: "privilege class 9 has no row of its own; it gets the
// default level 10".
std::string describe(const finding& f);

// Counts of findings by kind, for a summary.
struct tally {
    std::array<std::uint64_t, kind_count> counts{};

    void add(const record_findings& found)
    {
        for (const auto& f : found.all()) {
            ++counts[static_cast<std::size_t>(f.kind)];
        }
    }
    [[nodiscard]] std::uint64_t of(finding_kind kind) const
    {
        return counts[static_cast<std::size_t>(kind)];
    }
};

// The lines that end a plain --lint, one per kind in the order of the
// kinds, also for a kind with no finding: "class_without_row: 2".
std::vector<std::string> tally_lines(const tally& counted);

}  // namespace t2w::findings
