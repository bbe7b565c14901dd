#include "converter_driver.hpp"

#include "backup_names.hpp"
#include "conversion_run.hpp"
#include "converter_options.hpp"
#include "failure.hpp"
#include "host/command_line.hpp"
#include "host/failure_cause.hpp"
#include "host/file_identity.hpp"
#include "host/input_file.hpp"
#include "host/lock_holder.hpp"
#include "host/replacement.hpp"
#include "host/restore.hpp"
#include "host/signal_cleanup.hpp"
#include "host/standard_streams.hpp"
#include "host/summary_file.hpp"
#include "host/working_directory.hpp"
#include "program_common.hpp"
#include "record_files.hpp"
#include "run_summary.hpp"
#include "safe_text.hpp"
#include "version.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace t2w {
namespace {

constexpr std::string_view program_name = "tolvar2wendrith";

// What the signal handlers write before a signal ends the run.
constexpr host::signal_lines signal_lines{
    .interrupted = "tolvar2wendrith: interrupted; Users is left as it was\n",
    .output_closed = "tolvar2wendrith: standard output was closed; Users is left as it was\n",
    .after_replacement = "tolvar2wendrith: interrupted; Users was already replaced\n",
    .interrupted_created =
        "tolvar2wendrith: interrupted; an empty Users was created, where there was none\n",
    .output_closed_created = "tolvar2wendrith: standard output was closed; an empty Users was "
                             "created, where there was none\n",
};

void warn(std::string_view text)
{
    say(program_name, text);
}

// The variable that gives the simple backup's suffix, which also names the
// failure of a suffix too long for the folder.
constexpr const char* suffix_variable = "SIMPLE_BACKUP_SUFFIX";

// The backup a run keeps, from -b, --backup=CONTROL, -S and the
// environment, as GNU cp and mv read them.
struct backup_choice {
    backup_control control = backup_control::none;
    std::string suffix = "~";
    // The suffix is SIMPLE_BACKUP_SUFFIX's.
    bool suffix_from_environment = false;
    std::string error;
};

backup_choice backup_of(const converter_command& command)
{
    if (!command.backup) {
        return {};
    }
    const auto control = choose_backup_control(command.backup_word, std::getenv("VERSION_CONTROL"),
                                               host::version_control_variable);
    const char* environment = std::getenv(suffix_variable);
    auto suffix =
        simple_backup_suffix(command.suffix ? command.suffix->c_str() : nullptr, environment);
    const bool from_environment =
        !command.suffix && environment != nullptr && suffix == environment;
    return {control.control, std::move(suffix), from_environment, control.error};
}

void warn_of_owner(const host::replacement_outcome& replacement)
{
    if (!replacement.ownership_note.empty()) {
        warn(std::string{target_file_name} + ": " + replacement.ownership_note);
    }
    for (const auto& note : replacement.attribute_notes) {
        warn(std::string{target_file_name} + ": " + note);
    }
}

// The folder the run works in, as the operator can find it: the word of a
// single -C as typed, else the full path (escaped for the terminal).
std::string folder_for_operator(const converter_command& command)
{
    if (command.directories.size() == 1) {
        return shown_as_typed(command.directories.front());
    }
    auto path = host::current_directory();
    return path.empty() ? std::string{"."} : shown_as_typed(path);
}

// A failure that names the run's folder "." names it as the operator typed
// or can find it; a suffix from the environment refused as too long gets
// the remedy for that variable.
failure for_operator(const failure& f, const converter_command& command)
{
    if (f.code() == exit_code::usage && f.object() == suffix_variable) {
        return failure{f.code(), f.object(), f.reason(), failure_cause::suffix_too_long};
    }
    // "No such file or directory" for a file that is there, as a link.
    if (f.code() == exit_code::cannot_create && f.object() == target_file_name) {
        if (const auto target = host::dangling_link_target(f.object()); !target.empty()) {
            return failure{f.code(), f.object(),
                           f.reason() + ": it is a symbolic link to " + shown_as_typed(target) +
                               ", which does not exist",
                           failure_cause::dangling_link};
        }
    }
    if (f.object() != ".") {
        return f;
    }
    auto folder =
        command.directories.size() == 1 ? command.directories.front() : host::current_directory();
    return folder.empty() ? f : failure{f.code(), std::move(folder), f.reason(), f.system_error()};
}

// A failure to lock Users names the processes that hold it, where the host
// can tell; the host's own words stand otherwise.  Looked up from the run's
// folder, where the run still is.
failure naming_holders(const failure& f)
{
    if (f.code() != exit_code::busy) {
        return f;
    }
    const auto words = in_use_by(host::lock_holders(f.object()));
    return words.empty() ? f : failure{f.code(), f.object(), words, f.system_error()};
}

// Notes the exception being handled as the run's failure in `facts`.
// Call only from a catch block.
void note_failure(run_facts& facts, const converter_command& command, users_fate fate) noexcept
{
    try {
        try {
            throw;
        } catch (const failure& f) {
            const auto shown = for_operator(naming_holders(f), command);
            facts.failure =
                failed_run{shown.object(), shown.reason(), cause_for(shown, fate), fate};
        } catch (const std::bad_alloc&) {
            facts.failure = failed_run{"", "out of memory", failure_cause::none, fate};
        } catch (const std::exception& e) {
            facts.failure = failed_run{"", e.what(), failure_cause::none, fate};
        } catch (...) {
            facts.failure = failed_run{"", "an unexpected error", failure_cause::none, fate};
        }
    } catch (...) {
        // Memory ran out while noting it: the summary says less.
    }
}

// Reports the exception being handled, after what standard output holds,
// so that the two streams read in order on a shared terminal; returns its
// exit code.  Call only from a catch block.
int failed(text_console& console, const converter_command& command, users_fate fate,
           run_facts& facts) noexcept
{
    try {
        console.flush();
    } catch (...) {
        // Already failing; the first failure is the one reported.
    }
    note_failure(facts, command, fate);
    try {
        try {
            throw;
        } catch (const failure& f) {
            return report(program_name, for_operator(naming_holders(f), command), fate);
        }
    } catch (...) {
        return report_current_exception(program_name, fate);
    }
}

// A failed trial ends, as a finished one does, with a line that says what
// a real run would have done; returns `status`.
int ended_trial(const converter_command& command, int status) noexcept
{
    if (command.dry_run) {
        try {
            warn(failed_trial_line(status));
        } catch (...) {
            // Out of memory: the failure itself is already reported.
        }
    }
    return status;
}

// The problem of a replacement that ran out of space, with the bytes the
// new Users needed and those there were for it; any other as it is.
std::exception_ptr with_room(const host::replacement_outcome& replacement,
                             std::uint64_t users) noexcept
{
    if (!replacement.room || users == 0) {
        return replacement.problem;
    }
    try {
        std::rethrow_exception(replacement.problem);
    } catch (const failure& f) {
        // The new file's own failure, not that of standard output.
        if (host::cause_of(f) == failure_cause::no_space && f.object() == replacement.target_path) {
            try {
                return std::make_exception_ptr(
                    failure{f.code(), f.object(),
                            f.reason() + space_words(users * target::record_size,
                                                     replacement.room->free_for_it),
                            f.system_error()});
            } catch (...) {
                // Out of memory: reported without the numbers.
            }
        }
    } catch (...) {
        // Not the host's failure: no room to tell of.
    }
    return replacement.problem;
}

// Ends a run whose replacement was not made: reports what ended it and,
// after it, a temporary file that could not be removed.
int given_up(text_console& console, const converter_command& command,
             const host::replacement_outcome& replacement, run_facts& facts,
             std::uint64_t users = 0) noexcept
{
    warn_of_owner(replacement);
    int status = static_cast<int>(exit_code::internal_error);
    // A trial where there was no Users tells what the real run would leave.
    const auto fate =
        command.dry_run && replacement.created && replacement.fate == users_fate::untouched
            ? users_fate::none_in_trial
            : replacement.fate;
    try {
        std::rethrow_exception(with_room(replacement, users));
    } catch (...) {
        status = failed(console, command, fate, facts);
    }
    if (replacement.left_behind) {
        report(program_name, *replacement.left_behind);
    }
    if (replacement.room && users != 0) {
        try {
            warn(written_before_failure(replacement.room->holds / target::record_size, users));
        } catch (...) {
            // Out of memory: the failure itself is already reported.
        }
    }
    return ended_trial(command, status);
}

// The failure of a source that cannot be opened, naming the folder it was
// looked for in, so that a run in the wrong folder is seen as one.
failure source_problem(const failure& f, const converter_command& command)
{
    // Only a file that is not there may be in another folder.
    const bool elsewhere =
        command.directories.empty() && host::cause_of(f) == failure_cause::not_found;
    return failure{f.code(), f.object(),
                   f.reason() + " in the folder " + folder_for_operator(command) +
                       (elsewhere ? " (-C DIR converts in another)" : ""),
                   f.system_error()};
}

// Warns of a target that the file system could not lock, or not with both
// kinds of lock.
void warn_of_locks(const host::held_target& target)
{
    if (target.no_lock()) {
        warn(std::string{target_file_name} + ": cannot be locked here (" + target.lock_problem() +
             "); converting without a lock, so a second conversion at the same time would not "
             "be noticed");
    } else if (!target.lock_problem().empty()) {
        warn(std::string{target_file_name} + ": cannot be locked here with one kind of lock (" +
             target.lock_problem() +
             "); converting with the other only, so a board that takes only this kind would not "
             "be noticed");
    }
}

// What the Users there now looks like, read through a second opening: its
// size and which kinds of user file it could be; nothing when it cannot be
// read.
struct users_now {
    std::uint64_t size = 0;
    file_kinds kinds;
};

std::optional<users_now> look_at_users()
{
    try {
        auto users = host::input_file::open(std::string{target_file_name});
        if (users.problem) {
            return std::nullopt;
        }
        return users_now{.size = users.file->size(), .kinds = possible_kinds(*users.file)};
    } catch (const failure&) {
        return std::nullopt;
    }
}

// The checks before anything is written: the target is not the source,
// and the source is not plainly something else (unless --force).  On the
// way it notes what the end of the run says of the Users there: how it
// looks (`users`), or for the signal handlers that the open created it.
void check_target(const converter_command& command, host::input_file& source,
                  const host::held_target& target, std::optional<users_now>& users)
{
    warn_of_locks(target);
    if (!target.created()) {
        users = look_at_users();
    } else if (!command.dry_run) {
        // A trial removes the Users its open made; a real run leaves it.
        host::target_created();
    }
    if (host::same_file(source, target)) {
        throw failure{exit_code::cannot_create, std::string{target_file_name},
                      "is the same file as user.bbs; nothing is written", failure_cause::same_file};
    }
    if (!command.force) {
        if (const auto judged = judge_source(source); judged.what != not_a_source::kind::none) {
            throw source_refusal(judged, users && users->kinds.source && !users->kinds.users);
        }
    }
}

void warn_of_earlier_runs(const std::vector<std::string>& left_by_earlier_runs,
                          const std::vector<std::string>& kept_by_earlier_runs)
{
    // A temporary file holds only new records; a second name of the old
    // Users, held for its backup, may be the one copy of it left.
    const std::string held_prefix = "." + std::string{target_file_name} + "~.";
    const auto copy = std::string{host::operator_commands.copy} + " ";
    const auto remove = std::string{host::operator_commands.remove} + " ";
    for (const auto& left : left_by_earlier_runs) {
        const auto base = left.substr(left.find_last_of("/\\") + 1);
        std::string line = left + ": left by an earlier run that was killed; ";
        if (base.starts_with(held_prefix)) {
            line.append("it holds the ")
                .append(target_file_name)
                .append(" from before that run, held for its backup, and is not removed: copy it "
                        "to keep it (")
                .append(copy)
                .append(left)
                .append(" ")
                .append(target_file_name)
                .append(".before), then removing it is safe (");
        } else {
            line.append("it holds only the records that run was writing, never put in place, so "
                        "removing it is safe (");
        }
        warn(line.append(remove).append(left).append(")"));
    }
    for (const auto& kept : kept_by_earlier_runs) {
        warn(kept + ": kept by an earlier run whose backup could not be named; it holds the " +
             std::string{target_file_name} + " from before that run, and is not removed");
    }
}

// Converts and returns the exit code; a failure before the target is opened
// is thrown.
int convert(text_console& console, const converter_command& command, const backup_choice& backup,
            run_facts& facts, finding_log& noted)
{
    console.print(banner);

    // Both files are opened before either result is looked at, so a missing
    // Users is created even when there is no source.
    auto source = host::input_file::open(std::string{source_file_name});
    run_report outcome_of_run;
    // The users the run was writing, once it began to.
    std::uint64_t users = 0;
    std::optional<users_now> users_before;
    host::replacement_steps steps{
        .opened =
            [&] {
                if (source.problem) {
                    console.print(source_not_accessible);
                    console.flush();
                    throw source_problem(*source.problem, command);
                }
            },
        .check =
            [&](const host::held_target& target) {
                check_target(command, *source.file, target, users_before);
            },
        .found_earlier = warn_of_earlier_runs,
        .write_records =
            [&](byte_writer& records) {
                user_conversion run{*source.file, records, console,
                                    command.verbose || command.summary ? &noted : nullptr};
                users = static_cast<std::uint64_t>(run.users());
                run.convert_some(run.users());
                outcome_of_run = run.report();
                facts.report = outcome_of_run;
                end_before_replacing(outcome_of_run, console);
            },
        .beside = {},
    };
    const auto replacement = host::replace_file(
        std::string{target_file_name},
        host::replacement_options{.backup = backup.control,
                                  .backup_suffix = backup.suffix,
                                  .suffix_from_environment = backup.suffix_from_environment,
                                  .dry_run = command.dry_run},
        steps);
    if (!replacement.target_path.empty()) {
        facts.target.path = replacement.target_path;
    }
    if (replacement.problem) {
        return given_up(console, command, replacement, facts, users);
    }
    warn_of_owner(replacement);

    const target_outcome outcome{.path = replacement.target_path,
                                 .created = replacement.created,
                                 .backup_path = replacement.backup_path,
                                 .backup_replaced_another = replacement.backup_replaced_another,
                                 .replaced_was_empty = users_before && users_before->size == 0,
                                 .dry_run = command.dry_run,
                                 .bytes_needed = outcome_of_run.bytes_written,
                                 .bytes_free = replacement.room
                                                   ? std::optional{replacement.room->free_for_it}
                                                   : std::nullopt};
    facts.target = outcome;
    const auto end =
        end_after_replacing(outcome_of_run, outcome, command.verbose ? &noted : nullptr);
    for (const auto& line : end.warnings) {
        warn(line);
    }
    return static_cast<int>(exit_code::success);
}

// Puts a backup back in place of Users and returns the exit code; a failure
// before Users is opened is thrown.
int restore(text_console& console, const converter_command& command, run_facts& facts)
{
    const auto restored =
        host::restore_backup(std::string{target_file_name}, *command.restore, command.dry_run,
                             {.check =
                                  [&command](const host::held_target& target) {
                                      warn_of_locks(target);
                                      if (target.created() && !command.dry_run) {
                                          host::target_created();
                                      }
                                  },
                              .found_earlier = warn_of_earlier_runs});
    const auto& replacement = restored.replacement;
    if (replacement.problem) {
        return given_up(console, command, replacement, facts);
    }
    warn_of_owner(replacement);
    // The program's own line, not the board's console: plain line ends.
    return print_plain(program_name,
                       restored_words(shown_as_typed(replacement.target_path),
                                      shown_as_typed(restored.source_path),
                                      shown_as_typed(replacement.backup_path), command.dry_run),
                       command.dry_run ? users_fate::untouched : users_fate::replaced);
}

// The run once the command line is read: standard output, the folder, the
// conversion.
int run_in_place(const converter_command& command, const backup_choice& backup, run_facts& facts,
                 finding_log& noted)
{
    auto standard_output = host::standard_output();
    const auto kind = host::standard_output_kind();
    text_console console{standard_output, flushes_each_print(kind), name_display_for(kind)};
    try {
        // The folder is entered before anything else, so that a wrong one
        // has no file made in it, nor in the folder the run started in.
        for (const auto& directory : command.directories) {
            host::change_directory(directory);
        }
        return command.restore ? restore(console, command, facts)
                               : convert(console, command, backup, facts, noted);
    } catch (...) {
        return ended_trial(command, failed(console, command, users_fate::untouched, facts));
    }
}

// The warning for an operand: a control word that was meant for --backup
// gets the spelling that gives it.
std::string operand_warning(const converter_command& command, const std::string& operand)
{
    const bool meant_for_backup =
        std::find(command.spaced_backup_words.begin(), command.spaced_backup_words.end(),
                  operand) != command.spaced_backup_words.end() &&
        !operand.empty() && choose_backup_control(operand, nullptr).error.empty();
    if (meant_for_backup) {
        return "ignoring '" + shown_as_typed(operand) +
               "': to choose the backup control, write --backup=" + shown_as_typed(operand);
    }
    return "ignoring '" + shown_as_typed(operand) +
           "': the converter reads user.bbs in the current folder (-C DIR runs it in another)";
}

// The summary file of a run, with the objects its signal handlers write.
struct summary_output {
    host::summary_file file;
    // The heads of an interrupted run's object; they outlive the handlers.
    std::string interrupted_before;
    std::string interrupted_created;
    std::string interrupted_after;
};

// Writes the run's summary object; a summary that cannot be written is
// reported, and a run that succeeded then ends with its code.
int write_summary(summary_output& summary, const run_facts& facts, int status)
{
    host::set_signal_summary({});
    try {
        summary.file.write(summary_object(facts, status));
    } catch (...) {
        const auto fate = facts.failure   ? facts.failure->fate
                          : facts.dry_run ? users_fate::untouched
                                          : users_fate::replaced;
        const int code = report_current_exception(program_name, fate);
        return status != 0 ? status : code;
    }
    return status;
}

}  // namespace

int run_converter(std::span<char* const> arguments)
{
    if (!set_memory_aside()) {
        say(program_name, "out of memory", users_fate::untouched);
        return static_cast<int>(exit_code::internal_error);
    }
    converter_command command;
    try {
        command = parse_converter_command(arguments);
    } catch (...) {
        return report_current_exception(program_name, users_fate::untouched);
    }
    if (!command.error.empty()) {
        return refuse_command_line(program_name, command.error);
    }
    switch (command.request) {
    case converter_command::action::help:
        return print_plain(program_name, converter_help(), users_fate::untouched);
    case converter_command::action::version:
        return print_version(program_name, users_fate::untouched);
    case converter_command::action::convert:
        break;
    }

    if (command.restore && (command.backup || command.force || command.summary)) {
        return refuse_command_line(program_name,
                                   "--restore converts nothing: it takes no -b, -S, --backup, "
                                   "--force or --summary (the Users it replaces is always kept as "
                                   "its next numbered backup)");
    }
    const auto backup = backup_of(command);
    if (!backup.error.empty()) {
        return refuse_command_line(program_name, backup.error);
    }

    host::reserve_standard_descriptors();
    run_facts facts;
    facts.program = program_name;
    facts.version = version;
    facts.dry_run = command.dry_run;
    facts.target.path = target_file_name;
    facts.commands = host::operator_commands;
    // The findings of -v and of the summary, which is written once the run
    // is over.
    finding_log noted;
    if (command.summary) {
        facts.noted = &noted;
    }
    // Opened in the folder the run starts in, before anything else, so that
    // a name that cannot be written is refused with Users untouched.
    std::optional<summary_output> summary;
    if (command.summary) {
        try {
            summary.emplace(summary_output{host::summary_file::open(*command.summary), {}, {}, {}});
            auto interrupted = facts;
            interrupted.interrupted = true;
            summary->interrupted_before = summary_object_head(interrupted);
            interrupted.interrupted_after_creating = true;
            summary->interrupted_created = summary_object_head(interrupted);
            interrupted.interrupted_after_creating = false;
            interrupted.interrupted_after_replacing = true;
            summary->interrupted_after = summary_object_head(interrupted);
        } catch (...) {
            return report_current_exception(program_name, users_fate::untouched);
        }
    }
    host::install_signal_handlers(signal_lines);
    if (summary) {
        host::set_signal_summary({.file = summary->file.native(),
                                  .before_replacement = summary->interrupted_before,
                                  .before_replacement_created = summary->interrupted_created,
                                  .after_replacement = summary->interrupted_after,
                                  .end = summary_object_end});
    }

    for (const auto& operand : command.operands) {
        warn(operand_warning(command, operand));
    }

    int status = 0;
    try {
        status = run_in_place(command, backup, facts, noted);
    } catch (...) {
        note_failure(facts, command, users_fate::untouched);
        status = report_current_exception(program_name, users_fate::untouched);
    }
    return summary ? write_summary(*summary, facts, status) : status;
}

}  // namespace t2w
