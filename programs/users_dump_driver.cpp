#include "users_dump_driver.hpp"

#include "charset.hpp"
#include "conversion_run.hpp"
#include "descriptors.hpp"
#include "error_report.hpp"
#include "failure.hpp"
#include "input_file.hpp"
#include "program_common.hpp"
#include "record_dump.hpp"
#include "record_files.hpp"
#include "record_findings.hpp"
#include "record_translation.hpp"

#include <algorithm>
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
    "usage: users-dump [--json] [--source] [--charset NAME] [FILE...]\n"
    "       users-dump --verify [--charset NAME] [SOURCE [USERS]]\n"
    "       users-dump --lint [--json] [--charset NAME] [SOURCE]\n"
    "\n"
    "Shows the records of Wendrith user files (default: Users), or with\n"
    "--source of Tolvar user files (default: user.bbs), one row per record.\n"
    "A FILE of - is standard input.  Texts show printable ASCII as it is and\n"
    "every other byte as \\xHH.  Passwords and their digests are never shown.\n"
    "\n"
    "options:\n"
    "      --json          one JSON object per record (or finding) per line\n"
    "      --source        read Tolvar user.bbs files\n"
    "      --verify        check that USERS (default: Users) is exactly the\n"
    "                      conversion of SOURCE (default: user.bbs)\n"
    "      --lint          list the records of SOURCE (default: user.bbs) that\n"
    "                      will not convert cleanly\n"
    "      --charset NAME  show bytes from 0x80 up as characters of the code\n"
    "                      page NAME (CP437, CP850, ISO-8859-1, ...)\n"
    "  -h, --help          show this text and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "exit status:\n"
    "   0  success; with --verify the files match, with --lint nothing to report\n"
    "   1  with --verify the files differ; with --lint there are findings\n"
    "  64  a command line that cannot be understood, or an unknown --charset\n"
    "  65  a file ends in a partial record, or a user.bbs has no record length\n"
    "  66  a file cannot be opened\n"
    "  74  an I/O error while reading a file or writing standard output\n";

enum class mode { dump, verify, lint };

struct options {
    mode what = mode::dump;
    bool json = false;
    bool source = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> charset;
    std::vector<std::string> files;
    // The first thing wrong with the command line: the word, and why.
    std::optional<std::pair<std::string, std::string>> problem;
};

std::span<const byte> bytes_of_text(std::string_view text)
{
    return {reinterpret_cast<const byte*>(text.data()), text.size()};
}

// File names and option words are echoed escaped, so that a name holding
// control bytes cannot drive the terminal.
std::string shown(std::string_view word)
{
    return dump::escape_for_terminal(bytes_of_text(word));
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

void note_problem(options& o, std::string_view word, std::string why)
{
    if (!o.problem) {
        o.problem.emplace(std::string{word}, std::move(why));
    }
}

// The options that only switch something on.
struct switch_option {
    std::string_view word;
    bool options::*flag;
};

constexpr std::array switch_options{
    switch_option{"--json", &options::json},       switch_option{"--source", &options::source},
    switch_option{"-h", &options::help},           switch_option{"--help", &options::help},
    switch_option{"--version", &options::version},
};

// Takes the option `a` (argument i), and the next argument when it is the
// option's value.
void take_option(options& o, std::string_view a, std::span<char* const> arguments, std::size_t& i)
{
    for (const auto& s : switch_options) {
        if (a == s.word) {
            o.*s.flag = true;
            return;
        }
    }
    if (a == "--verify" || a == "--lint") {
        const auto wanted = a == "--verify" ? mode::verify : mode::lint;
        if (o.what != mode::dump && o.what != wanted) {
            note_problem(o, a, "--verify and --lint do not go together");
        }
        o.what = wanted;
    } else if (a == "--charset") {
        if (i + 1 >= arguments.size() || arguments[i + 1] == nullptr) {
            note_problem(o, a, "needs the name of a character set");
            return;
        }
        o.charset = arguments[++i];
    } else if (a.starts_with("--charset=")) {
        o.charset = std::string{a.substr(a.find('=') + 1)};
    } else {
        note_problem(o, a, "unknown option");
    }
}

// What the chosen mode allows of the other options and the files.
void check_combination(options& o)
{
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
        } else {
            take_option(o, a, arguments, i);
        }
    }
    check_combination(o);
    return o;
}

std::unique_ptr<host::input_file> open_input(const std::string& name)
{
    if (name == "-") {
        return host::input_file::standard_input(file_named(name));
    }
    return host::input_file::open_or_throw(name, file_named(name));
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
    const options& o;
    const dump::code_page* charset;
    byte_writer& out;
};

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
    try {
        const auto file = open_input(name);
        if (several && !c.o.json) {
            c.out.write(bytes_of_text("==> " + shown_name + " <==\n"));
        }
        if (c.o.source) {
            dump_records<source_reader, std::array<byte, source::buffer_size>>(
                c, *file, file_named(name), several, dump::source_table_columns(),
                dump::source_json_fields());
        } else {
            dump_records<users_reader, target::record_buffer>(c, *file, file_named(name), several,
                                                              dump::users_table_columns(),
                                                              dump::users_json_fields());
        }
    } catch (const output_failure&) {
        throw;
    } catch (const failure& f) {
        c.out.flush();
        return report(program_name, f);
    }
    return 0;
}

template <class... Parts> std::string joined(const Parts&... parts)
{
    std::string out;
    (out.append(std::string_view{parts}), ...);
    return out;
}

std::string record_label(std::uint64_t n, std::span<const byte> name, const dump::code_page* cp)
{
    return "record " + std::to_string(n) + ", " + dump::escape_for_terminal(name, cp);
}

// Reads both files once, side by side, and reports each way the second is
// not the conversion of the first.  Returns 0 when it is, 1 when not.
int verify(const context& c)
{
    const std::string source_name =
        !c.o.files.empty() ? c.o.files[0] : std::string{source_file_name};
    const std::string users_name =
        c.o.files.size() > 1 ? c.o.files[1] : std::string{target_file_name};
    const auto source_shown = shown_file(source_name);
    const auto users_shown = shown_file(users_name);
    const auto source_file = open_input(source_name);
    const auto users_file = open_input(users_name);
    source_reader sources{*source_file, file_named(source_name)};
    users_reader users{*users_file, file_named(users_name)};

    row_output lines{c.out};
    std::array<byte, source::buffer_size> source_record{};
    target::record_buffer expected{};
    target::record_buffer actual{};
    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
    std::uint64_t missing = 0;
    std::uint64_t extra = 0;
    bool source_left = true;
    bool users_left = true;
    for (std::uint64_t n = 1;; ++n) {
        // A stream that has ended is not read again: its trailing bytes are
        // known only from the read that found its end.
        source_left = source_left && sources.next(source_record);
        users_left = users_left && users.next(actual);
        if (!source_left && !users_left) {
            break;
        }
        const auto source_name_bytes =
            dump::text_in(bytes_of<source::user_name>(source::record_view{source_record}));
        if (source_left && users_left) {
            ++compared;
            translate_record(source_record, static_cast<std::int32_t>(n), expected);
            const auto [at, unused] = std::ranges::mismatch(expected, actual);
            if (at != expected.end()) {
                ++differing;
                const auto offset = static_cast<std::size_t>(at - expected.begin());
                lines.put(joined(record_label(n, source_name_bytes, c.charset),
                                 ": first difference at offset ", std::to_string(offset), ", in ",
                                 dump::target_field_at(offset), "\n"));
            }
        } else if (source_left) {
            ++missing;
            lines.put(joined(record_label(n, source_name_bytes, c.charset), ": missing from ",
                             users_shown, "\n"));
        } else {
            ++extra;
            lines.put(joined(record_label(n, target::stored_name(actual), c.charset), ": in ",
                             users_shown, " but not in ", source_shown, "\n"));
        }
    }
    const auto trailing = users.trailing_bytes();
    if (trailing != 0) {
        lines.put(
            joined(users_shown, ": ", trailing_bytes_reason(trailing, target::record_size), "\n"));
    }
    const bool same = differing == 0 && missing == 0 && extra == 0 && trailing == 0;
    lines.put(joined(std::to_string(compared), compared == 1 ? " record" : " records",
                     " compared: ", std::to_string(differing), " differing, ",
                     std::to_string(missing), " missing, ", std::to_string(extra), " extra, ",
                     std::to_string(trailing), " trailing bytes; ", users_shown,
                     same ? " is " : " is not ", "the conversion of ", source_shown, "\n"));
    c.out.flush();
    return same ? 0 : 1;
}

void put_finding(const context& c, row_output& lines, std::uint64_t n,
                 std::optional<std::span<const byte>> name, const findings::finding& f)
{
    auto& line = lines.line();
    if (c.o.json) {
        line = "{\"record\":" + std::to_string(n);
        if (name) {
            line += ",\"name\":" + dump::json_string(*name, c.charset);
        }
        line += ",\"finding\":\"" + std::string{findings::kind_key(f.kind)} +
                "\",\"description\":" + dump::json_string(bytes_of_text(findings::describe(f))) +
                "}\n";
    } else {
        line = name ? record_label(n, *name, c.charset) : "record " + std::to_string(n);
        line += ": " + findings::describe(f) + "\n";
    }
    lines.put();
}

// Lists what will not convert cleanly.  Returns 0 when nothing, 1 when
// something was found.
int lint(const context& c)
{
    const std::string name = !c.o.files.empty() ? c.o.files[0] : std::string{source_file_name};
    const auto file = open_input(name);
    source_reader records{*file, file_named(name)};

    row_output lines{c.out};
    std::array<byte, source::buffer_size> record{};
    bool found = false;
    std::uint64_t n = 1;
    for (; records.next(record); ++n) {
        const source::record_view view{record};
        const auto found_here = findings::inspect_record(view, records.record_length());
        for (const auto& f : found_here.all()) {
            found = true;
            put_finding(c, lines, n, dump::text_in(bytes_of<source::user_name>(view)), f);
        }
    }
    const auto at_end =
        findings::inspect_file_end(records.trailing_bytes(), records.record_length());
    for (const auto& f : at_end.all()) {
        found = true;
        put_finding(c, lines, n, std::nullopt, f);
    }
    c.out.flush();
    return found ? 1 : 0;
}

int run(const options& o, const dump::code_page* charset)
{
    auto standard_output = host::standard_output();
    guarded_output out{standard_output};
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
        report(program_name, failure{exit_code::usage, o.problem->first, o.problem->second});
        host::write_to_standard_error(usage_text);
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
