#include "converter_driver.hpp"

#include "backup_names.hpp"
#include "conversion_run.hpp"
#include "converter_options.hpp"
#include "failure.hpp"
#include "host/command_line.hpp"
#include "host/file_identity.hpp"
#include "host/input_file.hpp"
#include "host/replacement.hpp"
#include "host/signal_cleanup.hpp"
#include "host/standard_streams.hpp"
#include "host/working_directory.hpp"
#include "program_common.hpp"
#include "record_files.hpp"
#include "run_summary.hpp"
#include "safe_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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
    if (f.object() != "." || command.directories.empty()) {
        return f;
    }
    return failure{f.code(),
                   command.directories.size() == 1 ? command.directories.front()
                                                   : host::current_directory(),
                   f.reason(), f.system_error()};
}

// Reports the exception being handled, after what standard output holds,
// so that the two streams read in order on a shared terminal; returns its
// exit code.  Call only from a catch block.
int failed(text_console& console, const converter_command& command, users_fate fate) noexcept
{
    try {
        console.flush();
    } catch (...) {
        // Already failing; the first failure is the one reported.
    }
    try {
        try {
            throw;
        } catch (const failure& f) {
            return report(program_name, for_operator(f, command), fate);
        }
    } catch (...) {
        return report_current_exception(program_name, fate);
    }
}

// Ends a run whose replacement was not made: reports what ended it and,
// after it, a temporary file that could not be removed.
int given_up(text_console& console, const converter_command& command,
             const host::replacement_outcome& replacement) noexcept
{
    warn_of_owner(replacement);
    int status = static_cast<int>(exit_code::internal_error);
    // A trial where there was no Users tells what the real run would leave.
    const auto fate =
        command.dry_run && replacement.created && replacement.fate == users_fate::untouched
            ? users_fate::none_in_trial
            : replacement.fate;
    try {
        std::rethrow_exception(replacement.problem);
    } catch (...) {
        status = failed(console, command, fate);
    }
    if (replacement.left_behind) {
        report(program_name, *replacement.left_behind);
    }
    return status;
}

// The failure of a source that cannot be opened, naming the folder it was
// looked for in, so that a run in the wrong folder is seen as one.
failure source_problem(const failure& f, const converter_command& command)
{
    return failure{f.code(), f.object(),
                   f.reason() + " in the folder " + folder_for_operator(command) +
                       (command.directories.empty() ? " (-C DIR converts in another)" : ""),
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
                      "is the same file as user.bbs; nothing is written"};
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
    for (const auto& left : left_by_earlier_runs) {
        warn(left + ": left by an earlier run that was killed; it is not removed");
    }
    for (const auto& kept : kept_by_earlier_runs) {
        warn(kept + ": kept by an earlier run whose backup could not be named; it holds the " +
             std::string{target_file_name} + " from before that run, and is not removed");
    }
}

// Converts and returns the exit code; a failure before the target is opened
// is thrown.
int convert(text_console& console, const converter_command& command, const backup_choice& backup)
{
    console.print(banner);

    // Both files are opened before either result is looked at, so a missing
    // Users is created even when there is no source.
    auto source = host::input_file::open(std::string{source_file_name});
    finding_log noted;
    run_report outcome_of_run;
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
                outcome_of_run = convert_users(*source.file, records, console,
                                               command.verbose ? &noted : nullptr);
                end_before_replacing(outcome_of_run, console);
            },
    };
    const auto replacement = host::replace_file(
        std::string{target_file_name},
        host::replacement_options{.backup = backup.control,
                                  .backup_suffix = backup.suffix,
                                  .suffix_from_environment = backup.suffix_from_environment,
                                  .dry_run = command.dry_run},
        steps);
    if (replacement.problem) {
        return given_up(console, command, replacement);
    }
    warn_of_owner(replacement);

    const target_outcome outcome{.path = replacement.target_path,
                                 .created = replacement.created,
                                 .backup_path = replacement.backup_path,
                                 .backup_replaced_another = replacement.backup_replaced_another,
                                 .replaced_was_empty = users_before && users_before->size == 0,
                                 .dry_run = command.dry_run};
    const auto end =
        end_after_replacing(outcome_of_run, outcome, command.verbose ? &noted : nullptr);
    for (const auto& line : end.warnings) {
        warn(line);
    }
    return static_cast<int>(exit_code::success);
}

// The run once the command line is read: standard output, the folder, the
// conversion.
int run_in_place(const converter_command& command, const backup_choice& backup)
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
        return convert(console, command, backup);
    } catch (...) {
        return failed(console, command, users_fate::untouched);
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

    const auto backup = backup_of(command);
    if (!backup.error.empty()) {
        return refuse_command_line(program_name, backup.error);
    }

    host::reserve_standard_descriptors();
    host::install_signal_handlers(signal_lines);

    for (const auto& operand : command.operands) {
        warn(operand_warning(command, operand));
    }

    try {
        return run_in_place(command, backup);
    } catch (...) {
        return report_current_exception(program_name, users_fate::untouched);
    }
}

}  // namespace t2w
