#include "users_dump_driver.hpp"

#include "conversion_run.hpp"
#include "failure.hpp"
#include "host/code_page.hpp"
#include "host/input_file.hpp"
#include "host/standard_streams.hpp"
#include "program_common.hpp"
#include "record_checks.hpp"
#include "record_dump.hpp"
#include "record_files.hpp"
#include "record_findings.hpp"
#include "safe_text.hpp"
#include "users_dump_options.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace t2w {
namespace {

constexpr std::string_view program_name = "users-dump";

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
    row_output lines{c.out};
    const auto form = c.o.json ? checks::lint_form::json : checks::lint_form::plain;
    findings::tally counted;
    const auto put = [&](const checks::lint_finding& f) {
        counted.add(f.finding);
        lines.put(checks::lint_output_line(f, form, c.charset));
    };
    // What the converter refuses to convert is the one finding; its records
    // are not gone through.
    const auto judged = judge_source(*file);
    bool found = judged.what != not_a_source::kind::none;
    if (found) {
        const auto shown = shown_file(name);
        put({.record = 1, .name = std::nullopt, .finding = judged.finding, .file = shown});
    } else {
        source_reader records{*file, file_named(name)};
        found = checks::lint_source(records, put);
    }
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
    const auto o = parse_dump_command(arguments);
    if (o.problem) {
        return refuse_command_line(program_name, *o.problem);
    }
    if (o.help) {
        return print_plain(program_name, users_dump_help());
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
