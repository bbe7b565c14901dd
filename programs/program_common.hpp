// What both programs do alike: print their help and version, and report a
// failure.
#pragma once

#include "failure.hpp"
#include "failure_words.hpp"

#include <string_view>

namespace t2w {

// Writes `text` to standard output and returns the exit code: 0, or the
// code of a failed write, which is reported for `program`.
int print_plain(std::string_view program, std::string_view text,
                users_fate fate = users_fate::not_written);

// Prints the version of `program` and returns the exit code.
int print_version(std::string_view program, users_fate fate = users_fate::not_written);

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
