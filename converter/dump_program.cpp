/*
 * Reads the user record files named on a command line and writes them to standard output as text
 * tables or as JSON lines. The arguments become one options value, from which read_rows picks the
 * record reader and dump_file the output form. Each file is read whole into rows before any of it
 * is written, so memory grows with the file. Trouble in reading stays with its file and becomes
 * that file's exit code, while a failed write to standard output leaves dump_file as an exception
 * and ends the run.
 */
#include "dump_program.hpp"

#include "conversion_run.hpp"
#include "failure.hpp"
#include "posix_files.hpp"
#include "record_dump.hpp"
#include "version.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace t2w {
namespace {

constexpr std::string_view program_name = "users-dump";

constexpr std::string_view usage_text =
    "usage: users-dump [--json] [--source] [FILE...]\n"
    "\n"
    "Shows the records of Wendrith user files (default: Users), or with\n"
    "--source of Tolvar user files (default: user.bbs), one row per record.\n"
    "Texts show printable ASCII as it is and every other byte as \\xHH.\n"
    "Passwords and their digests are never shown.\n"
    "\n"
    "options:\n"
    "      --json     one JSON object per record per line\n"
    "      --source   read Tolvar user.bbs files\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "exit status:\n"
    "   0  success\n"
    "  64  unknown option\n"
    "  65  a file ends in a partial record, or a user.bbs has no record length\n"
    "  66  a file cannot be opened\n"
    "  74  an I/O error while reading a file or writing standard output\n";

struct options {
    bool json = false;
    bool source = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
    // The first unrecognised option; run_users_dump tests it before help and version, so it wins
    // over both.
    std::optional<std::string> unknown;
};

options parse(std::span<char* const> arguments)
{
    options o;
    bool only_files = false;
    for (std::size_t i = 1; i < arguments.size() && arguments[i] != nullptr; ++i) {
        const std::string_view a{arguments[i]};
        // The empty check comes before front(), which needs at least one character. An empty
        // argument and a lone "-" count as file names, and after "--" so does everything: "--
        // --json" names a file called --json.
        if (only_files || a.empty() || a.front() != '-' || a == "-") {
            o.files.emplace_back(a);
        } else if (a == "--") {
            only_files = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--source") {
            o.source = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (!o.unknown) {
            o.unknown = std::string{a};
        }
    }
    return o;
}

// The span views the caller's characters without copying them. A temporary string may be passed
// inside a write call, since it lives until the whole expression ends.
std::span<const byte> bytes_of_text(std::string_view text)
{
    return {reinterpret_cast<const byte*>(text.data()), text.size()};
}

// The records of one file as rows.  A file that ends in a partial record
// gives its whole records and a failure to report after them.
struct file_rows {
    std::vector<dump::row> rows;
    std::optional<failure> trouble;
};

// The size is taken once and bounds the loop. A size of two records plus 5 bytes gives rows 1 and
// 2, and a trouble that counts 5 trailing bytes.
file_rows users_rows(posix::source_file& file, const std::string& name)
{
    file_rows out;
    const auto size = file.size();
    target::record_buffer record{};
    for (std::uint64_t n = 1; n <= size / target::record_size; ++n) {
        // A short read throws instead of setting trouble, so the rows gathered so far are dropped
        // and nothing of this file is shown.
        if (file.read(record) < record.size()) {
            throw failure{exit_code::io_error, name,
                          "ended early: the file shrank while it was read"};
        }
        out.rows.push_back(dump::users_row(n, record));
    }
    if (const auto trailing = size % target::record_size; trailing != 0) {
        out.trouble = failure{exit_code::data_error, name,
                              std::to_string(trailing) + " trailing bytes after the last whole " +
                                  std::to_string(target::record_size) + "-byte record"};
    }
    return out;
}

// The record length comes from the file itself, so source_reader does the counting that users_rows
// does by dividing by a fixed size.
file_rows source_rows(posix::source_file& file, const std::string& name)
{
    file_rows out;
    source_reader records{file, name};
    std::array<byte, source::buffer_size> record{};
    for (std::uint64_t n = 1; n <= records.record_count(); ++n) {
        records.read_next(record);
        out.rows.push_back(dump::source_row(n, record));
    }
    if (const auto trailing = records.trailing_bytes(); trailing != 0) {
        out.trouble = failure{exit_code::data_error, name,
                              std::to_string(trailing) + " trailing bytes after the last whole " +
                                  std::to_string(records.record_length()) + "-byte record"};
    }
    return out;
}

file_rows read_rows(const options& o, const std::string& name)
{
    auto opened = posix::source_file::open(name.c_str());
    if (!opened.fd) {
        throw failure{exit_code::no_input, name, opened.reason};
    }
    posix::source_file file{std::move(opened.fd), name};
    return o.source ? source_rows(file, name) : users_rows(file, name);
}

void report(const failure& f)
{
    posix::report_failure(program_name, f.object(), f.reason());
}

// Dumps one file and returns its exit code.  A file that cannot be read is
// reported and the next one taken; a failure of standard output ends the
// whole dump.
int dump_file(const options& o, const std::string& name, bool several, byte_writer& out)
{
    file_rows result;
    try {
        result = read_rows(o, name);
    } catch (const failure& f) {
        // Pushes out the output of earlier files first, so that it comes before this message when
        // both streams go to one place. A failure thrown by the flush itself is not caught here
        // and ends the dump.
        out.flush();
        report(f);
        return static_cast<int>(f.code());
    }

    if (o.json) {
        for (auto& r : result.rows) {
            if (several) {
                // JSON lines have no heading between files, so with several files the name goes in
                // as the first cell of each row.
                r.insert(r.begin(),
                         dump::cell{"file", dump::cell::kind::text, {name.begin(), name.end()}});
            }
            out.write(bytes_of_text(dump::json_line(r)));
        }
    } else {
        if (several) {
            out.write(
                bytes_of_text("==> " + dump::escape_for_terminal(bytes_of_text(name)) + " <==\n"));
        }
        // The columns follow the option, not the rows, so they are known even for a file without
        // one whole record.
        const auto columns = o.source ? dump::source_columns() : dump::users_columns();
        out.write(bytes_of_text(dump::table(columns, result.rows)));
    }
    if (result.trouble) {
        out.flush();
        report(*result.trouble);
        return static_cast<int>(result.trouble->code());
    }
    return 0;
}

}  // namespace

int run_users_dump(std::span<char* const> arguments)
{
    auto o = parse(arguments);
    posix::fd_writer out{STDOUT_FILENO, "standard output"};
    try {
        if (o.unknown) {
            posix::report_failure(program_name, *o.unknown, "unknown option");
            posix::fd_writer err{STDERR_FILENO, "standard error"};
            err.write(bytes_of_text(usage_text));
            err.flush();
            return static_cast<int>(exit_code::usage);
        }
        if (o.help || o.version) {
            out.write(bytes_of_text(o.help ? std::string{usage_text} : version_text(program_name)));
            out.flush();
            return 0;
        }
        if (o.files.empty()) {
            o.files.emplace_back(o.source ? source_file_name : target_file_name);
        }
        int status = 0;
        for (const auto& name : o.files) {
            // The first nonzero code is kept while later files are still dumped: codes 0, 66 and
            // 65 end as 66.
            const int file_status = dump_file(o, name, o.files.size() > 1, out);
            if (status == 0) {
                status = file_status;
            }
        }
        // Flushing inside the try lets a write error that shows up only now be reported and set
        // the exit code.
        out.flush();
        return status;
    } catch (const failure& f) {
        report(f);
        return static_cast<int>(f.code());
    }
}

}  // namespace t2w
