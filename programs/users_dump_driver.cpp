#include "users_dump_driver.hpp"

#include "conversion_run.hpp"
#include "descriptors.hpp"
#include "error_report.hpp"
#include "failure.hpp"
#include "input_file.hpp"
#include "program_common.hpp"
#include "record_dump.hpp"
#include "record_files.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    std::optional<std::string> unknown;
};

options parse(std::span<char* const> arguments)
{
    options o;
    bool only_files = false;
    for (std::size_t i = 1; i < arguments.size() && arguments[i] != nullptr; ++i) {
        const std::string_view a{arguments[i]};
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

file_rows users_rows(record_source& file, const std::string& name)
{
    file_rows out;
    users_reader records{file, name};
    target::record_buffer record{};
    for (std::uint64_t n = 1; n <= records.record_count(); ++n) {
        records.read_next(record);
        out.rows.push_back(dump::make_row(dump::users_columns(), n, target::record_view{record}));
    }
    if (const auto trailing = records.trailing_bytes(); trailing != 0) {
        out.trouble = failure{exit_code::data_error, name,
                              trailing_bytes_reason(trailing, target::record_size)};
    }
    return out;
}

file_rows source_rows(record_source& file, const std::string& name)
{
    file_rows out;
    source_reader records{file, name};
    std::array<byte, source::buffer_size> record{};
    for (std::uint64_t n = 1; n <= records.record_count(); ++n) {
        records.read_next(record);
        out.rows.push_back(dump::make_row(dump::source_columns(), n, source::record_view{record}));
    }
    if (const auto trailing = records.trailing_bytes(); trailing != 0) {
        out.trouble = failure{exit_code::data_error, name,
                              trailing_bytes_reason(trailing, records.record_length())};
    }
    return out;
}

file_rows read_rows(const options& o, const std::string& name)
{
    const auto file = host::input_file::open_or_throw(name);
    return o.source ? source_rows(*file, name) : users_rows(*file, name);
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
        out.flush();
        return report(program_name, f);
    }

    if (o.json) {
        const auto keys =
            o.source ? dump::keys(dump::source_columns()) : dump::keys(dump::users_columns());
        const auto file = several ? bytes_of_text(name) : std::span<const byte>{};
        for (const auto& r : result.rows) {
            out.write(bytes_of_text(dump::json_line(keys, r, file)));
        }
    } else {
        if (several) {
            out.write(
                bytes_of_text("==> " + dump::escape_for_terminal(bytes_of_text(name)) + " <==\n"));
        }
        const auto headings = o.source ? dump::headings(dump::source_columns())
                                       : dump::headings(dump::users_columns());
        out.write(bytes_of_text(dump::table(headings, result.rows)));
    }
    if (result.trouble) {
        out.flush();
        return report(program_name, *result.trouble);
    }
    return 0;
}

int dump_files(std::span<char* const> arguments)
{
    auto o = parse(arguments);
    if (o.unknown) {
        report(program_name, failure{exit_code::usage, *o.unknown, "unknown option"});
        host::write_to_standard_error(usage_text);
        return static_cast<int>(exit_code::usage);
    }
    if (o.help) {
        return print_plain(program_name, usage_text);
    }
    if (o.version) {
        return print_version(program_name);
    }
    auto out = host::standard_output();
    try {
        if (o.files.empty()) {
            o.files.emplace_back(o.source ? source_file_name : target_file_name);
        }
        int status = 0;
        for (const auto& name : o.files) {
            const int file_status = dump_file(o, name, o.files.size() > 1, out);
            if (status == 0) {
                status = file_status;
            }
        }
        out.flush();
        return status;
    } catch (const failure& f) {
        return report(program_name, f);
    }
}

}  // namespace

int run_users_dump(std::span<char* const> arguments)
{
    try {
        return dump_files(arguments);
    } catch (...) {
        return report_current_exception(program_name);
    }
}

}  // namespace t2w
