/*
 * Picks help, version or conversion from the command line and turns the outcome into an exit
 * status. Help and version text bypass the console and go through a plain buffered writer. A
 * conversion opens both files, writes the records to a replacement, flushes the console and then
 * commits. A failure thrown on that path ends in one handler, which flushes the console, reports
 * to standard error and returns the failure's code.
 */
#include "program.hpp"

#include "conversion_run.hpp"
#include "failure.hpp"
#include "posix_files.hpp"
#include "version.hpp"

#include <string>
#include <string_view>

#include <unistd.h>

namespace t2w {
namespace {

constexpr std::string_view program_name = "tolvar2wendrith";

constexpr std::string_view usage_text =
    "usage: tolvar2wendrith [-h | --help | --version]\n"
    "\n"
    "Converts the Tolvar user file user.bbs in the current directory into the\n"
    "Wendrith user file Users in the same directory. Users is replaced only\n"
    "once every record has been written; a failed run leaves it as it was.\n"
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
    "  73  Users cannot be opened or created\n"
    "  74  an I/O error while reading, writing, syncing or renaming a file,\n"
    "      or while writing to standard output\n";

enum class request { convert, help, version };

// The first recognised option wins and unknown arguments are skipped: "x --help" asks for help,
// while "-- --help" converts. The scan starts after element 0 and ends early at a null entry.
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

void report(const failure& f)
{
    posix::report_failure(program_name, f.object(), f.reason());
}

int print_plain(std::string_view text)
{
    // Text shorter than the buffer is only written by the flush, so the flush has to stay inside
    // the try.
    posix::fd_writer out{STDOUT_FILENO, "standard output"};
    try {
        out.write({reinterpret_cast<const byte*>(text.data()), text.size()});
        out.flush();
    } catch (const failure& f) {
        report(f);
        return static_cast<int>(f.code());
    }
    return static_cast<int>(exit_code::success);
}

void convert(text_console& console)
{
    console.print(banner);

    // Both files are opened before either result is looked at, so a missing
    // Users is created even when there is no source.
    auto source = posix::source_file::open(source_file_name.data());
    auto target = posix::replacement_file::open(target_file_name.data());
    // The source is checked first, so when both opens fail the run ends with no_input, not
    // cannot_create.
    if (!source.fd) {
        console.print(source_not_accessible);
        throw failure{exit_code::no_input, std::string{source_file_name}, source.reason};
    }
    if (!target.fd) {
        throw failure{exit_code::cannot_create, std::string{target_file_name}, target.reason};
    }

    posix::source_file reader{std::move(source.fd), std::string{source_file_name}};
    posix::replacement_file replacement{std::move(target.fd), std::string{target_file_name}};
    // A failure here or in the console flush destroys the replacement uncommitted, which removes
    // its temporary file; a Users newly created by the open stays behind, empty.
    convert_users(reader, replacement, console);
    // A console that cannot take the report fails the run before Users is
    // touched.
    console.flush();
    replacement.commit();
}

}  // namespace

int run_converter(std::span<char* const> arguments)
{
    switch (requested(arguments)) {
    case request::help:
        return print_plain(usage_text);
    case request::version:
        return print_plain(version_text(program_name));
    case request::convert:
        break;
    }

    // Comes before the input and target are opened, since an open takes the lowest free
    // descriptor.
    posix::reserve_standard_descriptors();
    // Must precede convert, which creates the temporary file these handlers remove.
    posix::install_signal_handlers();

    // Declared outside the try so that the handler can still flush the console.
    posix::fd_writer standard_output{STDOUT_FILENO, "standard output"};
    text_console console{standard_output, ::isatty(STDOUT_FILENO) == 1};
    try {
        convert(console);
        return static_cast<int>(exit_code::success);
    } catch (const failure& f) {
        // What standard output holds goes out before the error, so the two
        // streams read in order on a shared terminal.
        try {
            console.flush();
        } catch (const failure&) {
            // Already failing; the first failure is the one reported.
        }
        report(f);
        return static_cast<int>(f.code());
    }
}

}  // namespace t2w
