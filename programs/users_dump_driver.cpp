#include "users_dump_driver.hpp"

#include "conversion_run.hpp"
#include "failure.hpp"
#include "host/code_page.hpp"
#include "host/input_file.hpp"
#include "host/standard_streams.hpp"
#include "option_parser.hpp"
#include "program_common.hpp"
#include "record_checks.hpp"
#include "record_dump.hpp"
#include "record_files.hpp"
#include "record_findings.hpp"
#include "safe_text.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace t2w {
namespace {

constexpr std::string_view program_name = "users-dump";

constexpr std::string_view usage_text =
    "usage: users-dump [--json | --wide] [--source] [--charset NAME] [FILE...]\n"
    "       users-dump --verify [--charset NAME] [SOURCE [USERS]]\n"
    "       users-dump --lint [--json] [--charset NAME] [SOURCE]\n"
    "\n"
    "Shows the records of Wendrith user files (default: Users), or with\n"
    "--source of Tolvar user files (default: user.bbs), one row per record.\n"
    "A FILE of - is standard input.  Texts show printable ASCII as it is,\n"
    "every other byte as \\xHH and the backslash as \\\\; the table fits 80\n"
    "columns, a name too long for it ending in >.  Passwords and their\n"
    "digests are never shown.\n"
    "\n"
    "options:\n"
    "      --json          one JSON object per record (or finding) per line\n"
    "      --wide          a wider table with more fields and whole names\n"
    "      --source        read Tolvar user.bbs files\n"
    "      --verify        check that USERS (default: Users) is exactly the\n"
    "                      conversion of SOURCE (default: user.bbs)\n"
    "      --lint          list the records of SOURCE (default: user.bbs) that\n"
    "                      will not convert cleanly, then a count of each kind\n"
    "      --charset NAME  show bytes from 0x80 up as characters of the code\n"
    "                      page NAME (CP437, CP850, ISO-8859-1, ...)\n"
    "  -h, --help          show this text and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "table headings (numbers are byte offsets in the record):\n"
    "  record   the record's number in the file, from 1\n"
    "  name     the user name (0)\n"
    "  user     the user number (531)\n"
    "  level    the access level (566)\n"
    "  lim1     the first time limit in minutes (578)\n"
    "  lim2     the second time limit in minutes (582)\n"
    "  quota    the quota (614)\n"
    "  flags    the flag bytes 642, 644, 645 and 646 in hexadecimal\n"
    "  f642...  with --wide, each of those flag bytes on its own\n"
    "  pw       whether a password is set (yes or no)\n"
    "  class    with --source, the privilege class (140, signed)\n"
    "  bits     with --source, the bytes 133, 135 and 138 in hexadecimal\n"
    "  n128...  with --source, the number at that offset (n202, n206: --wide)\n"
    "\n"
    "exit status:\n"
    "   0  success; with --verify the files match, with --lint nothing to report\n"
    "   1  with --verify the files differ; with --lint there are findings\n"
    "  64  a command line that cannot be understood, or an unknown --charset\n"
    "  65  a file ends in a partial record, or a user.bbs has no record length\n"
    "  66  a file cannot be opened\n"
    "  70  an internal error, such as running out of memory\n"
    "  74  an I/O error while reading a file or writing standard output\n";

enum class mode { dump, verify, lint };

struct dump_options {
    mode what = mode::dump;
    bool json = false;
    bool wide = false;
    bool source = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> charset;
    std::vector<std::string> files;
    // The first thing wrong with the command line, as it is reported.
    std::optional<std::string> problem;
};

std::span<const byte> bytes_of_text(std::string_view text)
{
    return {reinterpret_cast<const byte*>(text.data()), text.size()};
}

// File names and option words are echoed as typed, with their control bytes
// escaped, so that a name holding them cannot drive the terminal.
std::string shown(std::string_view word)
{
    return shown_as_typed(word);
}

// A file as failures name it; the report escapes it.
std::string file_named(const std::string& name)
{
    return name == "-" ? std::string{"standard input"} : name;
}

std::string shown_file(const std::string& name)
{
    return name == "-" ? std::string{"standard input"} : shown(name);
}

void note_problem(dump_options& o, std::string_view word, std::string_view why)
{
    if (!o.problem) {
        o.problem = shown(word) + ": " + std::string{why};
    }
}

void note_unknown_option(dump_options& o, std::string_view word)
{
    if (!o.problem) {
        o.problem = "unknown option '" + shown(word) + "'";
    }
}

enum class option { json, wide, source, help, version, verify, lint, charset };

constexpr std::array<options::option, 8> option_table{{
    {static_cast<int>(option::json), 0, "json", options::value_kind::none},
    {static_cast<int>(option::wide), 0, "wide", options::value_kind::none},
    {static_cast<int>(option::source), 0, "source", options::value_kind::none},
    {static_cast<int>(option::help), 'h', "help", options::value_kind::none},
    {static_cast<int>(option::version), 0, "version", options::value_kind::none},
    {static_cast<int>(option::verify), 0, "verify", options::value_kind::none},
    {static_cast<int>(option::lint), 0, "lint", options::value_kind::none},
    {static_cast<int>(option::charset), 0, "charset", options::value_kind::required},
}};

void apply(dump_options& o, const options::found& f)
{
    switch (static_cast<option>(f.entry->id)) {
    case option::json:
        o.json = true;
        break;
    case option::wide:
        o.wide = true;
        break;
    case option::source:
        o.source = true;
        break;
    case option::help:
        o.help = true;
        break;
    case option::version:
        o.version = true;
        break;
    case option::verify:
    case option::lint: {
        const auto wanted =
            f.entry->id == static_cast<int>(option::verify) ? mode::verify : mode::lint;
        if (o.what != mode::dump && o.what != wanted) {
            note_problem(o, f.word, "--verify and --lint do not go together");
        }
        o.what = wanted;
        break;
    }
    case option::charset:
        o.charset = std::string{f.value};
        break;
    }
}

// Takes one finding.  Every word is read; the first problem is the one
// reported.
void take(dump_options& o, const options::found& f)
{
    using kind = options::found::kind;
    switch (f.what) {
    case kind::operand:
        o.files.emplace_back(f.word);
        break;
    case kind::option:
        apply(o, f);
        break;
    case kind::host_help:
        o.help = true;
        break;
    case kind::value_missing:
        note_problem(o, f.word, "needs the name of a character set");
        break;
    case kind::unknown:
    case kind::value_not_taken:
        note_unknown_option(o, f.word);
        break;
    }
}

// What the chosen mode allows of the other options and the files.
void check_combination(dump_options& o)
{
    if (o.wide && (o.json || o.what != mode::dump)) {
        note_problem(o, "--wide", "shows only the table of a dump");
    }
    if (o.what == mode::verify) {
        if (o.json || o.source) {
            note_problem(o, o.json ? "--json" : "--source", "does not go with --verify");
        }
        if (o.files.size() > 2) {
            note_problem(o, o.files[2], "--verify takes at most a source and a Users file");
        }
        if (o.files.size() == 2 && o.files[0] == "-" && o.files[1] == "-") {
            note_problem(o, "-", "standard input can be only one of the two files");
        }
    }
    if (o.what == mode::lint && o.files.size() > 1) {
        note_problem(o, o.files[1], "--lint takes one source file");
    }
}

dump_options parse(std::span<char* const> arguments)
{
    dump_options o;
    options::read_words(arguments, option_table, options::short_words::single,
                        [&o](const options::found& f) {
                            take(o, f);
                            return true;
                        });
    check_combination(o);
    return o;
}

std::unique_ptr<host::input_file> open_input(const std::string& name)
{
    if (name == "-") {
        return host::input_file::standard_input(file_named(name));
    }
    return host::input_file::open(name, file_named(name)).take();
}

// Writes rows one record at a time.  The first row (with the header before
// it) is pushed out before the next record is read, so that a reader sees
// it at once; the rest go out through the buffer.
class row_output {
public:
    explicit row_output(byte_writer& out) : out_{out} {}

    std::string& line()
    {
        line_.clear();
        return line_;
    }
    void put()
    {
        out_.write(bytes_of_text(line_));
        if (!pushed_) {
            out_.flush();
            pushed_ = true;
        }
    }
    // A header goes out with the first row.
    void put_header(std::string_view text) { out_.write(bytes_of_text(text)); }
    void put(std::string_view text)
    {
        line_ = text;
        put();
    }

private:
    byte_writer& out_;
    std::string line_;
    bool pushed_ = false;
};

// A failure of standard output, told apart from one of the file being read:
// the first ends the whole dump, the second only that file's.
class output_failure : public failure {
public:
    explicit output_failure(const failure& f) : failure{f} {}
};

class guarded_output : public byte_writer {
public:
    explicit guarded_output(byte_writer& out) : out_{out} {}

    void write(std::span<const byte> bytes) override
    {
        try {
            out_.write(bytes);
        } catch (const failure& f) {
            throw output_failure{f};
        }
    }
    void flush() override
    {
        try {
            out_.flush();
        } catch (const failure& f) {
            throw output_failure{f};
        }
    }

private:
    byte_writer& out_;
};

failure partial_record(const std::string& name, std::uint64_t trailing, std::uint64_t length)
{
    return failure{exit_code::data_error, name, trailing_bytes_reason(trailing, length)};
}

struct context {
    const dump_options& o;
    const dump::code_page* charset;
    byte_writer& out;
    dump::table_form table = o.wide ? dump::table_form::wide : dump::table_form::narrow;
};

// Says `hint` on standard error when `applies` finds that it does; a file
// that cannot be looked at again gives no hint.
template <class Check>
void hint_if(std::string_view program, const Check& applies, std::string_view hint)
{
    try {
        if (applies()) {
            say(program, hint);
        }
    } catch (const failure&) {
        // The failure already reported is the one that matters.
    }
}

// Shows the records that `Reader` reads from `file` into a `Buffer`, one
// row each: through `table` as a table, or through `json` as JSON Lines.
// A final partial record is a failure, raised once the whole ones are out.
template <class Reader, class Buffer, class View>
void dump_records(const context& c, record_source& file, const std::string& name, bool several,
                  std::span<const dump::column<View>> table,
                  std::span<const dump::column<View>> json)
{
    Reader records{file, name};
    row_output rows{c.out};
    const auto file_key = several ? bytes_of_text(name) : std::span<const byte>{};
    if (!c.o.json) {
        rows.put_header(dump::table_header(table));
    }
    Buffer record{};
    for (std::uint64_t n = 1; records.next(record); ++n) {
        auto& line = rows.line();
        if (c.o.json) {
            dump::append_json_line(line, json, n, View{record}, file_key, c.charset);
        } else {
            dump::append_table_row(line, table, n, View{record}, c.charset);
        }
        rows.put();
    }
    if (const auto trailing = records.trailing_bytes(); trailing != 0) {
        throw partial_record(name, trailing, records.record_length());
    }
}

// Dumps one file and returns its exit code.  A file that cannot be read is
// reported and the next one taken; a failure of standard output ends the
// whole dump.
int dump_file(const context& c, const std::string& name, bool several)
{
    const auto shown_name = shown_file(name);
    std::unique_ptr<host::input_file> file;
    try {
        file = open_input(name);
        if (several && !c.o.json) {
            c.out.write(bytes_of_text("==> " + shown_name + " <==\n"));
        }
        if (c.o.source) {
            dump_records<source_reader, std::array<byte, source::buffer_size>>(
                c, *file, file_named(name), several, dump::source_table_columns(c.table),
                dump::source_json_fields());
        } else {
            dump_records<users_reader, target::record_buffer>(c, *file, file_named(name), several,
                                                              dump::users_table_columns(c.table),
                                                              dump::users_json_fields());
        }
    } catch (const output_failure&) {
        throw;
    } catch (const failure& f) {
        c.out.flush();
        const int status = report(program_name, f);
        // A Users file that ends in a partial record may be a user.bbs
        // given without --source.
        if (file && !c.o.source && f.code() == exit_code::data_error) {
            hint_if(
                program_name, [&] { return possible_kinds(*file).source; },
                dump::source_read_as_users_hint(shown_name));
        }
        return status;
    }
    return 0;
}

// Reads both files once, side by side, and reports each way the second is
// not the conversion of the first.  Returns 0 when it is, 1 when not.
int compare_files(const context& c, const std::string& source_name, record_source& source_file,
                  const std::string& users_name, record_source& users_file)
{
    const auto source_shown = shown_file(source_name);
    const auto users_shown = shown_file(users_name);
    source_reader sources{source_file, file_named(source_name)};
    users_reader users{users_file, file_named(users_name)};

    row_output lines{c.out};
    const bool same = checks::verify_report(sources, users, source_shown, users_shown, c.charset,
                                            [&lines](const std::string& line) { lines.put(line); });
    c.out.flush();
    return same ? 0 : 1;
}

// Compares the two files, and when they fail, hints at files given the
// other way round.
int verify(const context& c)
{
    const std::string source_name =
        !c.o.files.empty() ? c.o.files[0] : std::string{source_file_name};
    const std::string users_name =
        c.o.files.size() > 1 ? c.o.files[1] : std::string{target_file_name};
    const auto source_file = open_input(source_name);
    const auto users_file = open_input(users_name);
    const auto hint_if_swapped = [&] {
        hint_if(
            program_name,
            [&] {
                const auto first = possible_kinds(*source_file);
                const auto second = possible_kinds(*users_file);
                return first.users && second.source && !second.users;
            },
            dump::swapped_files_hint(shown_file(users_name)));
    };
    try {
        const int status = compare_files(c, source_name, *source_file, users_name, *users_file);
        if (status != 0) {
            hint_if_swapped();
        }
        return status;
    } catch (const output_failure&) {
        throw;
    } catch (const failure& f) {
        c.out.flush();
        const int status = report(program_name, f);
        hint_if_swapped();
        return status;
    }
}

// Lists what will not convert cleanly.  Returns 0 when nothing, 1 when
// something was found.
int lint(const context& c)
{
    const std::string name = !c.o.files.empty() ? c.o.files[0] : std::string{source_file_name};
    const auto file = open_input(name);
    source_reader records{*file, file_named(name)};

    row_output lines{c.out};
    const auto form = c.o.json ? checks::lint_form::json : checks::lint_form::plain;
    findings::tally counted;
    const bool found = checks::lint_source(records, [&](const checks::lint_finding& f) {
        counted.add(f.finding);
        lines.put(checks::lint_output_line(f, form, c.charset));
    });
    for (const auto& line : checks::lint_closing_lines(counted, form)) {
        lines.put(line);
    }
    c.out.flush();
    return found ? 1 : 0;
}

int run(const dump_options& o, const dump::code_page* charset)
{
    const auto standard_output = host::standard_output_utf8();
    guarded_output out{*standard_output};
    const context c{o, charset, out};
    try {
        if (o.what == mode::verify) {
            return verify(c);
        }
        if (o.what == mode::lint) {
            return lint(c);
        }
        auto files = o.files;
        if (files.empty()) {
            files.emplace_back(o.source ? source_file_name : target_file_name);
        }
        int status = 0;
        for (const auto& name : files) {
            const int file_status = dump_file(c, name, files.size() > 1);
            if (status == 0) {
                status = file_status;
            }
        }
        out.flush();
        return status;
    } catch (const failure& f) {
        try {
            out.flush();
        } catch (const failure&) {
            // Standard output is what failed; the report below says so.
        }
        return report(program_name, f);
    }
}

int dump_files(std::span<char* const> arguments)
{
    const auto o = parse(arguments);
    if (o.problem) {
        say(program_name, *o.problem);
        host::write_to_standard_error("Try 'users-dump --help'.\n");
        return static_cast<int>(exit_code::usage);
    }
    if (o.help) {
        return print_plain(program_name, usage_text);
    }
    if (o.version) {
        return print_version(program_name);
    }
    std::optional<dump::code_page> charset;
    if (o.charset) {
        try {
            charset = host::load_code_page(*o.charset, *o.charset);
        } catch (const failure& f) {
            return report(program_name, f);
        }
    }
    return run(o, charset ? &*charset : nullptr);
}

}  // namespace

int run_users_dump(std::span<char* const> arguments)
{
    if (!set_memory_aside()) {
        say(program_name, "out of memory");
        return static_cast<int>(exit_code::internal_error);
    }
    try {
        return dump_files(arguments);
    } catch (...) {
        return report_current_exception(program_name);
    }
}

}  // namespace t2w
