#include "converter_driver.hpp"

#include "conversion_run.hpp"
#include "descriptors.hpp"
#include "failure.hpp"
#include "file_identity.hpp"
#include "input_file.hpp"
#include "program_common.hpp"
#include "replacement.hpp"
#include "signal_cleanup.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace t2w {
namespace {

constexpr std::string_view program_name = "tolvar2wendrith";

constexpr std::string_view usage_text =
    "usage: tolvar2wendrith [-h | --help | --version]\n"
    "\n"
    "Converts the Tolvar user file user.bbs in the current directory into the\n"
    "Wendrith user file Users in the same directory. Users is replaced only\n"
    "once every record has been written; a failed run leaves it as it was,\n"
    "unless it says \"replaced\". One run at a time converts into a Users.\n"
    "Arguments other than the options below are ignored.\n"
    "\n"
    "options:\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "exit status:\n"
    "   0  success\n"
    "  65  user.bbs holds no usable record length (nothing is written)\n"
    "  66  user.bbs cannot be opened\n"
    "  70  an internal error, such as running out of memory\n"
    "  73  Users cannot be opened or created, or is user.bbs itself\n"
    "  74  an I/O error while reading, writing, syncing or renaming a file,\n"
    "      or while writing to standard output; after \"Users: replaced, but\n"
    "      the folder could not be synced\" Users holds the new records, which\n"
    "      a crash before the system writes the folder out may still undo\n"
    "  75  another conversion into the same Users is running; nothing is done\n";

enum class request { convert, help, version };

request requested(std::span<char* const> arguments)
{
    for (std::size_t i = 1; i < arguments.size() && arguments[i] != nullptr; ++i) {
        const std::string_view argument{arguments[i]};
        if (argument == "--") {
            break;
        }
        if (argument == "-h" || argument == "--help") {
            return request::help;
        }
        if (argument == "--version") {
            return request::version;
        }
    }
    return request::convert;
}

// Converts, and on the way out removes the temporary file of a run that
// fails; a temporary file that cannot be removed is named in `left_behind`.
void convert(text_console& console, std::optional<failure>& left_behind)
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

    host::replacement_file replacement{std::move(target.handle), std::string{target_file_name}};
    const auto warn_of_owner = [&replacement] {
        if (!replacement.ownership_note().empty()) {
            report(program_name, failure{exit_code::success, std::string{target_file_name},
                                         replacement.ownership_note()});
        }
    };
    try {
        convert_users(*source.file, replacement, console);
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
}

}  // namespace

int run_converter(std::span<char* const> arguments)
{
    switch (requested(arguments)) {
    case request::help:
        return print_plain(program_name, usage_text);
    case request::version:
        return print_version(program_name);
    case request::convert:
        break;
    }

    host::reserve_standard_descriptors();
    host::install_signal_handlers();

    try {
        auto standard_output = host::standard_output();
        const bool terminal = host::standard_output_is_terminal();
        text_console console{standard_output, terminal,
                             terminal ? name_display::escaped : name_display::as_is};
        std::optional<failure> left_behind;
        try {
            convert(console, left_behind);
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
