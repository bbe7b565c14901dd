#include "converter_driver.hpp"

#include "conversion_run.hpp"
#include "converter_options.hpp"
#include "descriptors.hpp"
#include "error_report.hpp"
#include "failure.hpp"
#include "file_identity.hpp"
#include "input_file.hpp"
#include "program_common.hpp"
#include "replacement.hpp"
#include "run_summary.hpp"
#include "safe_text.hpp"
#include "signal_cleanup.hpp"
#include "working_directory.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace t2w {
namespace {

constexpr std::string_view program_name = "tolvar2wendrith";

constexpr std::string_view usage_text =
    "usage: tolvar2wendrith [-b] [-v] [-C DIR]\n"
    "       tolvar2wendrith -h | --help | --version\n"
    "\n"
    "Converts the Tolvar user file user.bbs in the current directory into the\n"
    "Wendrith user file Users in the same directory. Users is replaced only\n"
    "once every record has been written; a failed run leaves it as it was,\n"
    "unless it says \"replaced\". One run at a time converts into a Users.\n"
    "The file names are fixed: operands are ignored, each with a warning.\n"
    "An unknown option is refused before any file is touched.\n"
    "\n"
    "options:\n"
    "  -b, --backup           keep the replaced Users as Users~ beside it\n"
    "  -C DIR, --directory=DIR, --directory DIR\n"
    "                         run in DIR (each -C from the one before)\n"
    "  -v, --verbose          summarise the run on standard error: users,\n"
    "                         bytes, the file replaced and its backup, and\n"
    "                         the records worth a look\n"
    "  -h, --help             show this text and exit\n"
    "      --version          show the version and exit\n"
    "  --                     end the options; what follows is an operand\n"
    "\n"
    "Short options may be bundled (-bv, -CDIR); long ones are spelled in full.\n"
    "\n"
    "exit status:\n"
    "   0  success (a final partial record is not converted, with a warning)\n"
    "  64  an unknown option, or an option without its value\n"
    "  65  user.bbs holds no usable record length or no whole record;\n"
    "      Users is left as it was\n"
    "  66  user.bbs cannot be opened, or DIR cannot be entered\n"
    "  70  an internal error, such as running out of memory; Users is left\n"
    "      as it was and the temporary file is removed\n"
    "  73  Users, or its backup Users~, cannot be opened or created, or Users\n"
    "      is user.bbs itself\n"
    "  74  an I/O error while reading, writing, syncing or renaming a file,\n"
    "      or while writing to standard output; after \"Users: replaced, but\n"
    "      the folder could not be synced\" Users holds the new records, which\n"
    "      a crash before the system writes the folder out may still undo\n"
    "  75  another conversion into the same Users is running; nothing is done\n";

void warn(std::string_view text)
{
    say(program_name, text);
}

// Converts, and on the way out removes the temporary file of a run that
// fails; a temporary file that cannot be removed is named in `left_behind`.
void convert(text_console& console, const converter_command& command,
             std::optional<failure>& left_behind)
{
    console.print(banner);

    // Both files are opened before either result is looked at, so a missing
    // Users is created even when there is no source.
    auto source = host::input_file::open(std::string{source_file_name});
    auto target = host::replacement_file::open(std::string{target_file_name});
    if (!source.file) {
        console.print(source_not_accessible);
        throw failure{exit_code::no_input, std::string{source_file_name}, source.reason};
    }
    if (!target.handle) {
        throw failure{target.code, std::string{target_file_name}, target.reason};
    }
    if (host::same_file(*source.file, target.handle)) {
        throw failure{exit_code::cannot_create, std::string{target_file_name},
                      "is the same file as user.bbs; nothing is written"};
    }

    host::replacement_file replacement{
        std::move(target.handle),
        std::string{target_file_name},
        {.target_created = target.created, .keep_backup = command.backup}};
    const auto warn_of_owner = [&replacement] {
        if (!replacement.ownership_note().empty()) {
            report(program_name, failure{exit_code::success, std::string{target_file_name},
                                         replacement.ownership_note()});
        }
    };
    finding_log noted;
    run_report outcome_of_run;
    try {
        outcome_of_run =
            convert_users(*source.file, replacement, console, command.verbose ? &noted : nullptr);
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
    } catch (...) {
        left_behind = replacement.discard();
        warn_of_owner();
        throw;
    }
    warn_of_owner();

    if (outcome_of_run.trailing_bytes != 0) {
        warn(std::string{source_file_name} + ": " +
             not_converted_warning(outcome_of_run.trailing_bytes, outcome_of_run.record_length));
    }
    if (command.verbose) {
        const target_outcome outcome{.path = replacement.target_path(),
                                     .created = target.created,
                                     .backup_path = replacement.backup_path()};
        for (const auto& line : summary_lines(outcome_of_run, outcome, noted)) {
            warn(line);
        }
    }
}

}  // namespace

int run_converter(std::span<char* const> arguments)
{
    if (!set_memory_aside()) {
        say(program_name, "out of memory");
        return static_cast<int>(exit_code::internal_error);
    }
    converter_command command;
    try {
        command = parse_converter_command(arguments);
    } catch (...) {
        return report_current_exception(program_name);
    }
    if (!command.error.empty()) {
        warn(command.error);
        host::write_to_standard_error("Try 'tolvar2wendrith --help'.\n");
        return static_cast<int>(exit_code::usage);
    }
    switch (command.request) {
    case converter_command::action::help:
        return print_plain(program_name, usage_text);
    case converter_command::action::version:
        return print_version(program_name);
    case converter_command::action::convert:
        break;
    }

    host::reserve_standard_descriptors();
    host::install_signal_handlers();

    for (const auto& operand : command.operands) {
        warn("ignoring '" + shown_safely(operand) +
             "': the converter reads user.bbs in the current folder (-C DIR runs it in another)");
    }

    try {
        auto standard_output = host::standard_output();
        const bool terminal = host::standard_output_is_terminal();
        text_console console{standard_output, terminal,
                             terminal ? name_display::escaped : name_display::as_is};
        std::optional<failure> left_behind;
        try {
            // The folder is entered before anything else, so that a wrong
            // one has no file made in it, nor in the folder the run started
            // in.
            for (const auto& directory : command.directories) {
                host::change_directory(directory);
            }
            convert(console, command, left_behind);
            return static_cast<int>(exit_code::success);
        } catch (...) {
            // What standard output holds goes out before the error, so the
            // two streams read in order on a shared terminal.
            try {
                console.flush();
            } catch (...) {
                // Already failing; the first failure is the one reported.
            }
            const int status = report_current_exception(program_name);
            if (left_behind) {
                report(program_name, *left_behind);
            }
            return status;
        }
    } catch (...) {
        return report_current_exception(program_name);
    }
}

}  // namespace t2w
