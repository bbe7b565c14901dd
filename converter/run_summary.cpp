/*
 * Puts a run's outcome into words, as lines for standard error and as one JSON object. Around the
 * replacement of Users the order is fixed: `end_before_replacing` may still stop the run, and
 * `end_after_replacing` then collects the warnings, taking the verbose ones from `summary_lines`.
 * The JSON path is separate: `summary_object_head` appends members to a single string and leaves
 * it open at the status, which `summary_object` fills in. The functions share no state; each works
 * from the values it is handed.
 */
#include "run_summary.hpp"

#include "record_dump.hpp"
#include "safe_text.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace t2w {
namespace {

// Only exactly 1 takes the singular, so zero reads "0 bytes".
std::string count_of(std::uint64_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string{n == 1 ? one : many};
}

// Lists the record numbers kept in the entry, then how many more there were: seven records give
// five numbers and " and 2 more".
std::string record_numbers(const finding_log::entry& e)
{
    std::string text;
    // `records` goes on counting past the numbers kept, so this bound keeps the loop inside
    // `first`.
    const auto shown = std::min<std::uint64_t>(e.records, finding_log::shown_records);
    for (std::size_t i = 0; i < shown; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(e.first[i]);
    }
    if (e.records > shown) {
        text += " and " + std::to_string(e.records - shown) + " more";
    }
    return text;
}

// The result goes into the object as a complete JSON value; callers put no quotes of their own
// around it.
std::string json_bytes(std::string_view text)
{
    return dump::json_string({reinterpret_cast<const byte*>(text.data()), text.size()});
}

// What became of Users, as the summary's "fate" says it.
std::string_view fate_key(const run_facts& facts)
{
    // Interruption is looked at before failure, and replacement before creation, so a run with
    // both flags set reports "replaced".
    if (facts.interrupted) {
        return facts.interrupted_after_replacing  ? "replaced"
               : facts.interrupted_after_creating ? "created_empty"
                                                  : "left_as_it_was";
    }
    // The two fates that only break share the answer after the switch: the old Users is still
    // there.
    if (facts.failure) {
        switch (facts.failure->fate) {
        case users_fate::replaced:
            return "replaced";
        case users_fate::empty_created:
            return "created_empty";
        case users_fate::none_in_trial:
            return "would_be_created_empty";
        case users_fate::untouched:
        case users_fate::not_written:
            break;
        }
        return "left_as_it_was";
    }
    // Only a run that was neither interrupted nor failed gets this far.
    if (facts.dry_run) {
        return facts.target.created ? "would_be_created" : "would_be_replaced";
    }
    return facts.target.created ? "created" : "replaced";
}

// The last character of `out` decides the comma: after "{" the member is the first, after anything
// else a comma goes before it. So `out` must already hold its opening brace, as `back()` on an
// empty string is undefined. Key and value go in unescaped, so the value must be finished JSON.
void append_member(std::string& out, std::string_view key, std::string_view json_value)
{
    out.append(out.back() == '{' ? "\"" : ",\"").append(key).append("\":").append(json_value);
}

std::string json_bool(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

std::string summary_object_head(const run_facts& facts)
{
    const bool succeeded = !facts.failure && !facts.interrupted;
    // Only what reached Users is counted: a run that failed before it
    // replaced Users (or was interrupted) counts nothing, whatever it had
    // converted into the file it discarded.
    const bool reached_users =
        succeeded || (facts.failure && facts.failure->fate == users_fate::replaced);
    const run_report counted = reached_users ? facts.report : run_report{};
    std::string out = "{";
    append_member(out, "program", json_bytes(facts.program));
    append_member(out, "version", json_bytes(facts.version));
    append_member(out, "dry_run", json_bool(facts.dry_run));
    append_member(out, "users_converted", std::to_string(counted.users));
    append_member(out, "bytes_written", std::to_string(counted.bytes_written));
    append_member(out, "bytes_not_converted", std::to_string(counted.trailing_bytes));
    append_member(out, "users",
                  "{\"path\":" + json_bytes(facts.target.path) + ",\"fate\":\"" +
                      std::string{fate_key(facts)} + "\"}");
    // A run that failed or was interrupted gives null here even when a backup path is set.
    if (succeeded && !facts.target.backup_path.empty()) {
        append_member(
            out, "backup",
            "{\"path\":" + json_bytes(facts.target.backup_path) +
                ",\"replaced_another\":" + json_bool(facts.target.backup_replaced_another) + "}");
    } else {
        append_member(out, "backup", "null");
    }
    // Null means that nothing was counted, which differs from an object whose counts are all 0. A
    // successful trial counts as having reached Users.
    if (facts.noted != nullptr && reached_users) {
        std::string counts = "{";
        for (const auto& row : findings::kind_table) {
            // The log leaves the file's end to the warning: it is the one
            // partial record there can be.
            const std::uint64_t records = row.kind == findings::finding_kind::partial_record
                                              ? std::uint64_t{counted.trailing_bytes != 0}
                                              : facts.noted->of(row.kind).records;
            append_member(counts, row.key, std::to_string(records));
        }
        append_member(out, "findings", counts + "}");
    } else {
        append_member(out, "findings", "null");
    }
    // Takes precedence over a failure that is also set, matching the order in `fate_key`.
    if (facts.interrupted) {
        append_member(out, "failure",
                      R"({"object":null,"reason":"interrupted","cause":null,"remedy":null})");
    } else if (facts.failure) {
        const auto& f = *facts.failure;
        // An empty remedy becomes null below, as does an empty object name or the cause `none`.
        const auto remedy = remedy_words(f.cause, f.fate, facts.commands);
        append_member(out, "failure",
                      "{\"object\":" + (f.object.empty() ? "null" : json_bytes(f.object)) +
                          ",\"reason\":" + json_bytes(f.reason) + ",\"cause\":" +
                          (f.cause == failure_cause::none
                               ? std::string{"null"}
                               : "\"" + std::string{cause_key(f.cause)} + "\"") +
                          ",\"remedy\":" + (remedy.empty() ? "null" : json_bytes(remedy)) + "}");
    } else {
        append_member(out, "failure", "null");
    }
    // Written by hand because `append_member` needs a value, and the status is not known yet.
    out += ",\"status\":";
    return out;
}

std::string summary_object(const run_facts& facts, int status)
{
    return summary_object_head(facts) + std::to_string(status) + std::string{summary_object_end};
}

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

// Begins with a space so that it can follow a reason directly: " (1266 bytes needed, 2531 free)".
std::string space_words(std::uint64_t needed, std::uint64_t free)
{
    return " (" + count_of(needed, "byte", "bytes") + " needed, " + std::to_string(free) + " free)";
}

// The noun follows `users` and the verb follows `written`: "1 of 3 users was written before the
// failure".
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
    // Empty in a real run; in a trial it turns the statements below into what would have happened.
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
        // A Users created by this run had no old contents to lose, so neither branch says anything
        // about it.
        lines.push_back(replaced + (target.dry_run ? " would not be" : " not") +
                        " kept (-b keeps it as Users~)");
    }
    for (const auto& row : findings::kind_table) {
        const auto& e = noted.of(row.kind);
        // Kinds without a label concern the file as a whole and have no record numbers to list.
        if (row.summary_label.empty() || e.records == 0) {
            continue;
        }
        auto line = count_of(e.records, "record", "records") + " " + std::string{row.summary_label};
        const auto numbers = record_numbers(e);
        // The 2 is for ": ". The room is 80 - 17 = 63 columns: "2 records with a class that has no
        // row (given level 10)" takes 55, so ": 4, 9" brings it to 61 and fits, while three
        // records 4, 9, 12 need 65 and move the numbers to a second line.
        const bool fits = line.size() + 2 + numbers.size() <= summary_room;
        line += fits ? ": " + numbers : ":";
        lines.push_back(std::move(line));
        if (!fits) {
            lines.push_back("  " + numbers);
        }
    }
    return lines;
}

// With no user converted, the trailing bytes are given as the size of the source, so an empty one
// reads "0 bytes hold no whole record".
void end_before_replacing(const run_report& report, text_console& console)
{
    if (report.users == 0) {
        throw failure{exit_code::data_error, std::string{source_file_name},
                      no_whole_record_reason(report.trailing_bytes, report.record_length)};
    }
    console.flush();
}

// A null `noted` drops the summary but not the warning about trailing bytes, which is given in
// every run that has them.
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
        // Moves the strings over instead of copying them; `summary` is not read again.
        end.warnings.insert(end.warnings.end(), std::make_move_iterator(summary.begin()),
                            std::make_move_iterator(summary.end()));
    }
    if (target.dry_run) {
        // The optional is tested before it is dereferenced, so an unknown amount of free space
        // gives no warning. With 1266 bytes needed and 2531 free, 1265 would remain, one too few,
        // and the line appears.
        if (target.bytes_free && short_of_space(target.bytes_needed, *target.bytes_free)) {
            end.warnings.push_back(shown_as_typed(target.path) + ": little free space" +
                                   space_words(target.bytes_needed, *target.bytes_free) +
                                   ": a real run would leave less free than it writes");
        }
        // Added after the other warnings so that it stays the last line of a trial.
        end.warnings.push_back(dry_run_line(target));
    }
    return end;
}

}  // namespace t2w
