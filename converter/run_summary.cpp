#include "run_summary.hpp"

#include "safe_text.hpp"

#include <algorithm>
#include <string_view>

namespace t2w {
namespace {

std::string count_of(std::uint64_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string{n == 1 ? one : many};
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
    lines.push_back(count_of(report.bytes_written, "byte", "bytes") + " written; " +
                    shown_as_typed(target.path) + (target.created ? " created" : " replaced"));
    if (!target.backup_path.empty()) {
        const auto backup = shown_as_typed(target.backup_path);
        lines.push_back("the replaced Users kept as " + backup +
                        (target.backup_replaced_another ? ", in place of the earlier " + backup
                                                        : std::string{}));
    } else if (!target.created) {
        lines.push_back("the replaced Users not kept (-b keeps it as Users~)");
    }
    for (const auto& row : findings::kind_table) {
        if (row.summary_label.empty()) {
            continue;
        }
        const auto& e = noted.of(row.kind);
        lines.push_back(count_of(e.records, "record", "records") + " " +
                        std::string{row.summary_label} + record_numbers(e));
    }
    return lines;
}

}  // namespace t2w
