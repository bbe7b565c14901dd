#include "run_summary.hpp"

#include "safe_text.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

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
        text += (i == 0 ? "" : ", ") + std::to_string(e.first[i]);
    }
    if (e.records > shown) {
        text += " and " + std::to_string(e.records - shown) + " more";
    }
    return text;
}

}  // namespace

std::string no_whole_record_reason(std::uint64_t size, std::uint32_t record_length)
{
    return std::to_string(size) + " bytes hold no whole record of " +
           std::to_string(record_length) + " bytes";
}

std::string not_converted_warning(std::uint64_t trailing, std::uint32_t record_length)
{
    return "the last " + std::to_string(trailing) + " bytes are not a whole " +
           std::to_string(record_length) + "-byte record and were not converted";
}

std::string dry_run_line(const target_outcome& target)
{
    std::string line = "dry run: a real run would have " +
                       std::string{target.created ? "created " : "replaced "} +
                       shown_as_typed(target.path);
    if (!target.backup_path.empty()) {
        line += " and kept the old one as " + shown_as_typed(target.backup_path);
    }
    return line + "; nothing was changed";
}

std::string space_words(std::uint64_t needed, std::uint64_t free)
{
    return " (" + count_of(needed, "byte", "bytes") + " needed, " + std::to_string(free) + " free)";
}

std::string written_before_failure(std::uint64_t written, std::uint64_t users)
{
    return std::to_string(written) + " of " + count_of(users, "user", "users") +
           (written == 1 ? " was" : " were") + " written before the failure";
}

std::string failed_trial_line(int status)
{
    return "dry run: a real run would have stopped here with exit code " + std::to_string(status) +
           "; nothing was changed";
}

std::vector<std::string> summary_lines(const run_report& report, const target_outcome& target,
                                       const finding_log& noted)
{
    std::vector<std::string> lines;
    lines.push_back(count_of(static_cast<std::uint64_t>(report.users), "user", "users") +
                    " converted from user.bbs (records of " + std::to_string(report.record_length) +
                    " bytes)");
    const std::string would = target.dry_run ? " would be" : "";
    lines.push_back(count_of(report.bytes_written, "byte", "bytes") +
                    (target.dry_run ? " written and discarded; " : " written; ") +
                    shown_as_typed(target.path) + would +
                    (target.created ? " created" : " replaced"));
    const std::string replaced =
        target.replaced_was_empty ? "the replaced Users, an empty file," : "the replaced Users";
    if (!target.backup_path.empty()) {
        lines.push_back(
            replaced + would + " kept as " + shown_as_typed(target.backup_path) +
            (target.backup_replaced_another ? " (in place of the earlier one)" : std::string{}));
    } else if (!target.created) {
        lines.push_back(replaced + (target.dry_run ? " would not be" : " not") +
                        " kept (-b keeps it as Users~)");
    }
    for (const auto& row : findings::kind_table) {
        const auto& e = noted.of(row.kind);
        if (row.summary_label.empty() || e.records == 0) {
            continue;
        }
        auto line = count_of(e.records, "record", "records") + " " + std::string{row.summary_label};
        const auto numbers = record_numbers(e);
        const bool fits = line.size() + 2 + numbers.size() <= summary_room;
        line += fits ? ": " + numbers : ":";
        lines.push_back(std::move(line));
        if (!fits) {
            lines.push_back("  " + numbers);
        }
    }
    return lines;
}

void end_before_replacing(const run_report& report, text_console& console)
{
    if (report.users == 0) {
        throw failure{exit_code::data_error, std::string{source_file_name},
                      no_whole_record_reason(report.trailing_bytes, report.record_length)};
    }
    console.flush();
}

run_end end_after_replacing(const run_report& report, const target_outcome& target,
                            const finding_log* noted)
{
    run_end end;
    if (report.trailing_bytes != 0) {
        end.warnings.push_back(std::string{source_file_name} + ": " +
                               not_converted_warning(report.trailing_bytes, report.record_length));
    }
    if (noted != nullptr) {
        auto summary = summary_lines(report, target, *noted);
        end.warnings.insert(end.warnings.end(), std::make_move_iterator(summary.begin()),
                            std::make_move_iterator(summary.end()));
    }
    if (target.dry_run) {
        end.warnings.push_back(dry_run_line(target));
    }
    return end;
}

}  // namespace t2w
