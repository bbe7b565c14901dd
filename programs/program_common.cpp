#include "program_common.hpp"

#include "host/command_line.hpp"
#include "host/failure_cause.hpp"
#include "host/standard_streams.hpp"
#include "option_parser.hpp"
#include "safe_text.hpp"
#include "version.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>

namespace t2w {
namespace {

// Gathers the pieces of one line on the stack, so that it goes out in one
// write unless it is very long, and so that it can be written when memory
// has run out.
void write_line(std::initializer_list<std::string_view> pieces)
{
    std::array<char, 4096> line{};
    std::size_t used = 0;
    for (auto piece : pieces) {
        while (!piece.empty()) {
            if (used == line.size()) {
                host::write_to_standard_error({line.data(), used});
                used = 0;
            }
            const auto take = std::min(piece.size(), line.size() - used);
            std::copy_n(piece.data(), take, line.data() + used);
            used += take;
            piece.remove_prefix(take);
        }
    }
    host::write_to_standard_error({line.data(), used});
}

// Enough for the exception and a failure's texts; small enough to come from
// the heap itself rather than a mapping of its own, so that once freed it
// serves small allocations at once.
constexpr std::size_t memory_aside_size = std::size_t{32} * 1024;
void* memory_aside = nullptr;

void give_memory_back()
{
    std::free(memory_aside);
    memory_aside = nullptr;
    // The allocation that failed is retried once with this memory back;
    // should it fail again, it throws std::bad_alloc, which can now be
    // thrown and reported.
    std::set_new_handler(nullptr);
}

constexpr std::array<exit_status, 11> statuses{{
    {"0", ended_by::program, "success (a final partial record is not converted, with a warning)",
     "success; with --verify the files match, with --lint nothing to report"},
    {"1", ended_by::program, "", "with --verify the files differ; with --lint there are findings"},
    {"64", ended_by::program,
     "an unknown option, an option without its value, an unknown or\n"
     "ambiguous backup CONTROL (of --backup or VERSION_CONTROL), or a\n"
     "SIMPLE_BACKUP_SUFFIX too long for a name in the folder",
     "a command line that cannot be understood, or an unknown --charset"},
    {"65", ended_by::program,
     "user.bbs holds no usable record length or no whole record, or is\n"
     "plainly not a Tolvar user file (a Wendrith Users, or a record\n"
     "length unit of 1 to 8) without --force; Users is left as it was",
     "a file ends in a partial record, or a user.bbs has no record length"},
    {"66", ended_by::program, "user.bbs cannot be opened, or DIR cannot be entered",
     "a file cannot be opened"},
    {"70", ended_by::program,
     "an internal error, such as running out of memory; Users is left\n"
     "as it was and the temporary file is removed",
     "an internal error, such as running out of memory"},
    {"73", ended_by::program,
     "Users, its backup, or a temporary file in its folder cannot be\n"
     "opened or created, Users is user.bbs itself, or Users is a symbolic\n"
     "link owned by neither the user running this nor its folder's owner;\n"
     "Users is left as it was, except after \"replaced Users, but its\n"
     "backup could not be given this name\", which names the file holding\n"
     "the old one",
     ""},
    {"74", ended_by::program,
     "an I/O error while reading, writing, syncing or renaming a file,\n"
     "or while writing to standard output; after \"Users: replaced, but\n"
     "the folder could not be synced\" Users holds the new records, which\n"
     "a crash before the system writes the folder out may still undo",
     "an I/O error while reading a file or writing standard output"},
    {"75", ended_by::program,
     "Users is in use by another process (another conversion, or the\n"
     "board); nothing is done",
     ""},
    // An interrupted run, as each host ends a process.
    {"128+N", ended_by::signal,
     "ended by signal N (130 SIGINT, 141 SIGPIPE, 143 SIGTERM), after\n"
     "the line \"interrupted; Users is left as it was\" (for SIGPIPE\n"
     "\"standard output was closed; ...\"), or once Users is replaced\n"
     "\"interrupted; Users was already replaced\"",
     ""},
    {"3221225786 (0xC000013A)", ended_by::console_event,
     "ended by Ctrl+C, Ctrl+Break or the console\n"
     "closing, after the line \"interrupted; Users is left as it was\"",
     ""},
}};

// The code of a row, where it is a number; -1 where it is not ("128+N").
constexpr int number_of(std::string_view code)
{
    int number = 0;
    for (const char c : code) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return code.empty() ? -1 : number;
}

// Every exit code the converter ends with is in its list.
constexpr bool converter_lists(exit_code code)
{
    return std::any_of(statuses.begin(), statuses.end(), [code](const exit_status& status) {
        return number_of(status.code) == static_cast<int>(code) && !status.converter.empty();
    });
}
static_assert(converter_lists(exit_code::success) && converter_lists(exit_code::usage) &&
              converter_lists(exit_code::data_error) && converter_lists(exit_code::no_input) &&
              converter_lists(exit_code::internal_error) &&
              converter_lists(exit_code::cannot_create) && converter_lists(exit_code::io_error) &&
              converter_lists(exit_code::busy));

}  // namespace

void say(std::string_view program, std::string_view text, users_fate fate)
{
    const auto words = fate_words(fate);
    write_line({program, ": ", text, words.empty() ? "" : "; ", words, "\n"});
}

int refuse_command_line(std::string_view program, std::string_view why)
{
    say(program, why);
    write_line({"Try '", program, host::slash_switches ? " /?'.\n" : " --help'.\n"});
    return static_cast<int>(exit_code::usage);
}

bool set_memory_aside() noexcept
{
    // malloc rather than operator new, even the nothrow one: that one
    // throws and catches inside, which is just what cannot be done here.
    memory_aside = std::malloc(memory_aside_size);
    if (memory_aside == nullptr) {
        return false;
    }
    // Touched, so that it is memory the system has really given.
    std::memset(memory_aside, 0, memory_aside_size);
    std::set_new_handler(give_memory_back);
    return true;
}

std::span<const exit_status> exit_statuses()
{
    return statuses;
}

std::string_view meaning(const exit_status& status, which_program which)
{
    return which == which_program::converter ? status.converter : status.users_dump;
}

std::string exit_status_lines(which_program which)
{
    const auto host_ending = host::console_events ? ended_by::console_event : ended_by::signal;
    std::string text;
    for (const auto& status : statuses) {
        const auto meant = meaning(status, which);
        if (meant.empty() || (status.how != ended_by::program && status.how != host_ending)) {
            continue;
        }
        text.append(status.code.size() < 2 ? "   " : "  ")
            .append(status.code)
            .append("  ")
            .append(options::hanging_lines(meant, 6));
    }
    return text;
}

int print_plain(std::string_view program, std::string_view text, users_fate fate)
{
    try {
        auto out = host::standard_output();
        out.write({reinterpret_cast<const byte*>(text.data()), text.size()});
        out.flush();
    } catch (...) {
        return report_current_exception(program, fate);
    }
    return static_cast<int>(exit_code::success);
}

int print_version(std::string_view program, users_fate fate)
{
    try {
        return print_plain(program, version_text(program), fate);
    } catch (...) {
        return report_current_exception(program, fate);
    }
}

failure_cause cause_for(const failure& f, users_fate fate)
{
    auto cause = f.cause() != failure_cause::none ? f.cause() : host::cause_of(f);
    // A program that only reads, and a source or folder that cannot be
    // opened, need the right to read; the read-only attribute is no concern.
    const bool only_read = fate == users_fate::not_written || f.code() == exit_code::no_input;
    if (only_read &&
        (cause == failure_cause::access_denied || cause == failure_cause::no_permission)) {
        cause = failure_cause::no_read_permission;
    }
    // A folder where a file is read: the converter's user.bbs has its
    // remedy, the files users-dump is given have none.
    if (only_read && cause == failure_cause::target_is_folder) {
        cause =
            fate == users_fate::not_written ? failure_cause::none : failure_cause::source_is_folder;
    }
    return cause;
}

int report(std::string_view program, const failure& f, users_fate fate)
{
    write_line({failure_line(program, f, cause_for(f, fate), fate, host::operator_commands), "\n"});
    return static_cast<int>(f.code());
}

void say(std::string_view program, std::string_view text)
{
    write_line({program, ": ", text, "\n"});
}

int report_current_exception(std::string_view program, users_fate fate) noexcept
{
    const auto internal = static_cast<int>(exit_code::internal_error);
    try {
        try {
            throw;
        } catch (const failure& f) {
            return report(program, f, fate);
        }
    } catch (const std::bad_alloc&) {
        say(program, "out of memory", fate);
    } catch (const std::exception& e) {
        say(program, e.what(), fate);
    } catch (...) {
        say(program, "an unexpected error", fate);
    }
    return internal;
}

}  // namespace t2w
