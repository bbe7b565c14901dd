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
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace t2w {
namespace {

constexpr std::string_view program_name = "tolvar2wendrith";

// What the signal handlers write before a signal ends the run.
constexpr host::signal_lines signal_lines{
    .interrupted = "tolvar2wendrith: interrupted; Users is left as it was\n",
    .output_closed = "tolvar2wendrith: standard output was closed; Users is left as it was\n",
    .after_replacement = "tolvar2wendrith: interrupted; Users was already replaced\n",
};

void warn(std::string_view text)
{
    say(program_name, text);
}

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
    const char* environment = std::getenv("SIMPLE_BACKUP_SUFFIX");
    auto suffix =
        simple_backup_suffix(command.suffix ? command.suffix->c_str() : nullptr, environment);
    const bool from_environment =
        !command.suffix && environment != nullptr && suffix == environment;
    return {control.control, std::move(suffix), from_environment, control.error};
}

void warn_of_owner(const host::replacement_file& replacement)
{
    if (!replacement.ownership_note().empty()) {
        warn(std::string{target_file_name} + ": " + replacement.ownership_note());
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
// or can find it.
failure for_operator(const failure& f, const converter_command& command)
{
    if (f.object() != "." || command.directories.empty()) {
        return f;
    }
    return failure{f.code(),
                   command.directories.size() == 1 ? command.directories.front()
                                                   : host::current_directory(),
                   f.reason(), f.system_error()};
}

// What a failure at this point leaves of Users; a trial removes the Users
// it created when it ends (see `host::replacement_options::dry_run`).
users_fate fate_now(bool created, bool dry_run)
{
    if (host::target_replaced()) {
        return users_fate::replaced;
    }
    return created && !dry_run ? users_fate::empty_created : users_fate::untouched;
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

// Ends a run that failed once the replacement had started: removes the
// temporary file, then reports the failure and, after it, a temporary file
// that could not be removed.  Call only from a catch block.
int given_up(text_console& console, const converter_command& command,
             host::replacement_file& replacement, bool created) noexcept
{
    std::optional<failure> left_behind;
    try {
        replacement.discard();
    } catch (const failure& f) {
        left_behind = f;
    } catch (...) {
        // Nothing more to say than the failure that ended the run.
    }
    warn_of_owner(replacement);
    const int status = failed(console, command, fate_now(created, command.dry_run));
    if (left_behind) {
        report(program_name, *left_behind);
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

// Converts and returns the exit code; a failure before the replacement has
// started is thrown.
int convert(text_console& console, const converter_command& command, const backup_choice& backup)
{
    console.print(banner);

    // Both files are opened before either result is looked at, so a missing
    // Users is created even when there is no source.
    auto source = host::input_file::open(std::string{source_file_name});
    auto target = host::replacement_file::open(std::string{target_file_name});
    if (source.problem) {
        console.print(source_not_accessible);
        console.flush();
        if (command.dry_run && target.created) {
            host::remove_created_target(target.file);
        }
        return report(program_name, source_problem(*source.problem, command),
                      fate_now(target.created, command.dry_run));
    }
    const auto source_file = source.take();
    if (target.problem && target.problem->code() == exit_code::busy) {
        // Whoever holds it, another conversion or the board itself.
        throw failure{exit_code::busy, std::string{target_file_name},
                      "in use by another process (another conversion, or the board)"};
    }
    const bool created = target.created;
    const auto lock_problem = target.lock_problem;
    const bool no_lock = target.no_lock;
    auto target_file = target.take();
    if (no_lock) {
        warn(std::string{target_file_name} + ": cannot be locked here (" + lock_problem +
             "); converting without a lock, so a second conversion at the same time would not "
             "be noticed");
    } else if (!lock_problem.empty()) {
        warn(std::string{target_file_name} + ": cannot be locked here with one kind of lock (" +
             lock_problem +
             "); converting with the other only, so a board that takes only this kind would not "
             "be noticed");
    }
    if (host::same_file(*source_file, target_file)) {
        throw failure{exit_code::cannot_create, std::string{target_file_name},
                      "is the same file as user.bbs; nothing is written"};
    }
    if (!command.force) {
        if (const auto judged = judge_source(*source_file);
            judged.what != not_a_source::kind::none) {
            throw failure{exit_code::data_error, std::string{source_file_name},
                          judged.reason + " (--force converts it all the same)"};
        }
    }

    std::optional<host::replacement_file> made;
    try {
        made.emplace(
            std::move(target_file), std::string{target_file_name},
            host::replacement_options{.target_created = created,
                                      .backup = backup.control,
                                      .backup_suffix = backup.suffix,
                                      .suffix_from_environment = backup.suffix_from_environment,
                                      .dry_run = command.dry_run});
    } catch (...) {
        // The target went with the replacement that could not start; a
        // trial's created Users stays, as the run that would create it.
        return failed(console, command, fate_now(created, false));
    }
    auto& replacement = *made;
    for (const auto& left : replacement.left_by_earlier_runs()) {
        warn(left + ": left by an earlier run that was killed; it is not removed");
    }
    for (const auto& kept : replacement.kept_by_earlier_runs()) {
        warn(kept + ": kept by an earlier run whose backup could not be named; it holds the " +
             std::string{target_file_name} + " from before that run, and is not removed");
    }
    finding_log noted;
    run_report outcome_of_run;
    try {
        outcome_of_run = convert_users(*source_file, replacement.writer(), console,
                                       command.verbose ? &noted : nullptr);
        // A source without one whole record is a damaged file, not an empty
        // board: the Users it would replace stays.
        if (outcome_of_run.users == 0) {
            throw failure{exit_code::data_error, std::string{source_file_name},
                          no_whole_record_reason(outcome_of_run.trailing_bytes,
                                                 outcome_of_run.record_length)};
        }
        // A console that cannot take the report fails the run before Users
        // is touched.
        console.flush();
        replacement.commit();
        if (command.dry_run) {
            replacement.discard();
        }
    } catch (...) {
        return given_up(console, command, replacement, created);
    }
    warn_of_owner(replacement);

    if (outcome_of_run.trailing_bytes != 0) {
        warn(std::string{source_file_name} + ": " +
             not_converted_warning(outcome_of_run.trailing_bytes, outcome_of_run.record_length));
    }
    const target_outcome outcome{.path = replacement.target_path(),
                                 .created = created,
                                 .backup_path = replacement.backup_path(),
                                 .backup_replaced_another = replacement.backup_replaced_another(),
                                 .dry_run = command.dry_run};
    if (command.verbose) {
        for (const auto& line : summary_lines(outcome_of_run, outcome, noted)) {
            warn(line);
        }
    }
    if (command.dry_run) {
        warn(dry_run_line(outcome));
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
