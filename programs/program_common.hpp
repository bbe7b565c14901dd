// What both programs do alike: print their help and version, list their
// exit statuses, and report a failure.
#pragma once

#include "failure.hpp"
#include "failure_words.hpp"

#include <span>
#include <string>
#include <string_view>

namespace t2w {

enum class which_program { converter, users_dump };

// What ends a process with a status: the program itself, or the host, by a
// signal (POSIX) or a console event (Windows).
enum class ended_by { program, signal, console_event };

// One exit status of the programs, as their help and manual pages give it.
struct exit_status {
    // As the help shows it: "0", "128+N".
    std::string_view code;
    ended_by how;
    // What it means for each program, broken into lines as the help breaks
    // it; empty where the program never ends with it.
    std::string_view converter;
    std::string_view users_dump;
};

// Every exit status of the programs, in the order the help lists them.
std::span<const exit_status> exit_statuses();

// What `status` means for `which`; empty where it is not one of its exits.
std::string_view meaning(const exit_status& status, which_program which);

// The exit statuses of `which` on this host, as its help lists them: the
// code right-aligned after two spaces, two spaces, then the meaning, each
// further line of it indented by six.
std::string exit_status_lines(which_program which);

// Writes `text` to standard output and returns the exit code: 0, or the
// code of a failed write, which is reported for `program`.
int print_plain(std::string_view program, std::string_view text,
                users_fate fate = users_fate::not_written);

// Prints the version of `program` and returns the exit code.
int print_version(std::string_view program, users_fate fate = users_fate::not_written);

// The cause of `f` whose remedy its report gives, for a program that left
// Users as `fate` says.
failure_cause cause_for(const failure& f, users_fate fate);

// Reports `f` on standard error as "<program>: <object>: <reason>" and
// returns its exit code.  The object (a file name or an option word, which
// anyone may have chosen) is shown as typed, with its control bytes escaped.
// The reason ends with what became of Users (`fate`) and the usual remedy of
// its cause.
int report(std::string_view program, const failure& f, users_fate fate = users_fate::not_written);

// Writes "<program>: <text>" and a line feed to standard error, in one
// piece where the system allows; it needs no memory beyond the stack, so it
// can say that memory ran out.  `text` is written as it is.
void say(std::string_view program, std::string_view text);
// The same, then what became of Users: "<program>: <text>; Users is left
// as it was".
void say(std::string_view program, std::string_view text, users_fate fate);

// Refuses a command line: "<program>: <why>", then "Try '<program>
// --help'." on standard error; returns `exit_code::usage`.
int refuse_command_line(std::string_view program, std::string_view why);

// Sets a little memory aside, to be given back the first time an allocation
// fails: throwing std::bad_alloc needs memory of its own, and without any
// the C++ runtime ends the program (std::terminate) instead of letting it
// report.  Call first thing; false when not even that memory could be had,
// which the caller reports as memory that ran out.
[[nodiscard]] bool set_memory_aside() noexcept;

// Reports the exception being handled and returns its exit code: a
// `failure` as `report` does; anything else (memory that ran out, an error
// nothing foresaw) as "<program>: <what>" with `exit_code::internal_error`,
// followed by what became of Users.
// Call only from a catch block.
int report_current_exception(std::string_view program,
                             users_fate fate = users_fate::not_written) noexcept;

}  // namespace t2w
