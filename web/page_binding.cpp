// The web page's calls into the library: the converter's run over the bytes
// of the chosen user.bbs, and users-dump's table, lint and verify over the
// same bytes.  Everything a front end must say comes from the library; this
// layer only moves bytes between the page and it, and keeps one run.
//
// The page calls these through the module's exported functions.  Texts go
// back through one buffer (`t2w_text`), valid until the next call.
#include "buffered_io.hpp"
#include "code_page.hpp"
#include "conversion_run.hpp"
#include "failure.hpp"
#include "failure_words.hpp"
#include "memory_streams.hpp"
#include "record_checks.hpp"
#include "record_dump.hpp"
#include "record_files.hpp"
#include "record_translation.hpp"
#include "run_summary.hpp"
#include "safe_text.hpp"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace t2w::web {
namespace {

constexpr std::string_view converter_name = "tolvar2wendrith";
constexpr std::string_view dump_name = "users-dump";

// The code pages the page offers where the C library has them, in the
// order of its list.
constexpr std::array<const char*, 8> code_page_names{
    "CP437", "CP850", "CP852", "CP866", "CP1252", "ISO-8859-1", "ISO-8859-15", "KOI8-R"};

// Hands Users to the page a chunk at a time, so that the module never holds
// more than one chunk of it; the page keeps the chunks (or writes them to a
// file) and is the only holder of the output.
// The page gets a view of the module's memory, valid only during the call:
// it copies the bytes where they go (a Blob, a file) before it returns.
EM_JS(void, hand_users_chunk, (const byte* data, std::size_t size),
      { Module["onUsersChunk"](HEAPU8.subarray(data, data + size)); });

// Whole records per chunk, so that each chunk can be counted by level as
// it goes.
constexpr std::size_t records_per_chunk = 828;  // about 1 MiB

class chunk_writer : public buffered_writer {
public:
    explicit chunk_writer(std::map<std::int64_t, std::uint32_t>& levels)
        : buffered_writer{records_per_chunk * target::record_size}, levels_{levels}
    {
    }

protected:
    void write_out(std::span<const byte> bytes) override
    {
        // The level as the dump's table shows it.
        static const auto level_column = [] {
            const auto columns = dump::users_table_columns();
            return *std::find_if(columns.begin(), columns.end(),
                                 [](const auto& c) { return c.name == "level"; });
        }();
        for (std::size_t at = 0; at + target::record_size <= bytes.size();
             at += target::record_size) {
            const target::record_view record{bytes.subspan(at).first<target::record_size>()};
            ++levels_[level_column.make(0, record).number];
        }
        hand_users_chunk(bytes.data(), bytes.size());
    }

private:
    std::map<std::int64_t, std::uint32_t>& levels_;
};

// Console bytes cut into lines at the console's line end (CR CR LF), the
// first `most` of them kept.
class line_writer : public byte_writer {
public:
    explicit line_writer(std::uint32_t most) : most_{most} {}

    void write(std::span<const byte> bytes) override
    {
        static constexpr std::array<byte, 3> line_end{'\r', '\r', '\n'};
        for (const byte b : bytes) {
            if (full()) {
                return;
            }
            current_.push_back(b);
            if (current_.size() >= line_end.size() &&
                std::equal(line_end.begin(), line_end.end(), current_.end() - line_end.size())) {
                current_.resize(current_.size() - line_end.size());
                lines_.push_back(std::move(current_));
                current_.clear();
            }
        }
    }
    void flush() override {}

    [[nodiscard]] bool full() const { return lines_.size() >= most_; }
    // The whole lines, and a last one without its line end.
    [[nodiscard]] std::vector<std::vector<byte>> lines() const
    {
        auto all = lines_;
        if (!current_.empty() && !full()) {
            all.push_back(current_);
        }
        return all;
    }

private:
    std::uint32_t most_;
    std::vector<std::vector<byte>> lines_;
    std::vector<byte> current_;
};

class discarding_writer : public byte_writer {
public:
    void write(std::span<const byte> /*bytes*/) override {}
    void flush() override {}
};

// A program's error line, "tolvar2wendrith: user.bbs: why", ending with
// what became of Users as that program would say it.  The page gives no
// remedy, so it names no command.
std::string error_line(std::string_view program, const failure& f, users_fate fate)
{
    return failure_line(program, f, failure_cause::none, fate, shell_commands{}) + "\n";
}

struct session {
    std::vector<byte> source;
    bool have_source = false;
    // Why a chosen user.bbs could not be read, as the browser put it.
    std::string unreadable;
    std::vector<byte> users;
    bool have_users = false;
    // What the last start found the source plainly to be instead, if it
    // refused it for that (the program's --force converts it all the same).
    not_a_source::kind refused = not_a_source::kind::none;

    // The run.
    std::unique_ptr<memory_source> source_stream;
    std::map<std::int64_t, std::uint32_t> levels;
    std::unique_ptr<chunk_writer> target;
    memory_writer console_bytes;
    std::unique_ptr<text_console> console;
    std::optional<user_conversion> conversion;
    // What the last run converted, once it is over.
    run_report last_report;
    std::string errors;
    int exit_status = -1;

    // The table's order: record numbers, 1-based.
    std::vector<std::uint32_t> order;

    std::string text;
};

session& current()
{
    static session s;
    return s;
}

struct offered_code_page {
    const char* name;
    dump::code_page page;
};

// The code pages of that list that the C library can read, made once: the
// page offers only these, so that every one it shows can be chosen.
const std::vector<offered_code_page>& offered_code_pages()
{
    static const auto offered = [] {
        std::vector<offered_code_page> known;
        for (const auto* name : code_page_names) {
            try {
                known.push_back({name, load_code_page(name)});
            } catch (const failure&) {
                // Not one this C library has: not offered.
            }
        }
        return known;
    }();
    return offered;
}

// The code page at `index` of the offered list; none for any other index.
const dump::code_page* code_page_at(int index)
{
    const auto& offered = offered_code_pages();
    if (index < 0 || static_cast<std::size_t>(index) >= offered.size()) {
        return nullptr;
    }
    return &offered[static_cast<std::size_t>(index)].page;
}

int fail(session& s, const failure& f)
{
    s.conversion.reset();
    // The page writes no file of its own for a run that fails, and says so
    // in its own words: the program's, about the Users of its folder, do
    // not apply.
    s.errors += error_line(converter_name, f, users_fate::not_written);
    s.exit_status = static_cast<int>(f.code());
    return s.exit_status;
}

// The end of a run whose users are all converted, as the program ends it.
int finish(session& s)
{
    const auto report = s.conversion->report();
    s.last_report = report;
    s.conversion.reset();
    end_before_replacing(report, *s.console);
    // The last chunk of Users goes to the page: its Users is in place.
    s.target->flush();
    // The page's run stands in a folder that held no Users.
    const auto end = end_after_replacing(
        report, target_outcome{.path = std::string{target_file_name}, .created = true}, nullptr);
    for (const auto& line : end.warnings) {
        s.errors += std::string{converter_name} + ": " + line + "\n";
    }
    s.exit_status = static_cast<int>(exit_code::success);
    return s.exit_status;
}

template <class Call> int guarded(Call call)
{
    auto& s = current();
    try {
        return call(s);
    } catch (const failure& f) {
        return fail(s, f);
    } catch (const std::bad_alloc&) {
        s.conversion.reset();
        s.errors += std::string{converter_name} + ": out of memory\n";
        return s.exit_status = static_cast<int>(exit_code::internal_error);
    }
}

std::span<const byte> source_record_at(const session& s, std::uint32_t length, std::uint32_t n)
{
    return std::span<const byte>{s.source}.subspan(std::size_t{n - 1} * length, length);
}

// Translates record `n` (1-based) of the source into `out`, as the run did.
void translated(const session& s, std::uint32_t length, std::uint32_t n, target::record_span out)
{
    std::array<byte, source::buffer_size> buffer{};
    const auto record = source_record_at(s, length, n);
    std::copy_n(record.begin(), std::min(record.size(), buffer.size()), buffer.begin());
    translate_record(buffer, static_cast<std::int32_t>(n), out);
}

// The source's record length, or nothing when it has none.
std::optional<std::uint32_t> record_length_of(session& s)
{
    try {
        memory_source stream{s.source};
        return source_reader{stream, std::string{source_file_name}}.record_length();
    } catch (const failure&) {
        return std::nullopt;
    }
}

// The kinds of finding a lint showed: per kind the records that showed it,
// each counted once, as the verbose summary counts them.
class kinds_seen {
public:
    void add(const checks::lint_finding& f)
    {
        const auto k = static_cast<std::size_t>(f.finding.kind);
        if (records_[k] == 0 || last_[k] != f.record) {
            ++records_[k];
            last_[k] = f.record;
        }
        if (findings::row_of(f.finding.kind).summary_label.empty()) {
            file_end_ = findings::describe(f.finding);
        }
    }

    // A JSON array of {records, label} for the kinds seen, in the order of
    // the kinds: the label is the summary's; for the end of the file, marked
    // `end`, the finding's own line.
    [[nodiscard]] std::string json() const
    {
        std::string out = "[";
        for (const auto& row : findings::kind_table) {
            const auto n = records_[static_cast<std::size_t>(row.kind)];
            if (n == 0) {
                continue;
            }
            if (out.size() > 1) {
                out += ',';
            }
            const bool end = row.summary_label.empty();
            out += "{\"records\":" + std::to_string(n) +
                   ",\"label\":" + dump::json_text(end ? file_end_ : row.summary_label) +
                   (end ? ",\"end\":true}" : "}");
        }
        return out + "]";
    }

private:
    std::array<std::uint64_t, findings::kind_count> records_{};
    std::array<std::uint64_t, findings::kind_count> last_{};
    std::string file_end_;
};

std::string shown_cell(const dump::cell& c, const dump::code_page* charset)
{
    std::string out;
    dump::append_shown_cell(out, 0, c, 0, dump::align::left, true, false, charset);
    return out;
}

}  // namespace
}  // namespace t2w::web

using t2w::byte;
using t2w::web::current;

extern "C" {

// Room for the bytes of a new user.bbs; starts a new session.
EMSCRIPTEN_KEEPALIVE byte* t2w_source_room(std::uint32_t size, int present)
{
    auto& s = current();
    s.conversion.reset();
    s.console.reset();
    s.target.reset();
    s.source.clear();
    s.source.shrink_to_fit();
    s.source.resize(size);
    s.have_source = present != 0;
    s.unreadable.clear();
    s.users.clear();
    s.users.shrink_to_fit();
    s.have_users = false;
    s.order.clear();
    s.exit_status = -1;
    return s.source.data();
}

// The chosen user.bbs could not be read, for the reason in t2w_query_room:
// the run goes as the program's goes without a readable user.bbs.
EMSCRIPTEN_KEEPALIVE void t2w_source_unreadable()
{
    auto& s = current();
    s.source.clear();
    s.have_source = false;
    s.unreadable = s.text;
}

// Room for the bytes of a Users to verify against the user.bbs.
EMSCRIPTEN_KEEPALIVE byte* t2w_users_room(std::uint32_t size)
{
    auto& s = current();
    s.users.clear();
    s.users.shrink_to_fit();
    s.users.resize(size);
    s.have_users = true;
    return s.users.data();
}

// Starts the run as the program starts it: a source that is plainly not
// one is refused as the program refuses it, unless `force` is set (its
// --force).  -1: users are left to convert (t2w_convert_some); otherwise
// the run is over with this exit status.
EMSCRIPTEN_KEEPALIVE int t2w_convert_start(int force)
{
    return t2w::web::guarded([force](t2w::web::session& s) {
        s.refused = t2w::not_a_source::kind::none;
        s.levels.clear();
        s.errors.clear();
        s.last_report = {};
        s.console_bytes.contents.clear();
        s.console = std::make_unique<t2w::text_console>(s.console_bytes);
        s.target = std::make_unique<t2w::web::chunk_writer>(s.levels);
        s.console->print(t2w::banner);
        if (!s.have_source) {
            s.console->print(t2w::source_not_accessible);
            throw t2w::failure{t2w::exit_code::no_input, std::string{t2w::source_file_name},
                               s.unreadable.empty() ? "No such file or directory" : s.unreadable};
        }
        s.source_stream = std::make_unique<t2w::memory_source>(s.source);
        if (force == 0) {
            if (const auto judged = t2w::judge_source(*s.source_stream);
                judged.what != t2w::not_a_source::kind::none) {
                s.refused = judged.what;
                throw t2w::source_refusal(judged);
            }
        }
        s.conversion.emplace(*s.source_stream, *s.target, *s.console);
        return -1;
    });
}

// Whether the last start refused the source as plainly not one: 1 for a
// Wendrith Users file, 2 for records too short to be Tolvar's, 0 otherwise.
EMSCRIPTEN_KEEPALIVE int t2w_refused()
{
    return static_cast<int>(current().refused);
}

// Converts up to `most` more users.  Returns as t2w_convert_start does.
EMSCRIPTEN_KEEPALIVE int t2w_convert_some(std::int32_t most)
{
    return t2w::web::guarded([most](t2w::web::session& s) {
        if (!s.conversion) {
            return s.exit_status;
        }
        if (s.conversion->convert_some(most)) {
            return -1;
        }
        return t2w::web::finish(s);
    });
}

EMSCRIPTEN_KEEPALIVE std::int32_t t2w_users_total()
{
    const auto& s = current();
    return s.conversion ? s.conversion->users() : s.last_report.users;
}

// The record length of the source of the run going; 0 without one.
EMSCRIPTEN_KEEPALIVE std::uint32_t t2w_record_length()
{
    const auto& s = current();
    return s.conversion ? s.conversion->report().record_length : 0;
}

EMSCRIPTEN_KEEPALIVE std::int32_t t2w_users_done()
{
    const auto& s = current();
    return s.conversion ? s.conversion->converted() : s.last_report.users;
}

// The console bytes, exactly as the program writes them to standard output.
EMSCRIPTEN_KEEPALIVE const byte* t2w_console_data()
{
    return current().console_bytes.contents.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t t2w_console_size()
{
    return static_cast<std::uint32_t>(current().console_bytes.contents.size());
}

EMSCRIPTEN_KEEPALIVE const char* t2w_text()
{
    return current().text.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t t2w_text_size()
{
    return static_cast<std::uint32_t>(current().text.size());
}

// What the program wrote to standard error.
EMSCRIPTEN_KEEPALIVE void t2w_errors()
{
    auto& s = current();
    s.text = s.errors;
}

// The console as a terminal shows it, through a code page: the run again
// (it is the same over the same bytes; a source refused ends it after the
// banner) with a console that escapes each
// name's control bytes and backslashes as the program does on a terminal,
// up to the first `most_lines` lines.  A name then holds no line end, so
// the lines are the messages' own and no name can make one.
EMSCRIPTEN_KEEPALIVE void t2w_console_view(int code_page, std::uint32_t most_lines)
{
    auto& s = current();
    const auto* charset = t2w::web::code_page_at(code_page);
    t2w::web::line_writer lines{most_lines};
    t2w::text_console view{lines, false, t2w::name_display::code_page};
    t2w::web::discarding_writer nowhere;
    view.print(t2w::banner);
    try {
        if (!s.have_source) {
            view.print(t2w::source_not_accessible);
        } else if (s.refused == t2w::not_a_source::kind::none) {
            t2w::memory_source stream{s.source};
            t2w::user_conversion run{stream, nowhere, view};
            // A slice small enough that the lines past the last shown cost
            // little.
            constexpr std::int32_t slice = 256;
            while (!lines.full() && run.convert_some(slice)) {
            }
        }
    } catch (const t2w::failure&) {
        // The run ends there, as it did; its error line is t2w_errors'.
    }
    s.text.clear();
    for (const auto& line : lines.lines()) {
        // The control bytes are escaped already; the rest is ASCII, or
        // characters of the code page from 0x80 up.
        s.text += t2w::dump::escape_for_terminal(line, t2w::text_form::as_typed, charset);
        s.text += '\n';
    }
}

// users-dump --lint: a JSON object with the number of findings, those from
// the `first` (0-based) to `first + most - 1` as {json, line} (the object
// of --lint --json and the line of the plain form), the kinds found as
// {records, label} (the records that showed the kind and how the verbose
// summary names them; for the end of the file, marked `end`, its finding's
// line as the label), and users-dump's error line when the source cannot be read.
// Returns users-dump's exit status.
EMSCRIPTEN_KEEPALIVE int t2w_lint(int code_page, std::uint32_t first, std::uint32_t most)
{
    auto& s = current();
    const auto* charset = t2w::web::code_page_at(code_page);
    std::string items;
    std::uint64_t total = 0;
    t2w::web::kinds_seen kinds;
    int status = 0;
    std::string error;
    try {
        if (!s.have_source) {
            throw t2w::failure{t2w::exit_code::no_input, std::string{t2w::source_file_name},
                               "No such file or directory"};
        }
        t2w::memory_source stream{s.source};
        t2w::source_reader records{stream, std::string{t2w::source_file_name}};
        const bool found =
            t2w::checks::lint_source(records, [&](const t2w::checks::lint_finding& f) {
                kinds.add(f);
                const auto at = total++;
                if (at < first || at - first >= most) {
                    return;
                }
                items += items.empty() ? "{\"json\":" : ",{\"json\":";
                items += t2w::checks::lint_json(f, charset) +
                         ",\"line\":" + t2w::dump::json_text(t2w::checks::lint_line(f, charset)) +
                         "}";
            });
        status = found ? 1 : 0;
    } catch (const t2w::failure& f) {
        error = t2w::web::error_line(t2w::web::dump_name, f, t2w::users_fate::not_written);
        status = static_cast<int>(f.code());
    }
    s.text = "{\"total\":" + std::to_string(total) + ",\"items\":[" + items + "]";
    if (error.empty()) {
        s.text += ",\"kinds\":" + kinds.json();
    }
    if (!error.empty()) {
        s.text += ",\"error\":" + t2w::dump::json_text(error);
    }
    s.text += '}';
    return status;
}

// All of users-dump --lint's standard output for the source, through code
// page `code_page` as with --charset: its plain lines and count by kind, or
// with `json` its JSON lines; users-dump's error line when the source
// cannot be read.  Returns users-dump's exit status.
EMSCRIPTEN_KEEPALIVE int t2w_lint_report(int code_page, int json)
{
    auto& s = current();
    const auto* charset = t2w::web::code_page_at(code_page);
    s.text.clear();
    try {
        t2w::memory_source stream{s.source};
        t2w::source_reader records{stream, std::string{t2w::source_file_name}};
        const auto form = json != 0 ? t2w::checks::lint_form::json : t2w::checks::lint_form::plain;
        t2w::findings::tally counted;
        const bool found =
            t2w::checks::lint_source(records, [&](const t2w::checks::lint_finding& f) {
                counted.add(f.finding);
                s.text += t2w::checks::lint_output_line(f, form, charset);
            });
        for (const auto& line : t2w::checks::lint_closing_lines(counted, form)) {
            s.text += line;
        }
        return found ? 1 : 0;
    } catch (const t2w::failure& f) {
        s.text = t2w::web::error_line(t2w::web::dump_name, f, t2w::users_fate::not_written);
        return static_cast<int>(f.code());
    }
}

// users-dump --verify of the chosen Users against the chosen user.bbs: its
// lines as one text.  Returns users-dump's exit status.
EMSCRIPTEN_KEEPALIVE int t2w_verify(int code_page)
{
    auto& s = current();
    const auto* charset = t2w::web::code_page_at(code_page);
    s.text.clear();
    try {
        t2w::memory_source source_stream{s.source};
        t2w::memory_source users_stream{s.users};
        t2w::source_reader sources{source_stream, std::string{t2w::source_file_name}};
        t2w::users_reader users{users_stream, std::string{t2w::target_file_name}};
        const bool same =
            t2w::checks::verify_report(sources, users, t2w::source_file_name, t2w::target_file_name,
                                       charset, [&s](const std::string& line) { s.text += line; });
        return same ? 0 : 1;
    } catch (const t2w::failure& f) {
        s.text += t2w::web::error_line(t2w::web::dump_name, f, t2w::users_fate::not_written);
        return static_cast<int>(f.code());
    }
}

// Users per access level, from the run: a JSON array of [level, count].
EMSCRIPTEN_KEEPALIVE void t2w_levels()
{
    auto& s = current();
    s.text = "[";
    for (const auto& [level, count] : s.levels) {
        if (s.text.size() > 1) {
            s.text += ',';
        }
        s.text += "[" + std::to_string(level) + "," + std::to_string(count) + "]";
    }
    s.text += ']';
}

// The headings of the table, as the dump names them: a JSON array.
EMSCRIPTEN_KEEPALIVE void t2w_columns()
{
    auto& s = current();
    s.text = "[";
    for (const auto& c : t2w::dump::users_table_columns()) {
        if (s.text.size() > 1) {
            s.text += ',';
        }
        s.text += t2w::dump::json_text(c.name);
    }
    s.text += ']';
}

// The code pages offered: a JSON array of names.
EMSCRIPTEN_KEEPALIVE void t2w_code_pages()
{
    auto& s = current();
    s.text = "[";
    for (const auto& offered : t2w::web::offered_code_pages()) {
        if (s.text.size() > 1) {
            s.text += ',';
        }
        s.text += t2w::dump::json_text(offered.name);
    }
    s.text += ']';
}

// The size of one Users record, for the page to judge a board's size.
EMSCRIPTEN_KEEPALIVE std::uint32_t t2w_record_size()
{
    return t2w::target::record_size;
}

// Orders the table's rows by column `column` (the dump's columns), in
// record order among equal values.  Returns the number of rows; none for a
// source without a record length.
EMSCRIPTEN_KEEPALIVE std::uint32_t t2w_sort(int column, int descending)
{
    auto& s = current();
    s.order.clear();
    if (!s.have_source || !t2w::web::record_length_of(s)) {
        return 0;
    }
    const auto columns = t2w::dump::users_table_columns();
    const auto length = *t2w::web::record_length_of(s);
    const auto count = static_cast<std::uint32_t>(s.source.size() / length);
    s.order.resize(count);
    std::iota(s.order.begin(), s.order.end(), 1U);
    if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) {
        return count;
    }
    const auto& by = columns[static_cast<std::size_t>(column)];
    struct key {
        std::int64_t number = 0;
        std::string text;
    };
    std::vector<key> keys(count);
    t2w::target::record_buffer record{};
    for (std::uint32_t n = 1; n <= count; ++n) {
        t2w::web::translated(s, length, n, record);
        const auto c = by.make(n, t2w::target::record_view{record});
        auto& k = keys[n - 1];
        if (c.type == t2w::dump::cell::kind::text) {
            k.text.assign(c.text.begin(), c.text.end());
        } else if (c.type == t2w::dump::cell::kind::hex) {
            for (std::size_t i = 0; i < c.hex_count; ++i) {
                k.number = k.number * 256 + c.hex[i];
            }
        } else {
            k.number = c.number;
        }
    }
    std::stable_sort(s.order.begin(), s.order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto& x = keys[descending != 0 ? b - 1 : a - 1];
        const auto& y = keys[descending != 0 ? a - 1 : b - 1];
        return x.number != y.number ? x.number < y.number : x.text < y.text;
    });
    return count;
}

// Rows `first` to `first + count - 1` of the table in its order, as the
// dump shows their cells: a JSON array of arrays of strings.
EMSCRIPTEN_KEEPALIVE void t2w_rows(std::uint32_t first, std::uint32_t count, int code_page)
{
    auto& s = current();
    const auto* charset = t2w::web::code_page_at(code_page);
    const auto columns = t2w::dump::users_table_columns();
    s.text = "[";
    const auto length = s.order.empty() ? 0 : *t2w::web::record_length_of(s);
    t2w::target::record_buffer record{};
    for (std::uint32_t i = first; i < first + count && i < s.order.size(); ++i) {
        const auto n = s.order[i];
        t2w::web::translated(s, length, n, record);
        s.text += s.text.size() > 1 ? ",[" : "[";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c != 0) {
                s.text += ',';
            }
            s.text += t2w::dump::json_text(t2w::web::shown_cell(
                columns[c].make(n, t2w::target::record_view{record}), charset));
        }
        s.text += ']';
    }
    s.text += ']';
}

// Where record `record` (1-based) stands in the table's order: its row,
// 0-based, or -1 when there is no such record.
EMSCRIPTEN_KEEPALIVE std::int32_t t2w_find_record(std::uint32_t record)
{
    const auto& s = current();
    const auto at = std::find(s.order.begin(), s.order.end(), record);
    return at == s.order.end() ? -1 : static_cast<std::int32_t>(at - s.order.begin());
}

// Room for the text t2w_find_name looks for.
EMSCRIPTEN_KEEPALIVE char* t2w_query_room(std::uint32_t size)
{
    auto& s = current();
    s.text.assign(size, '\0');
    return s.text.data();
}

// The first row from `from` (0-based) in the table's order, going round to
// the start, whose name as shown through code page `code_page` holds the
// text in t2w_query_room, letters of any case alike; -1 when none does.
EMSCRIPTEN_KEEPALIVE std::int32_t t2w_find_name(std::uint32_t from, int code_page)
{
    auto& s = current();
    const auto* charset = t2w::web::code_page_at(code_page);
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return text;
    };
    const auto wanted = lower(s.text);
    if (wanted.empty() || s.order.empty()) {
        return -1;
    }
    const auto columns = t2w::dump::users_table_columns();
    const auto name = std::find_if(columns.begin(), columns.end(),
                                   [](const auto& c) { return c.name == "name"; });
    const auto length = *t2w::web::record_length_of(s);
    t2w::target::record_buffer record{};
    const auto rows = static_cast<std::uint32_t>(s.order.size());
    for (std::uint32_t step = 0; step < rows; ++step) {
        const auto i = (from + step) % rows;
        const auto n = s.order[i];
        t2w::web::translated(s, length, n, record);
        const auto shown =
            t2w::web::shown_cell(name->make(n, t2w::target::record_view{record}), charset);
        if (lower(shown).find(wanted) != std::string::npos) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

}  // extern "C"
