#include "run_summary.hpp"

#include "privilege_classes.hpp"
#include "source_record.hpp"

#include <algorithm>
#include <string_view>

namespace t2w {
namespace {

using findings::finding_kind;

std::string count_of(std::uint64_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string{n == 1 ? one : many};
}

// How the summary names the records of each kind, after their count: "2
// records <label>: 4, 9".  The file-end finding is the warning's business.
struct kind_label {
    finding_kind kind;
    std::string label;
};

std::vector<kind_label> record_kind_labels()
{
    return {
        {finding_kind::class_without_row,
         "with a privilege class that has no row of its own, given the default level " +
             std::to_string(default_class_values.access_level)},
        {finding_kind::text_fills_room, "with a text that fills its room with no NUL"},
        {finding_kind::text_36_runs_on,
         "with a 35-character text at " + std::to_string(source::text_36.offset) +
             " that runs into the text at " + std::to_string(source::text_93.offset)},
        {finding_kind::password_fills_field,
         "with a " + std::to_string(source::password.size) + "-byte password with no NUL"},
        {finding_kind::unit_differs, "whose own unit byte at " +
                                         std::to_string(source::unit_offset) +
                                         " differs from the first record's"},
        {finding_kind::control_bytes_in_name, "with control bytes in the name"},
    };
}

std::string record_numbers(const finding_log::entry& e)
{
    std::string text;
    const auto shown = std::min<std::uint64_t>(e.records, finding_log::shown_records);
    for (std::size_t i = 0; i < shown; ++i) {
        text += (i == 0 ? ": " : ", ") + std::to_string(e.first[i]);
    }
    if (e.records > shown) {
        text += " and " + std::to_string(e.records - shown) + " more";
    }
    return text;
}

}  // namespace

void finding_log::add(std::int32_t record_number, const findings::record_findings& found)
{
    for (const auto& f : found.all()) {
        auto& e = entries_[static_cast<std::size_t>(f.kind)];
        if (e.records != 0 && e.last == record_number) {
            continue;
        }
        if (e.records < shown_records) {
            e.first[static_cast<std::size_t>(e.records)] = record_number;
        }
        e.last = record_number;
        ++e.records;
    }
}

std::string no_whole_record_reason(std::uint64_t size, std::uint32_t record_length)
{
    return std::to_string(size) + " bytes hold no whole record of " +
           std::to_string(record_length) + " bytes; Users is left as it was";
}

std::string not_converted_warning(std::uint64_t trailing, std::uint32_t record_length)
{
    return "the last " + std::to_string(trailing) + " bytes are not a whole " +
           std::to_string(record_length) + "-byte record and were not converted";
}

std::vector<std::string> summary_lines(const run_report& report, const target_outcome& target,
                                       const finding_log& noted)
{
    std::vector<std::string> lines;
    lines.push_back(count_of(static_cast<std::uint64_t>(report.users), "user", "users") +
                    " converted from user.bbs (records of " + std::to_string(report.record_length) +
                    " bytes)");
    lines.push_back(count_of(report.bytes_written, "byte", "bytes") + " written; " + target.path +
                    (target.created ? " created" : " replaced"));
    if (!target.backup_path.empty()) {
        lines.push_back("the replaced Users kept as " + target.backup_path +
                        (target.backup_replaced_another
                             ? ", in place of the earlier " + target.backup_path
                             : std::string{}));
    } else if (!target.created) {
        lines.push_back("the replaced Users not kept (-b keeps it as Users~)");
    }
    for (const auto& [kind, label] : record_kind_labels()) {
        const auto& e = noted.of(kind);
        lines.push_back(count_of(e.records, "record", "records") + " " + label + record_numbers(e));
    }
    return lines;
}

}  // namespace t2w
