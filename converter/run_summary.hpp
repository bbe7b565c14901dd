// What the converter says on standard error besides its failures: the
// warning for bytes it did not convert, and the summary of a verbose run;
// and how every run ends once its last user is converted, the same in the
// program and in the page.
//
// The texts are built here, from plain values, so that the program around
// only has to put its name in front of each line.
#pragma once

#include "console.hpp"
#include "conversion_run.hpp"
#include "failure.hpp"
#include "failure_words.hpp"
#include "record_findings.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace t2w {

// What became of `Users`: the file the name leads to, whether this run
// created it, and where its old contents were kept, if anywhere.  The
// paths may lead through folders named by anyone: the summary escapes
// their control bytes.
struct target_outcome {
    std::string path;
    bool created = false;
    std::string backup_path;  // empty: no backup
    // The backup took the place of an earlier file of its name.
    bool backup_replaced_another = false;
    // The Users replaced held no byte: a run before made it and stopped.
    bool replaced_was_empty = false;
    // A trial (--dry-run): nothing was put in place; the lines say what a
    // real run would have done.
    bool dry_run = false;
    // In a trial, the bytes the new Users took and those its file system had
    // free for it (free after it, and taken by it); nothing where that could
    // not be told.
    std::uint64_t bytes_needed = 0;
    std::optional<std::uint64_t> bytes_free;
};

// Whether a file system with `free` bytes for a new Users of `needed` bytes
// is short of space, though the conversion fits: a real run would leave
// less free than it writes.  That much again is what any run after it
// needs, since a run writes the whole new file while the old Users stays
// until the rename (with or without a backup): 100 users on a 256 KiB
// tmpfs with 233472 bytes free convert, and a second run then stops for
// want of space with 110592 free.
constexpr bool short_of_space(std::uint64_t needed, std::uint64_t free)
{
    return needed != 0 && (free < needed || free - needed < needed);
}
static_assert(short_of_space(1266, 2531) && !short_of_space(1266, 2532) && !short_of_space(0, 0),
              "short below twice the bytes a conversion writes");

// Why a source that holds no whole record is refused, with `Users` kept.
std::string no_whole_record_reason(std::uint64_t size, std::uint32_t record_length);

// The warning for the bytes of a final partial record.
std::string not_converted_warning(std::uint64_t trailing, std::uint32_t record_length);

// The last line of a trial: what a real run would have done to `target`.
std::string dry_run_line(const target_outcome& target);

// What a failure for want of space adds to its reason: how many bytes the
// new Users needed, and how many its file system had free for it.
std::string space_words(std::uint64_t needed, std::uint64_t free);

// The line after a failure of a run that was writing `users` users, of
// which the new file held `written` whole records.
std::string written_before_failure(std::uint64_t written, std::uint64_t users);

// The last line of a trial that failed with the exit code `status`.
std::string failed_trial_line(int status);

// The columns a summary line may take after the program's name and ": ",
// so that each fits an 80-column terminal.
inline constexpr std::size_t summary_room = 80 - std::string_view{"tolvar2wendrith: "}.size();

// The lines of the verbose summary, without line ends.  A kind of finding
// gets a line when a record shows it; the record numbers go on a line of
// their own when the one line would not fit `summary_room`.
std::vector<std::string> summary_lines(const run_report& report, const target_outcome& target,
                                       const finding_log& noted);

// The end of a run whose last user is converted, before `Users` is
// touched.  A source without one whole record is a damaged file, not an
// empty board: throws `failure` with `exit_code::data_error`, so that the
// Users it would replace stays.  Otherwise flushes `console`, so that a
// console that cannot take the report fails the run before Users is
// touched (its failure passes on).
void end_before_replacing(const run_report& report, text_console& console);

// The rest of a run's end, once Users is in place (in a trial, once the new
// file is discarded): the lines for standard error, each to follow the
// program's name and ": ", without a line end.  The lines are the
// trailing-bytes warning, with `noted` (-v) the summary, and for a trial the
// note of a file system short of space and its last line.  None of them is a failure: a run that
// gets this far exits with `exit_code::success`, warned or not.
struct run_end {
    std::vector<std::string> warnings;
};
run_end end_after_replacing(const run_report& report, const target_outcome& target,
                            const finding_log* noted);

// A failed run as its summary object tells it: the object that failed, the
// reason (without the closing words), and the cause, whose remedy the
// object gives.
struct failed_run {
    std::string object;  // empty: none (memory ran out)
    std::string reason;
    failure_cause cause = failure_cause::none;
    users_fate fate = users_fate::untouched;
};

// Everything the summary object of a run says (--summary): what a run
// found out by its end, failed or not.
struct run_facts {
    std::string_view program;
    std::string_view version;
    bool dry_run = false;
    // The users converted and the bytes written into the new file; counted
    // only where that file took Users' place (in a trial, would have).
    run_report report;
    // Where Users is and what became of it, on success; `path` is also
    // named on failure.
    target_outcome target;
    // The records of each kind of finding, counted like `report`; no counts
    // at all without a log.
    const finding_log* noted = nullptr;
    std::optional<failed_run> failure;
    // The commands its remedy names, as the host's shell spells them.
    shell_commands commands;
    // Ended by a signal or console event: no counts are known, and whether
    // Users was replaced says `interrupted_after_replacing`.
    bool interrupted = false;
    bool interrupted_after_replacing = false;
    // Interrupted before the replacement, after the open created Users.
    bool interrupted_after_creating = false;
};

// The summary object up to its last member's value: every member but the
// exit status, then `"status":`.  A signal handler writes it with the
// status and `summary_object_end` after it, so that an interrupted run's
// object is built before the run begins.
std::string summary_object_head(const run_facts& facts);
inline constexpr std::string_view summary_object_end = "}\n";

// The whole summary object of a run that ended with `status`, on one line.
std::string summary_object(const run_facts& facts, int status);

}  // namespace t2w
